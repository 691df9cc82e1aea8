// The file screen's image well: shows the chosen file's picture and takes a file dropped on
// it, which it announces as PlayFileVCPlayNotification (object: the well, "FileURL": the
// file's URL). It does not look at the file's type: the media check refuses what is not a
// video. Main thread.
#pragma once
#include <QLabel>
#include <QString>

inline const QString PlayFileVCPlayNotification = QStringLiteral("PlayFileVCPlayNotification");

class FileDropImageView : public QLabel {
    Q_OBJECT
public:
    explicit FileDropImageView(QWidget* parent = nullptr);

    // Drops are taken only while this is true (not while the open dialog runs).
    bool allowDrop() const { return allowDrop_; }
    void setAllowDrop(bool allow) { allowDrop_ = allow; }

    // Takes a drop of `mime`: announces its first local file; false when drops are off or it
    // carries none.
    bool performDrop(const class QMimeData* mime);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool accepts(const QMimeData* mime) const;
    bool allowDrop_ = true;
};

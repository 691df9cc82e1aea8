// A label of one line for text that holds something from outside (a device's or a file's
// name): the text is shown on one line (PlainText::oneLine) and shortened with "…" to the room
// the label has; where it is shortened, the tool tip holds the whole text. The label asks for
// no room for its text, so no text widens the window that holds it; text() stays the whole
// text. Plain text always.
#pragma once
#include <QLabel>

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr, Qt::TextElideMode mode = Qt::ElideRight);

    // Replaces QLabel::setText (not virtual): call it through an ElidedLabel.
    void setText(const QString& text);
    // What the label shows at its present width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshToolTip();

    Qt::TextElideMode mode_;
};

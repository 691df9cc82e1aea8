// A label of several lines for text that holds something from outside (an alert's title or
// message that names a device, a status that names a folder): it wraps at word boundaries,
// and a word longer than a line breaks anywhere, so no text widens the window that holds it.
// text() stays the text as set. Plain text always.
#pragma once
#include <QLabel>

class QTextLayout;

class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappingLabel(const QString& text = {}, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Lays the text out in lines of `width`; returns the height of the lines.
    int layOut(QTextLayout& layout, int width) const;
};

// The small window that points a new user to the tray icon a second after the start: the
// application's name and where to click. It floats above other windows without taking the
// focus; a click on it opens the popover, as the tray icon does.
#pragma once
#include <QWidget>

class LaunchWindow : public QWidget {
    Q_OBJECT
public:
    // The window's right edge stands this far right of the tray icon's left edge, so the
    // icon is above the window's right end.
    static constexpr int kRightOverhang = 56;

    explicit LaunchWindow(QWidget* parent = nullptr);

    // Where the window goes for a tray icon at `anchor` on a screen whose free area is `area`:
    // just below the icon (above it for a tray at the bottom), inside the area; the area's top
    // right corner when the tray tells no place.
    static QPoint origin(const QRect& anchor, const QSize& size, const QRect& area);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

#include "app/ui/LaunchWindow.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "app/core/AppDelegate.h"

namespace {
// Wide enough for the hint on two lines.
constexpr int kWidth = 320;
constexpr int kMargin = 14;
}  // namespace

LaunchWindow::LaunchWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("launchWindow"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    setWindowTitle(AppDelegate::applicationName());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    auto* title = new QLabel(tr("%1 is running").arg(AppDelegate::applicationName()), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto* hint =
        new QLabel(tr("Click its icon in the system tray to choose a TV and start mirroring."), this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    setFixedWidth(kWidth);
    adjustSize();
}

QPoint LaunchWindow::origin(const QRect& anchor, const QSize& size, const QRect& area)
{
    if (!anchor.isValid() || anchor.isEmpty())
        return {std::max(area.left(), area.right() + 1 - size.width()), area.top()};
    QPoint at(anchor.left() - size.width() + kRightOverhang, anchor.bottom() + 1);
    // A tray at the bottom of the screen: the window goes above the icon.
    if (at.y() + size.height() > area.bottom() + 1) at.setY(anchor.top() - size.height());
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    return at;
}

void LaunchWindow::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    emit clicked();
}

void LaunchWindow::paintEvent(QPaintEvent*)
{
    // A frameless window: a thin border sets it off from what lies behind.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

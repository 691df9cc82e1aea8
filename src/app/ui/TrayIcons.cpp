#include "app/ui/TrayIcons.h"

#include <QPainter>
#include <QPixmap>

#include "app/ui/AppImages.h"

namespace {
// Drawn large and scaled down by the tray; the shapes are in this grid.
constexpr int kSize = 64;
}  // namespace

QIcon TrayIcons::draw(bool active)
{
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = active ? QColor(0x1e, 0x88, 0xe5) : QColor(0x60, 0x60, 0x60);
    painter.setPen(QPen(ink, 5));
    painter.setBrush(active ? QBrush(ink.lighter(150)) : QBrush(Qt::NoBrush));
    painter.drawRoundedRect(QRectF(6, 10, 52, 34), 5, 5);
    painter.drawLine(QPointF(22, 54), QPointF(42, 54));
    painter.drawLine(QPointF(32, 44), QPointF(32, 54));
    return QIcon(pixmap);
}

QIcon TrayIcons::idle()
{
    static const QIcon image = AppImages::resource(QStringLiteral("MenubarIcon"));
    static const QIcon icon = image.isNull() ? draw(false) : image;
    return icon;
}

QIcon TrayIcons::active()
{
    static const QIcon image = AppImages::resource(QStringLiteral("MenubarIcon-Active"));
    static const QIcon icon = image.isNull() ? draw(true) : image;
    return icon;
}

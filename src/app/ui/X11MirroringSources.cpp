#include "app/ui/X11MirroringSources.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include "capture/X11DisplayList.h"
#include "capture/X11WindowList.h"

namespace {

// The monitor's product name (from its EDID), through the toolkit's screen of the same output
// or, failing that, at the same place. A monitor without one (any display of a plain X server)
// is named by its output and size, "HDMI-1 (1920 × 1080)", so that two can be told apart.
QString productName(const DisplayDescription& display)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* match = nullptr;
    for (QScreen* screen : screens)
        if (!display.name.isEmpty() && screen->name() == display.name) match = screen;
    if (!match)
        for (QScreen* screen : screens)
            if (screen->geometry() == QRect(display.x, display.y, display.width, display.height))
                match = screen;
    const QString name = match ? match->model().trimmed() : QString();
    if (!name.isEmpty()) return name;
    if (!display.name.isEmpty())
        return QCoreApplication::translate("MirroringScreenVC", "%1 (%2 × %3)")
            .arg(display.name, QString::number(display.width), QString::number(display.height));
    return QCoreApplication::translate("MirroringScreenVC", "Unknown display");
}

}  // namespace

std::vector<MirroringDisplay> X11MirroringSources::activeDisplays()
{
    std::vector<MirroringDisplay> out;
    for (const auto& display : X11DisplayList::activeDisplays())
        out.push_back({display.displayID, productName(display)});
    return out;
}

std::vector<MirroringWindow> X11MirroringSources::windowList()
{
    std::vector<MirroringWindow> out;
    for (const auto& window : X11WindowList::windows()) {
        MirroringWindow entry;
        entry.windowNumber = int64_t(window.window);
        entry.layer = window.layer;
        entry.width = window.width;
        entry.height = window.height;
        entry.ownerName = window.ownerName;
        entry.ownerPid = window.ownerPid;
        entry.name = window.name;
        entry.iconWidth = window.iconWidth;
        entry.iconHeight = window.iconHeight;
        entry.iconPixels = window.iconPixels;
        out.push_back(std::move(entry));
    }
    return out;
}

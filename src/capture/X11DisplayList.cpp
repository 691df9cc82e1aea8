#include "capture/X11DisplayList.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <memory>

#include "ORNXCommon/ORNXLog.h"
#include "capture/X11ErrorTrap.h"

namespace {

struct DisplayCloser {
    void operator()(Display* d) const { X11ErrorTrap::closeDisplay(d); }
};

}  // namespace

std::vector<DisplayDescription> X11DisplayList::activeDisplays(const QString& displayName)
{
    const QByteArray name = displayName.toLocal8Bit();
    std::unique_ptr<Display, DisplayCloser> display(X11ErrorTrap::openDisplay(displayName));
    if (!display) {
        ORNXLogClass("X11DisplayList",
                     QStringLiteral("WARNING: cannot open the X display \"%1\"")
                         .arg(name.isEmpty() ? QString::fromLocal8Bit(qgetenv("DISPLAY")) : displayName));
        return {};
    }
    Display* d = display.get();
    const Window root = DefaultRootWindow(d);
    std::vector<DisplayDescription> list;
    int eventBase = 0, errorBase = 0;
    if (XRRQueryExtension(d, &eventBase, &errorBase)) {
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(d, root, True, &count);
        for (int i = 0; monitors && i < count; ++i) {
            const XRRMonitorInfo& m = monitors[i];
            if (m.width <= 0 || m.height <= 0) continue;
            DisplayDescription entry;
            // A monitor without outputs (set up by hand) is named after its position in the list.
            entry.displayID = m.noutput > 0 ? uint32_t(m.outputs[0]) : uint32_t(i + 1);
            entry.x = m.x;
            entry.y = m.y;
            entry.width = m.width;
            entry.height = m.height;
            entry.primary = m.primary;
            if (char* atomName = XGetAtomName(d, m.name)) {
                entry.name = QString::fromUtf8(atomName);
                XFree(atomName);
            }
            list.push_back(entry);
        }
        if (monitors) XRRFreeMonitors(monitors);
    }
    if (list.empty()) {
        DisplayDescription whole;
        whole.width = DisplayWidth(d, DefaultScreen(d));
        whole.height = DisplayHeight(d, DefaultScreen(d));
        whole.primary = true;
        whole.name = QStringLiteral("screen");
        list.push_back(whole);
    }
    return list;
}

std::optional<DisplayDescription> X11DisplayList::find(uint32_t displayID, const QString& displayName)
{
    return find(displayID, activeDisplays(displayName));
}

std::optional<DisplayDescription> X11DisplayList::find(uint32_t displayID,
                                                       const std::vector<DisplayDescription>& list)
{
    if (list.empty()) return std::nullopt;
    if (displayID == 0) {
        for (const auto& entry : list)
            if (entry.primary) return entry;
        return list.front();
    }
    for (const auto& entry : list)
        if (entry.displayID == displayID) return entry;
    return std::nullopt;
}

#include "capture/X11WindowList.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fstream>
#include <memory>

#include "ORNXCommon/ORNXLog.h"
#include "capture/X11ErrorTrap.h"

namespace {

struct DisplayCloser {
    void operator()(Display* d) const { X11ErrorTrap::closeDisplay(d); }
};

// A window's icon list can be large (every size the application offers); this caps what is read.
constexpr long kMaxIconLongs = 1 << 20;
// The icon size the list shows; the smallest icon at least this big is taken.
constexpr int kWantedIconSize = 15;

// One property's raw value; format 32 items come as longs (Xlib's convention).
struct Property {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    std::unique_ptr<unsigned char, int (*)(void*)> data{nullptr, XFree};
};

Property readProperty(Display* d, Window w, Atom name, Atom type, long maxLongs)
{
    Property p;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    X11ErrorTrap trap(d);
    const int status =
        XGetWindowProperty(d, w, name, 0, maxLongs, False, type, &p.type, &p.format, &p.count, &after, &data);
    p.data.reset(data);
    if (status != Success || trap.failed() || !data) {
        p.count = 0;
        p.type = None;
    }
    return p;
}

QString windowName(Display* d, Window w, Atom netWmName, Atom utf8)
{
    const Property p = readProperty(d, w, netWmName, utf8, 1024);
    if (p.count > 0 && p.format == 8)
        return QString::fromUtf8(reinterpret_cast<const char*>(p.data.get()), int(p.count));
    // Older clients set only the ICCCM name (Latin-1).
    const Property old = readProperty(d, w, XA_WM_NAME, XA_STRING, 1024);
    if (old.count > 0 && old.format == 8)
        return QString::fromLatin1(reinterpret_cast<const char*>(old.data.get()), int(old.count));
    return {};
}

int layerOf(Display* d, Window w, Atom windowType, Atom normal, Atom dialog)
{
    const Property p = readProperty(d, w, windowType, XA_ATOM, 32);
    if (p.count == 0 || p.format != 32) return 0;  // no type: a normal window
    // The first type the client lists is the one it prefers.
    const Atom first = Atom(reinterpret_cast<const long*>(p.data.get())[0]);
    return first == normal || first == dialog ? 0 : X11WindowList::kUtilityLayer;
}

void readIcon(Display* d, Window w, Atom netWmIcon, WindowDescription& out)
{
    const Property p = readProperty(d, w, netWmIcon, XA_CARDINAL, kMaxIconLongs);
    if (p.count < 2 || p.format != 32) return;
    const long* values = reinterpret_cast<const long*>(p.data.get());
    // A list of width, height, pixels...; pick the smallest that is big enough, else the largest.
    unsigned long best = p.count;
    long bestWidth = 0, bestHeight = 0;
    for (unsigned long at = 0; at + 2 <= p.count;) {
        const long width = values[at], height = values[at + 1];
        if (width <= 0 || height <= 0 || width > 4096 || height > 4096) break;
        const unsigned long pixels = static_cast<unsigned long>(width * height);
        if (at + 2 + pixels > p.count) break;
        const bool bigEnough = width >= kWantedIconSize && height >= kWantedIconSize;
        const bool bestBigEnough = bestWidth >= kWantedIconSize && bestHeight >= kWantedIconSize;
        const bool better = best == p.count ||
                            (bigEnough && (!bestBigEnough || width * height < bestWidth * bestHeight)) ||
                            (!bigEnough && !bestBigEnough && width * height > bestWidth * bestHeight);
        if (better) {
            best = at;
            bestWidth = width;
            bestHeight = height;
        }
        at += 2 + pixels;
    }
    if (best == p.count) return;
    out.iconWidth = int(bestWidth);
    out.iconHeight = int(bestHeight);
    out.iconPixels.resize(size_t(bestWidth * bestHeight));
    for (size_t i = 0; i < out.iconPixels.size(); ++i) out.iconPixels[i] = uint32_t(values[best + 2 + i]);
}

// The client's name from its class hint (WM_CLASS): the instance name, which is the program's
// name by convention, else the class name.
QString className(Display* d, Window w)
{
    XClassHint hint{};
    X11ErrorTrap trap(d);
    const Status ok = XGetClassHint(d, w, &hint);
    QString name;
    if (ok && !trap.failed()) {
        if (hint.res_name) name = QString::fromLocal8Bit(hint.res_name).trimmed();
        if (name.isEmpty() && hint.res_class) name = QString::fromLocal8Bit(hint.res_class).trimmed();
    }
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return name;
}

}  // namespace

QString X11WindowList::processName(int64_t pid)
{
    if (pid <= 0) return {};
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!comm || !std::getline(comm, name)) return {};
    return QString::fromStdString(name).trimmed();
}

std::vector<WindowDescription> X11WindowList::windows(const QString& displayName)
{
    std::unique_ptr<Display, DisplayCloser> display(X11ErrorTrap::openDisplay(displayName));
    if (!display) {
        ORNXLogClass(
            "X11WindowList",
            QStringLiteral("WARNING: cannot open the X display \"%1\"")
                .arg(displayName.isEmpty() ? QString::fromLocal8Bit(qgetenv("DISPLAY")) : displayName));
        return {};
    }
    Display* d = display.get();
    const Atom stacking = XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False);
    const Atom netWmName = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom netWmPid = XInternAtom(d, "_NET_WM_PID", False);
    const Atom windowType = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    const Atom typeNormal = XInternAtom(d, "_NET_WM_WINDOW_TYPE_NORMAL", False);
    const Atom typeDialog = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    const Atom netWmIcon = XInternAtom(d, "_NET_WM_ICON", False);

    const Property list = readProperty(d, DefaultRootWindow(d), stacking, XA_WINDOW, 65536);
    if (list.format != 32) return {};
    const long* ids = reinterpret_cast<const long*>(list.data.get());
    std::vector<WindowDescription> out;
    // The list runs bottom to top; ours runs front to back.
    for (unsigned long i = list.count; i-- > 0;) {
        const Window w = Window(ids[i]);
        XWindowAttributes attributes{};
        {
            X11ErrorTrap trap(d);
            const Status ok = XGetWindowAttributes(d, w, &attributes);
            if (!ok || trap.failed()) continue;  // closed meanwhile
        }
        WindowDescription entry;
        entry.window = uint64_t(w);
        entry.width = attributes.width;
        entry.height = attributes.height;
        entry.layer = layerOf(d, w, windowType, typeNormal, typeDialog);
        entry.name = windowName(d, w, netWmName, utf8);
        const Property pid = readProperty(d, w, netWmPid, XA_CARDINAL, 1);
        if (pid.count == 1 && pid.format == 32) {
            entry.ownerPid = int64_t(reinterpret_cast<const long*>(pid.data.get())[0]);
            entry.ownerName = processName(*entry.ownerPid);
        }
        // Older and remote clients do not tell their process id: their class names the owner.
        if (entry.ownerName.isEmpty()) entry.ownerName = className(d, w);
        readIcon(d, w, netWmIcon, entry);
        out.push_back(std::move(entry));
    }
    return out;
}

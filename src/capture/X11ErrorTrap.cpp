#include "capture/X11ErrorTrap.h"

#include <unistd.h>

#include <mutex>
#include <unordered_set>

#include "ORNXCommon/ORNXLog.h"

namespace {

thread_local int lastError = 0;

int recordError(Display*, XErrorEvent* event)
{
    lastError = event->error_code;
    return 0;
}

// The connections opened by openDisplay(); the I/O error handler is process-wide. Never
// destroyed: a capture thread may still close its connection while the process exits.
std::mutex& survivorsMutex = *new std::mutex;
std::unordered_set<Display*>& survivors = *new std::unordered_set<Display*>;
// Our connections whose server went away. Xlib's state for such a connection is not safe to
// use again (a later XSync can wait forever for a reader that is gone): no request goes out on
// it any more, and closing it only closes its socket.
std::unordered_set<Display*>& lost = *new std::unordered_set<Display*>;
XIOErrorHandler previousIOErrorHandler = nullptr;  // set once, before any connection of ours
// The connection this thread is closing: out of the set already (its address may be reused
// as soon as it is closed), still ours while its last requests run.
thread_local Display* closing = nullptr;

bool survives(Display* display)
{
    if (display == closing) return true;
    std::lock_guard lock(survivorsMutex);
    return survivors.count(display) > 0;
}

// Xlib calls this once per broken connection and then the connection's exit handler; both
// return for our connections, which stay marked broken so their requests fail from then on.
int reportServerLoss(Display* display)
{
    if (!survives(display)) return previousIOErrorHandler ? previousIOErrorHandler(display) : 0;
    {
        std::lock_guard lock(survivorsMutex);
        if (!lost.insert(display).second) return 0;
    }
    ORNXLogClass("X11ErrorTrap", QStringLiteral("WARNING: the connection to the X server %1 is lost; "
                                                "capture from it fails from now on")
                                     .arg(QString::fromLocal8Bit(DisplayString(display))));
    return 0;
}

void keepRunning(Display*, void*) {}

}  // namespace

X11ErrorTrap::X11ErrorTrap(Display* display) : display_(display)
{
    static std::once_flag installed;
    std::call_once(installed, [] { XSetErrorHandler(recordError); });
    if (!isLost(display_)) XSync(display_, False);
    lastError = 0;
}

bool X11ErrorTrap::failed()
{
    if (isLost(display_)) return true;
    XSync(display_, False);
    return lastError != 0 || isLost(display_);
}

bool X11ErrorTrap::isLost(Display* display)
{
    std::lock_guard lock(survivorsMutex);
    return lost.count(display) > 0;
}

int X11ErrorTrap::errorCode() const
{
    return lastError;
}

Display* X11ErrorTrap::openDisplay(const QString& name)
{
    static std::once_flag installed;
    std::call_once(installed, [] { previousIOErrorHandler = XSetIOErrorHandler(reportServerLoss); });
    const QByteArray local = name.toLocal8Bit();
    Display* display = XOpenDisplay(local.isEmpty() ? nullptr : local.constData());
    if (!display) return nullptr;
    {
        std::lock_guard lock(survivorsMutex);
        survivors.insert(display);
    }
    XSetIOErrorExitHandler(display, keepRunning, nullptr);
    return display;
}

void X11ErrorTrap::closeDisplay(Display* display)
{
    if (!display) return;
    bool wasLost = false;
    {
        std::lock_guard lock(survivorsMutex);
        survivors.erase(display);
        wasLost = lost.count(display) > 0;
    }
    if (wasLost) {
        // The structure stays allocated (and in the lost set, so its address is never reused
        // for a live connection): freeing it would run Xlib on the broken connection.
        ::close(ConnectionNumber(display));
        return;
    }
    closing = display;
    XCloseDisplay(display);  // a broken connection fails its last requests quietly
    closing = nullptr;
}

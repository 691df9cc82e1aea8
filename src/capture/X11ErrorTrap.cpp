#include "capture/X11ErrorTrap.h"

#include <mutex>

namespace {

thread_local int lastError = 0;

int recordError(Display*, XErrorEvent* event)
{
    lastError = event->error_code;
    return 0;
}

void keepRunning(Display*, void*) {}

}  // namespace

X11ErrorTrap::X11ErrorTrap(Display* display) : display_(display)
{
    static std::once_flag installed;
    std::call_once(installed, [] { XSetErrorHandler(recordError); });
    XSync(display_, False);
    lastError = 0;
}

bool X11ErrorTrap::failed()
{
    XSync(display_, False);
    return lastError != 0;
}

int X11ErrorTrap::errorCode() const
{
    return lastError;
}

void X11ErrorTrap::surviveServerLoss(Display* display)
{
    if (display) XSetIOErrorExitHandler(display, keepRunning, nullptr);
}

// Catches the X protocol errors of the capture's own requests (a window that vanished between
// two requests is a BadWindow or BadMatch) instead of Xlib's default handler, which ends the
// process. Install once; errors are recorded per thread.
//
//   X11ErrorTrap trap(display);            // syncs and clears the thread's record
//   XGetWindowAttributes(display, w, &a);
//   if (trap.failed()) ...                 // syncs, then reports whether an error came in
#pragma once
#include <X11/Xlib.h>

class X11ErrorTrap {
public:
    explicit X11ErrorTrap(Display* display);
    // True when one of the requests since the trap was set failed.
    bool failed();
    int errorCode() const;
    // Keeps the process alive when the X server goes away under an open connection (Xlib's
    // default ends it): the connection is marked broken and its later requests fail.
    static void surviveServerLoss(Display* display);

private:
    Display* display_;
};

// Catches the X protocol errors of the capture's own requests (a window that vanished between
// two requests is a BadWindow or BadMatch) instead of Xlib's default handler, which ends the
// process. Install once; errors are recorded per thread.
//
//   X11ErrorTrap trap(display);            // syncs and clears the thread's record
//   XGetWindowAttributes(display, w, &a);
//   if (trap.failed()) ...                 // syncs, then reports whether an error came in
#pragma once
#include <QString>
// Xlib after Qt: its macros (CursorShape, ...) clash with names in Qt's headers.
#include <X11/Xlib.h>

class X11ErrorTrap {
public:
    explicit X11ErrorTrap(Display* display);
    // True when one of the requests since the trap was set failed.
    bool failed();
    int errorCode() const;

    // Opens a capture connection to the X server `name` (the DISPLAY of the environment when
    // empty) that survives the server going away: Xlib's default I/O error handler ends the
    // whole process then. On these connections the loss is logged once and every later
    // request fails; other connections of the process (the toolkit's) keep the handler that
    // was installed before. Null when the server cannot be reached. Close with closeDisplay.
    static Display* openDisplay(const QString& name);
    static void closeDisplay(Display* display);
    // True once the server of a connection opened by openDisplay has gone away; no request
    // may be made on it from then on.
    static bool isLost(Display* display);

private:
    Display* display_;
};

// Which kind of desktop session this process runs in. A Wayland session's screen can only be
// captured through the desktop portal: its X server (XWayland) shows only the windows of X
// clients, and on some compositors not even those, so the X11 grabbers would see black.
#pragma once

class DesktopSession {
public:
    // XDG_SESSION_TYPE says so; without it, a WAYLAND_DISPLAY in the environment does.
    static bool isWayland();
};

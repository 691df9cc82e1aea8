// The application windows of the X11 desktop, front to back, as the window manager lists them
// (EWMH: _NET_CLIENT_LIST_STACKING, with each window's _NET_WM_NAME, _NET_WM_PID,
// _NET_WM_WINDOW_TYPE and _NET_WM_ICON). The owner's name is the command name of its process
// (/proc/<pid>/comm), or the client's class (WM_CLASS) when it tells no process id. Each call
// opens its own connection to the X server named by $DISPLAY (or `displayName`), so any thread
// may ask; a window that goes away while it is read is left out.
#pragma once
#include <QString>
#include <vector>

#include "capture/WindowDescription.h"

class X11WindowList {
public:
    // The layer of the windows that are neither normal application windows nor dialogs.
    static constexpr int kUtilityLayer = 25;

    // Empty when the X server cannot be reached (logged) or its window manager keeps no list.
    static std::vector<WindowDescription> windows(const QString& displayName = {});
    // The command name of process `pid`; empty when there is no such process.
    static QString processName(int64_t pid);
};

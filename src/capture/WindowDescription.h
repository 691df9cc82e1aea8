// One top-level application window of the desktop as the window list reports it: the X11
// window (what the window grabber captures), its stacking layer, size, title, the owning
// process and its icon.
#pragma once
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

struct WindowDescription {
    uint64_t window = 0;  // the client window's X11 id
    // 0 for the ordinary application windows; panels, docks, menus, tooltips, notifications
    // and the desktop are on the layers above (25 as a status item's).
    int layer = 0;
    int width = 0;
    int height = 0;
    QString name;  // the title; empty when the window has none
    std::optional<int64_t> ownerPid;
    // The owning process's command name (else the client's class); empty when unknown.
    QString ownerName;
    // The window's icon as ARGB pixels (row by row), empty when it has none.
    int iconWidth = 0;
    int iconHeight = 0;
    std::vector<uint32_t> iconPixels;
};

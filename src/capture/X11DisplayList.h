// The displays of the X11 desktop, one per RandR monitor (a monitor may span several outputs;
// its first output's id names it), in the server's order. Without RandR monitors the whole
// root window is the one display. Each call opens its own connection to the X server named by
// $DISPLAY (or `displayName`), so any thread may ask.
#pragma once
#include <QString>
#include <optional>
#include <vector>

#include "capture/DisplayDescription.h"

class X11DisplayList {
public:
    // Empty when the X server cannot be reached (logged).
    static std::vector<DisplayDescription> activeDisplays(const QString& displayName = {});
    // The display with that id; id 0 is the main display (the primary monitor, else the first).
    static std::optional<DisplayDescription> find(uint32_t displayID, const QString& displayName = {});
    // The same choice over a list already read.
    static std::optional<DisplayDescription> find(uint32_t displayID,
                                                  const std::vector<DisplayDescription>& list);
};

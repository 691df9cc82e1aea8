// One display (monitor) of the desktop: its id, where it lies on the root window, and its
// size in pixels.
#pragma once
#include <QString>
#include <cstdint>

struct DisplayDescription {
    uint32_t displayID = 0;  // the RandR output of the monitor; 0 stands for the main display
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // Backing pixels per logical pixel. X11 draws in device pixels, so this is 1.
    double scaleFactor = 1.0;
    bool primary = false;
    QString name;
};

// The desktop's displays and windows for the mirroring screen: the displays as the capture
// names them (X11DisplayList: the RandR output of each monitor), titled with the monitor's
// product name that the toolkit's screens report (or, without one, the output's name and
// size), and the window manager's window list (X11WindowList). Main thread (it reads the
// toolkit's screens).
#pragma once
#include "app/core/MirroringSourceProvider.h"

class X11MirroringSources : public MirroringSourceProvider {
public:
    std::vector<MirroringDisplay> activeDisplays() override;
    std::vector<MirroringWindow> windowList() override;
};

// The sources of a Wayland session: the desktop cannot be listed there, so the mirroring screen
// hands the choice of a screen or window to the desktop portal's picker (ScreenCastSource).
#pragma once
#include "app/core/MirroringSourceProvider.h"

class PortalMirroringSources : public MirroringSourceProvider {
public:
    std::vector<MirroringDisplay> activeDisplays() override { return {}; }
    std::vector<MirroringWindow> windowList() override { return {}; }
    bool usesPortalPicker() const override { return true; }
};

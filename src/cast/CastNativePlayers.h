// Renderer control's way to the Chromecast controller: the stop of a Cast device's stream.
// Installed for the Cast family when the shared Chromecast controller is made.
#pragma once
#include "ORNXDLNA/ORNXNativePlayers.h"

class CastNativePlayers : public ORNXNativePlayers {
public:
    static void installOnce();
    // The shared controller's stop (it plays on one Cast device at a time).
    void stopMediaOnDevice(const DevicePtr& device) override;
};

// Renderer control's way to the Roku registry: the stop of a Roku player's channel.
// Installed for the Roku family with the process's Roku registry.
#pragma once
#include "ORNXDLNA/ORNXNativePlayers.h"

class RokuNativePlayers : public ORNXNativePlayers {
public:
    static void installOnce();
    void stopMediaOnDevice(const DevicePtr& device) override;
};

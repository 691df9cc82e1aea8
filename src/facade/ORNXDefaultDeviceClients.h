// The process's real device clients: the shared Chromecast controller, the Roku registry and
// the default HLS screen handler. Each is created on first use.
#pragma once
#include "facade/ORNXDeviceClients.h"

class ORNXDefaultDeviceClients : public ORNXDeviceClients {
public:
    void castPause() override;
    void castSeek(double positionSeconds) override;
    void castDisconnect(const DevicePtr& device) override;
    void rokuPause(const DevicePtr& device) override;
    void rokuSeek(uint64_t positionSeconds, const DevicePtr& device) override;
    void rokuInstallPlayer(const DevicePtr& device) override;
    void stopScreenGrabbing() override;
    bool addToggleMuteTask(const std::shared_ptr<ORNXMediaRenderer>& renderer) override;
};

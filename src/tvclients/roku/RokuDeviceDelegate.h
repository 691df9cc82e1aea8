// What a Roku device reports to its registry (RokuFinder). Calls come on the device's runner.
#pragma once
#include <memory>

class RokuDevice;

class RokuDeviceDelegate {
public:
    virtual ~RokuDeviceDelegate() = default;
    // The channel check ended (first check, and each change the heartbeat sees).
    virtual void rokuDeviceDetected(const std::shared_ptr<RokuDevice>& device, bool isActive) = 0;
    // The receiver channel was found installed after an install request.
    virtual void rokuDeviceDidBecomeActive(const std::shared_ptr<RokuDevice>& device) = 0;
    // The player stopped answering the heartbeat.
    virtual void rokuDeviceDidBecomeLost(const std::shared_ptr<RokuDevice>& device) = 0;
};

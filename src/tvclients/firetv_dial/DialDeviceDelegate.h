// What a DIAL device reports to its registry (DialFinder).
#pragma once
#include <memory>

class DialDevice;

class DialDeviceDelegate {
public:
    virtual ~DialDeviceDelegate() = default;
    virtual void dialDeviceDetected(const std::shared_ptr<DialDevice>& device, bool isActive) = 0;
    virtual void dialDeviceDidBecomeActive(const std::shared_ptr<DialDevice>& device) = 0;
    virtual void dialDeviceRemoved(const std::shared_ptr<DialDevice>& device) = 0;
};

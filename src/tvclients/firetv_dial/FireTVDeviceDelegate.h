// What a Fire TV entry reports to its registry (FireTVFinder).
#pragma once
#include <memory>

class FireTVDevice;

class FireTVDeviceDelegate {
public:
    virtual ~FireTVDeviceDelegate() = default;
    virtual void FireTVDeviceDetected(const std::shared_ptr<FireTVDevice>& device, bool isActive) = 0;
    // The television did not answer the installed check.
    virtual void FireTVDeviceRemoved(const std::shared_ptr<FireTVDevice>& device) = 0;
    virtual void FireTVDeviceDidBecomeActive(const std::shared_ptr<FireTVDevice>& device) = 0;
};

// What a Samsung receiver-app device reports to its finder: it was made, it went away, its
// receiver app was found installed. The finder moves every change of the renderer registry
// to the main thread.
#pragma once
#include <memory>

class SAMSUNGWSDevice;

class WSDeviceDelegate {
public:
    virtual ~WSDeviceDelegate() = default;
    virtual void WSDeviceDetected(const std::shared_ptr<SAMSUNGWSDevice>& device, bool isActive) = 0;
    virtual void WSDeviceRemoved(const std::shared_ptr<SAMSUNGWSDevice>& device) = 0;
    virtual void WSDeviceDidBecomeActive(const std::shared_ptr<SAMSUNGWSDevice>& device) = 0;
};

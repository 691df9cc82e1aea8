// The registry of DIAL devices that are not handled as Fire TV receivers. An Amazon Fire TV
// ("FIRETVDIAL") becomes active and enters the renderer registry at once; any other DIAL
// device stays here, inactive. At most one entry per UUID; a later report replaces the object.
//
// One per process (onlyInstance); tests make their own. The list may be used from any thread;
// the renderer registry is never called while its lock is held.
#pragma once
#include <QString>
#include <memory>
#include <vector>

#include "platform/Guarded.h"
#include "tvclients/firetv_dial/DialDeviceDelegate.h"

class ORNXRendererDevice;

class DialFinder : public DialDeviceDelegate, public std::enable_shared_from_this<DialFinder> {
public:
    using DevicePtr = std::shared_ptr<ORNXRendererDevice>;

    static std::shared_ptr<DialFinder> onlyInstance();
    static std::shared_ptr<DialFinder> create();

    void addDialDevice(const DevicePtr& device);
    std::shared_ptr<DialDevice> deviceWithUUID(const QString& uuid) const;
    std::shared_ptr<DialDevice> deviceWithFriendlyName(const QString& name) const;
    std::vector<std::shared_ptr<DialDevice>> activeDevices() const;
    std::vector<std::shared_ptr<DialDevice>> dialDevices() const;
    void resetDeviceList();

    // DialDeviceDelegate
    void dialDeviceDetected(const std::shared_ptr<DialDevice>& device, bool isActive) override;
    void dialDeviceDidBecomeActive(const std::shared_ptr<DialDevice>& device) override;
    void dialDeviceRemoved(const std::shared_ptr<DialDevice>& device) override;

private:
    DialFinder() = default;

    orv::Guarded<std::vector<std::shared_ptr<DialDevice>>> devices_;
};

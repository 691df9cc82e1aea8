// The renderer registry as the layers below renderer control see it: the current device and
// its controller, the device registered for a host, and the re-check of the devices parked
// as unsupported.
//
// The registry (ORNXMediaControllerWrapper) lives above these layers, so it is installed
// here when the service manager installs it (ORNXMediaControllerWrapper::setDefaultWrapper);
// tests install a fake. Installing one also hands the current device's friendly name to the
// core utilities (ORNXCommon::setCurrentRendererNameProvider).
#pragma once
#include <QString>
#include <memory>

class ORNXRendererController;
class ORNXRendererDevice;

class ORNXRendererRegistry {
public:
    virtual ~ORNXRendererRegistry() = default;

    // The device at the registry's current index, nullptr when none is selected. Any thread.
    virtual std::shared_ptr<ORNXRendererDevice> currentDevice() const = 0;
    // The controller of the current device, nullptr when no device is current. Any thread.
    virtual std::shared_ptr<ORNXRendererController> currentRendererController() const = 0;
    // The device last registered for that host (IP address), or nullptr. Any thread.
    virtual std::shared_ptr<ORNXRendererDevice> rendererDeviceWithHost(const QString& host) const = 0;
    // Offers every renderer parked as unsupported to the registry again, in parking order.
    // Main thread.
    virtual void recheckUnsupportedDevices() = 0;
    // Lists the device, replacing a listed one with the same UUID. Main thread. A registry
    // that keeps no list of its own ignores it.
    virtual void addMediaRenderer(const std::shared_ptr<ORNXRendererDevice>& device) {}
    // Takes the listed device with that UUID out; an unlisted UUID changes nothing. Main thread.
    virtual void removeDeviceWithUUID(const QString& uuid) {}

    // The installed registry, or nullptr.
    static std::shared_ptr<ORNXRendererRegistry> defaultRegistry();
    // Replaces the installed registry (nullptr removes it).
    static void setDefaultRegistry(std::shared_ptr<ORNXRendererRegistry> registry);
};

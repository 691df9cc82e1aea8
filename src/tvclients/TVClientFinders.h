// The Roku, Fire TV and DIAL registries behind the device finders that UPnP discovery and the
// renderer registry call. Installed once, when the first of the three registries starts.
#pragma once
#include "dlna/ORNXDeviceFinders.h"

class TVClientFinders : public ORNXDeviceFinders {
public:
    // Installs the finders unless this process already did (any thread).
    static void installOnce();

    void addRokuDevice(const DevicePtr& device) override;
    void resetRokuDeviceList() override;
    void addFireTVDialDevice(const DevicePtr& device) override;
    bool isFireTVDialDeviceUUID(const QString& uuid) override;
    DevicePtr FindNativePlayerOnDevice(const DevicePtr& device) override;
    void removeDeviceWithDLNAUUID(const QString& uuid) override;
    void addDialDevice(const DevicePtr& device) override;
};

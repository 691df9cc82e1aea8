// The ordered device list with lookup by UUID that the renderer registry keeps its devices
// in, with the index of the current device (-1: none). It takes no lock of its own: the
// registry guards it.
#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ORNXRendererDevice;

class ORNXRendererDeviceList {
public:
    using DevicePtr = std::shared_ptr<ORNXRendererDevice>;

    // Inserts the device in front of the first device with a lower priority, or with the
    // same priority and another friendly name; else appends it. Returns its index.
    int64_t addDevice(const DevicePtr& device);
    // Removes the first device with this UUID; its former index, or -1. The current index
    // is left as it is.
    int64_t removeDeviceWithUUID(const QString& uuid);
    int64_t indexOfDeviceWithUUID(const QString& uuid) const;
    DevicePtr deviceAtIndex(int64_t index) const;  // nullptr outside the list
    // Refuses (logs, returns false) an index outside the list.
    bool removeDeviceAtIndex(int64_t index);
    uint64_t count() const { return devices_.size(); }

    // False for the current index itself, below -1 or at/after count(); -1 means no device.
    bool setCurrentDeviceIndex(int64_t index);
    bool setCurrentDeviceWithUUID(const QString& uuid);
    bool setCurrentDevice(const DevicePtr& device);
    int64_t getCurrentDeviceIndex() const { return currentDeviceIndex_; }

    // Visits the devices in list order until the callback sets stop.
    void enumerateUsingBlock(
        const std::function<void(const DevicePtr& device, int64_t index, bool& stop)>& block) const;
    void clear();

    const std::vector<DevicePtr>& internalList() const { return devices_; }

private:
    std::vector<DevicePtr> devices_;
    int64_t currentDeviceIndex_ = -1;
};

#include "ORNXModel/renderers/ORNXRendererDeviceList.h"

#include "ORNXCommon/ORNXLog.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"

int64_t ORNXRendererDeviceList::addDevice(const DevicePtr& device)
{
    if (!device) {
        ORNXLog(this, QStringLiteral("WARNING: refusing to add a null device"));
        return -1;
    }
    const uint64_t priority = device->priority();
    const auto name = device->friendlyName();
    for (size_t i = 0; i < devices_.size(); ++i) {
        const DevicePtr& there = devices_[i];
        const uint64_t otherPriority = there->priority();
        if (priority > otherPriority || (priority == otherPriority && name != there->friendlyName())) {
            devices_.insert(devices_.begin() + i, device);
            return int64_t(i);
        }
    }
    devices_.push_back(device);
    return int64_t(devices_.size() - 1);
}

int64_t ORNXRendererDeviceList::removeDeviceWithUUID(const QString& uuid)
{
    const int64_t index = indexOfDeviceWithUUID(uuid);
    if (index >= 0) devices_.erase(devices_.begin() + index);
    return index;
}

int64_t ORNXRendererDeviceList::indexOfDeviceWithUUID(const QString& uuid) const
{
    for (size_t i = 0; i < devices_.size(); ++i)
        if (devices_[i]->uuid() == uuid) return int64_t(i);
    return -1;
}

ORNXRendererDeviceList::DevicePtr ORNXRendererDeviceList::deviceAtIndex(int64_t index) const
{
    if (index < 0 || uint64_t(index) >= devices_.size()) return nullptr;
    return devices_[size_t(index)];
}

bool ORNXRendererDeviceList::removeDeviceAtIndex(int64_t index)
{
    if (index < 0 || uint64_t(index) >= devices_.size()) {
        ORNXLog(this, QStringLiteral("ERROR: removeDeviceAtIndex: index %1 is outside the list of %2 devices")
                          .arg(index)
                          .arg(devices_.size()));
        return false;
    }
    devices_.erase(devices_.begin() + index);
    return true;
}

bool ORNXRendererDeviceList::setCurrentDeviceIndex(int64_t index)
{
    if (index == currentDeviceIndex_ || index < -1 || (index >= 0 && uint64_t(index) >= devices_.size()))
        return false;
    currentDeviceIndex_ = index;
    return true;
}

bool ORNXRendererDeviceList::setCurrentDeviceWithUUID(const QString& uuid)
{
    const int64_t index = indexOfDeviceWithUUID(uuid);
    return index >= 0 && setCurrentDeviceIndex(index);
}

bool ORNXRendererDeviceList::setCurrentDevice(const DevicePtr& device)
{
    if (!device) return false;
    const auto uuid = device->uuid();
    return uuid && setCurrentDeviceWithUUID(*uuid);
}

void ORNXRendererDeviceList::enumerateUsingBlock(
    const std::function<void(const DevicePtr& device, int64_t index, bool& stop)>& block) const
{
    bool stop = false;
    for (size_t i = 0; i < devices_.size() && !stop; ++i) block(devices_[i], int64_t(i), stop);
}

void ORNXRendererDeviceList::clear()
{
    devices_.clear();
    currentDeviceIndex_ = -1;
}

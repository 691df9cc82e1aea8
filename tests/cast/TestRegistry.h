// A renderer registry that lists what is added and removed (main thread), for the Cast
// controller's registrations.
#pragma once
#include <QString>
#include <mutex>
#include <vector>

#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererRegistry.h"

class TestRegistry : public ORNXRendererRegistry {
public:
    using DevicePtr = std::shared_ptr<ORNXRendererDevice>;
    DevicePtr currentDevice() const override { return nullptr; }
    std::shared_ptr<ORNXRendererController> currentRendererController() const override { return nullptr; }
    DevicePtr rendererDeviceWithHost(const QString&) const override { return nullptr; }
    void recheckUnsupportedDevices() override {}

    void addMediaRenderer(const DevicePtr& device) override
    {
        std::lock_guard lock(mutex_);
        std::erase_if(devices_, [&](const DevicePtr& d) { return d->uuid() == device->uuid(); });
        devices_.push_back(device);
        ++added_;
    }
    void removeDeviceWithUUID(const QString& uuid) override
    {
        std::lock_guard lock(mutex_);
        removed_.push_back(uuid);
        std::erase_if(devices_, [&](const DevicePtr& d) { return d->uuid() == uuid; });
    }
    std::vector<DevicePtr> devices() const
    {
        std::lock_guard lock(mutex_);
        return devices_;
    }
    std::vector<QString> removed() const
    {
        std::lock_guard lock(mutex_);
        return removed_;
    }
    int added() const
    {
        std::lock_guard lock(mutex_);
        return added_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<DevicePtr> devices_;
    std::vector<QString> removed_;
    int added_ = 0;
};

#include "fakes/FakeRendererRegistry.h"

#include "ORNXModel/renderers/ORNXRendererDevice.h"

std::shared_ptr<FakeRendererRegistry> FakeRendererRegistry::install()
{
    auto registry = std::make_shared<FakeRendererRegistry>();
    setDefaultRegistry(registry);
    return registry;
}

void FakeRendererRegistry::setDevices(std::vector<DevicePtr> devices)
{
    std::lock_guard lock(mutex_);
    devices_ = std::move(devices);
}

void FakeRendererRegistry::setCurrentIndex(int64_t index)
{
    std::lock_guard lock(mutex_);
    currentIndex_ = index;
}

void FakeRendererRegistry::setCurrentRendererController(std::shared_ptr<ORNXRendererController> controller)
{
    std::lock_guard lock(mutex_);
    controller_ = std::move(controller);
}

int FakeRendererRegistry::recheckCount() const
{
    std::lock_guard lock(mutex_);
    return recheckCount_;
}

FakeRendererRegistry::DevicePtr FakeRendererRegistry::currentDevice() const
{
    std::lock_guard lock(mutex_);
    if (currentIndex_ < 0 || currentIndex_ >= int64_t(devices_.size())) return nullptr;
    return devices_[size_t(currentIndex_)];
}

std::shared_ptr<ORNXRendererController> FakeRendererRegistry::currentRendererController() const
{
    if (!currentDevice()) return nullptr;
    std::lock_guard lock(mutex_);
    return controller_;
}

FakeRendererRegistry::DevicePtr FakeRendererRegistry::rendererDeviceWithHost(const QString& host) const
{
    std::lock_guard lock(mutex_);
    for (auto it = devices_.rbegin(); it != devices_.rend(); ++it)
        if ((*it)->host() == host) return *it;
    return nullptr;
}

void FakeRendererRegistry::recheckUnsupportedDevices()
{
    std::lock_guard lock(mutex_);
    ++recheckCount_;
}

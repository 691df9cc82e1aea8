#include "fakes/FakeMediaControllerWrapper.h"

std::shared_ptr<FakeMediaControllerWrapper> FakeMediaControllerWrapper::install()
{
    auto wrapper = std::make_shared<FakeMediaControllerWrapper>();
    setDefaultWrapper(wrapper);
    return wrapper;
}

void FakeMediaControllerWrapper::setDevices(std::vector<DevicePtr> devices)
{
    registry_.with([&](Registry& r) {
        r.devices = std::move(devices);
        if (r.currentIndex >= int64_t(r.devices.size())) r.currentIndex = -1;
    });
    emit devicesListChanged();
}

void FakeMediaControllerWrapper::setCurrentIndex(int64_t index)
{
    registry_.with([&](Registry& r) { r.currentIndex = index; });
}

void FakeMediaControllerWrapper::setCurrentMediaRenderer(std::shared_ptr<ORNXMediaRenderer> renderer)
{
    registry_.with([&](Registry& r) { std::swap(r.currentMediaRenderer, renderer); });
}

void FakeMediaControllerWrapper::parkUnsupported(const DevicePtr& device)
{
    registry_.with([&](Registry& r) { r.unsupportedDevices.push_back(device); });
}

std::vector<ORNXMediaControllerWrapper::DevicePtr> FakeMediaControllerWrapper::addedDevices() const
{
    return calls_.get(&Calls::added);
}

std::vector<QString> FakeMediaControllerWrapper::removedUUIDs() const
{
    return calls_.get(&Calls::removed);
}

std::vector<QString> FakeMediaControllerWrapper::selectedUUIDs() const
{
    return calls_.get(&Calls::selected);
}

int FakeMediaControllerWrapper::recheckCount() const
{
    return calls_.get(&Calls::recheckCount);
}

int FakeMediaControllerWrapper::playCount() const
{
    return calls_.get(&Calls::playCount);
}

int FakeMediaControllerWrapper::stopCount() const
{
    return calls_.get(&Calls::stopCount);
}

void FakeMediaControllerWrapper::addMediaRenderer(const DevicePtr& device)
{
    calls_.with([&](Calls& c) { c.added.push_back(device); });
    ORNXMediaControllerWrapper::addMediaRenderer(device);
}

void FakeMediaControllerWrapper::removeDeviceWithUUID(const QString& uuid)
{
    calls_.with([&](Calls& c) { c.removed.push_back(uuid); });
    ORNXMediaControllerWrapper::removeDeviceWithUUID(uuid);
}

void FakeMediaControllerWrapper::recheckUnsupportedDevices()
{
    calls_.with([](Calls& c) { ++c.recheckCount; });
    ORNXMediaControllerWrapper::recheckUnsupportedDevices();
}

bool FakeMediaControllerWrapper::setCurrentDeviceWithUUID(const QString& uuid, bool silentInit)
{
    calls_.with([&](Calls& c) { c.selected.push_back(uuid); });
    return ORNXMediaControllerWrapper::setCurrentDeviceWithUUID(uuid, silentInit);
}

void FakeMediaControllerWrapper::play(const std::shared_ptr<ORNXMediaItem>& item, bool force,
                                      const std::shared_ptr<const ORNXPlaybackOptions>& options)
{
    calls_.with([](Calls& c) { ++c.playCount; });
}

void FakeMediaControllerWrapper::stop()
{
    calls_.with([](Calls& c) { ++c.stopCount; });
}

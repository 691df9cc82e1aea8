#include "fakes/FakeMediaControllerWrapper.h"

std::shared_ptr<FakeMediaControllerWrapper> FakeMediaControllerWrapper::install()
{
    auto wrapper = std::make_shared<FakeMediaControllerWrapper>();
    setDefaultWrapper(wrapper);
    return wrapper;
}

void FakeMediaControllerWrapper::setDevices(std::vector<DevicePtr> devices)
{
    {
        std::lock_guard lock(mutex_);
        devices_ = std::move(devices);
        if (currentIndex_ >= int64_t(devices_.size())) currentIndex_ = -1;
    }
    emit devicesListChanged();
}

void FakeMediaControllerWrapper::setCurrentIndex(int64_t index)
{
    std::lock_guard lock(mutex_);
    currentIndex_ = index;
}

void FakeMediaControllerWrapper::setCurrentMediaRenderer(std::shared_ptr<ORNXMediaRenderer> renderer)
{
    std::lock_guard lock(mutex_);
    currentMediaRenderer_ = std::move(renderer);
}

void FakeMediaControllerWrapper::parkUnsupported(const DevicePtr& device)
{
    std::lock_guard lock(mutex_);
    unsupportedDevices_.push_back(device);
}

std::vector<ORNXMediaControllerWrapper::DevicePtr> FakeMediaControllerWrapper::addedDevices() const
{
    std::lock_guard lock(mutex_);
    return added_;
}

std::vector<QString> FakeMediaControllerWrapper::removedUUIDs() const
{
    std::lock_guard lock(mutex_);
    return removed_;
}

std::vector<QString> FakeMediaControllerWrapper::selectedUUIDs() const
{
    std::lock_guard lock(mutex_);
    return selected_;
}

int FakeMediaControllerWrapper::recheckCount() const
{
    std::lock_guard lock(mutex_);
    return recheckCount_;
}

int FakeMediaControllerWrapper::playCount() const
{
    std::lock_guard lock(mutex_);
    return playCount_;
}

int FakeMediaControllerWrapper::stopCount() const
{
    std::lock_guard lock(mutex_);
    return stopCount_;
}

void FakeMediaControllerWrapper::addMediaRenderer(const DevicePtr& device)
{
    {
        std::lock_guard lock(mutex_);
        added_.push_back(device);
    }
    ORNXMediaControllerWrapper::addMediaRenderer(device);
}

void FakeMediaControllerWrapper::removeDeviceWithUUID(const QString& uuid)
{
    {
        std::lock_guard lock(mutex_);
        removed_.push_back(uuid);
    }
    ORNXMediaControllerWrapper::removeDeviceWithUUID(uuid);
}

void FakeMediaControllerWrapper::recheckUnsupportedDevices()
{
    {
        std::lock_guard lock(mutex_);
        ++recheckCount_;
    }
    ORNXMediaControllerWrapper::recheckUnsupportedDevices();
}

bool FakeMediaControllerWrapper::setCurrentDeviceWithUUID(const QString& uuid, bool silentInit)
{
    {
        std::lock_guard lock(mutex_);
        selected_.push_back(uuid);
    }
    return ORNXMediaControllerWrapper::setCurrentDeviceWithUUID(uuid, silentInit);
}

void FakeMediaControllerWrapper::play(const std::shared_ptr<ORNXMediaItem>& item, bool force,
                                      const std::shared_ptr<const ORNXPlaybackOptions>& options)
{
    std::lock_guard lock(mutex_);
    ++playCount_;
}

void FakeMediaControllerWrapper::stop()
{
    std::lock_guard lock(mutex_);
    ++stopCount_;
}

#include "ORNXDLNA/ORNXMediaControllerWrapper.h"

#include <utility>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXDLNA/ORNXMediaRenderer.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"

namespace {
// The installed registry. Never destroyed: threads may still look it up while the process exits.
struct DefaultSlot {
    std::mutex mutex;
    std::shared_ptr<ORNXMediaControllerWrapper> wrapper;
};
DefaultSlot& defaultSlot()
{
    static auto* slot = new DefaultSlot;
    return *slot;
}
}  // namespace

std::shared_ptr<ORNXMediaControllerWrapper> ORNXMediaControllerWrapper::defaultWrapper()
{
    DefaultSlot& slot = defaultSlot();
    std::lock_guard lock(slot.mutex);
    return slot.wrapper;
}

void ORNXMediaControllerWrapper::setDefaultWrapper(std::shared_ptr<ORNXMediaControllerWrapper> wrapper)
{
    DefaultSlot& slot = defaultSlot();
    std::shared_ptr<ORNXMediaControllerWrapper> old;
    {
        std::lock_guard lock(slot.mutex);
        old = std::exchange(slot.wrapper, std::move(wrapper));
    }
    // `old` is released here, outside the lock: its destructor may look the registry up.
}

ORNXMediaControllerWrapper::ORNXMediaControllerWrapper() = default;
ORNXMediaControllerWrapper::~ORNXMediaControllerWrapper() = default;

ORNXMediaControllerWrapper::DevicePtr ORNXMediaControllerWrapper::currentDevice() const
{
    std::lock_guard lock(mutex_);
    return deviceAtIndex(currentIndex_);
}

int64_t ORNXMediaControllerWrapper::currentDeviceIndex() const
{
    std::lock_guard lock(mutex_);
    return currentIndex_;
}

std::shared_ptr<ORNXMediaRenderer> ORNXMediaControllerWrapper::currentMediaRenderer() const
{
    DevicePtr device;
    std::shared_ptr<ORNXMediaRenderer> renderer;
    {
        std::lock_guard lock(mutex_);
        device = currentDevice();
        if (!device) return nullptr;
        renderer = currentMediaRenderer_;
    }
    // A controller left over from a replaced or reselected device still answers, but the
    // mismatch is worth a line in the log.
    const DevicePtr controlled = renderer ? renderer->rendererDevice() : nullptr;
    if (controlled && controlled->friendlyName() != device->friendlyName())
        ORNXLog(this, QStringLiteral("WARNING: the current device \"%1\" differs from the device \"%2\" "
                                     "of the current media renderer")
                          .arg(device->friendlyName().value_or(QString()),
                               controlled->friendlyName().value_or(QString())));
    return renderer;
}

ORNXMediaControllerWrapper::DevicePtr ORNXMediaControllerWrapper::rendererDeviceWithHost(
    const QString& host) const
{
    std::lock_guard lock(mutex_);
    // The last registered device of that host wins, as a later registration replaces the entry.
    for (auto it = devices_.rbegin(); it != devices_.rend(); ++it)
        if ((*it)->host() == host) return *it;
    return nullptr;
}

int64_t ORNXMediaControllerWrapper::indexOfDeviceWithUUID(const QString& uuid) const
{
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < devices_.size(); ++i)
        if (devices_[i]->matchesUUID(uuid)) return int64_t(i);
    return -1;
}

std::vector<ORNXMediaControllerWrapper::DevicePtr> ORNXMediaControllerWrapper::rendererDevices() const
{
    std::lock_guard lock(mutex_);
    return devices_;
}

int64_t ORNXMediaControllerWrapper::deviceCount() const
{
    std::lock_guard lock(mutex_);
    return int64_t(devices_.size());
}

ORNXMediaControllerWrapper::DevicePtr ORNXMediaControllerWrapper::deviceAtIndex(int64_t index) const
{
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= int64_t(devices_.size())) return nullptr;
    return devices_[size_t(index)];
}

void ORNXMediaControllerWrapper::addMediaRenderer(const DevicePtr& device)
{
    if (!device) return;
    {
        std::lock_guard lock(mutex_);
        const int64_t index = device->uuid() ? indexOfDeviceWithUUID(*device->uuid()) : -1;
        if (index >= 0)
            devices_[size_t(index)] = device;
        else
            devices_.push_back(device);
    }
    emit devicesListChanged();
}

void ORNXMediaControllerWrapper::removeDeviceWithUUID(const QString& uuid)
{
    {
        std::lock_guard lock(mutex_);
        const int64_t index = indexOfDeviceWithUUID(uuid);
        if (index < 0) return;
        devices_.erase(devices_.begin() + index);
        if (currentIndex_ == index) {
            currentIndex_ = -1;
            currentMediaRenderer_.reset();
        } else if (currentIndex_ > index) {
            --currentIndex_;  // the current device moved up one place
        }
    }
    emit devicesListChanged();
}

void ORNXMediaControllerWrapper::recheckUnsupportedDevices()
{
    std::vector<DevicePtr> parked;
    {
        std::lock_guard lock(mutex_);
        parked.swap(unsupportedDevices_);
    }
    for (const auto& device : parked) addMediaRenderer(device);  // may park the device again
}

bool ORNXMediaControllerWrapper::setCurrentDeviceWithUUID(const QString& uuid, bool silentInit)
{
    std::lock_guard lock(mutex_);
    const int64_t index = indexOfDeviceWithUUID(uuid);
    if (index < 0) return false;
    if (index != currentIndex_) {
        currentIndex_ = index;
        currentMediaRenderer_ = std::make_shared<ORNXMediaRenderer>(devices_[size_t(index)]);
    }
    return true;
}

void ORNXMediaControllerWrapper::unsetCurrentDevice(bool forgetSelection)
{
    std::lock_guard lock(mutex_);
    currentIndex_ = -1;
    currentMediaRenderer_.reset();
}

void ORNXMediaControllerWrapper::play(const std::shared_ptr<ORNXMediaItem>& item, bool force,
                                      const std::shared_ptr<const ORNXPlaybackOptions>& options)
{
    if (!currentMediaRenderer()) ORNXLog(this, QStringLiteral("Media renderer not found"));
}

void ORNXMediaControllerWrapper::stop() {}
void ORNXMediaControllerWrapper::togglePause() {}

void ORNXMediaControllerWrapper::seek(double seconds)
{
    if (currentDeviceIndex() >= 0)
        ORNXLog(this, QStringLiteral("Seek playback time: %1").arg(seconds, 0, 'f', 6));
}

void ORNXMediaControllerWrapper::resetRenderer() {}

int32_t ORNXMediaControllerWrapper::autoplay() const
{
    std::lock_guard lock(mutex_);
    return autoplay_;
}

void ORNXMediaControllerWrapper::setAutoplay(int32_t autoplay)
{
    std::lock_guard lock(mutex_);
    autoplay_ = autoplay;
}

std::shared_ptr<ORNXMediaPlayList> ORNXMediaControllerWrapper::currentMediaPlaylist() const
{
    std::lock_guard lock(mutex_);
    return currentMediaPlaylist_;
}

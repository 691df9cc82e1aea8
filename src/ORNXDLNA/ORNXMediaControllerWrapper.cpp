#include "ORNXDLNA/ORNXMediaControllerWrapper.h"

#include <utility>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXDLNA/ORNXMediaRenderer.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"

namespace {
// The installed registry. Never destroyed: threads may still look it up while the process exits.
orv::Guarded<std::shared_ptr<ORNXMediaControllerWrapper>>& defaultSlot()
{
    static auto* slot = new orv::Guarded<std::shared_ptr<ORNXMediaControllerWrapper>>();
    return *slot;
}
}  // namespace

std::shared_ptr<ORNXMediaControllerWrapper> ORNXMediaControllerWrapper::defaultWrapper()
{
    return defaultSlot().snapshot();
}

void ORNXMediaControllerWrapper::setDefaultWrapper(std::shared_ptr<ORNXMediaControllerWrapper> wrapper)
{
    // The old one is released outside the lock: its destructor may look the registry up.
    defaultSlot().set(wrapper);
    ORNXRendererRegistry::setDefaultRegistry(std::move(wrapper));
}

ORNXMediaControllerWrapper::ORNXMediaControllerWrapper() = default;
ORNXMediaControllerWrapper::~ORNXMediaControllerWrapper() = default;

ORNXMediaControllerWrapper::DevicePtr ORNXMediaControllerWrapper::deviceAt(const Registry& registry,
                                                                           int64_t index)
{
    if (index < 0 || index >= int64_t(registry.devices.size())) return nullptr;
    return registry.devices[size_t(index)];
}

int64_t ORNXMediaControllerWrapper::indexOf(const Registry& registry, const QString& uuid)
{
    for (size_t i = 0; i < registry.devices.size(); ++i)
        if (registry.devices[i]->matchesUUID(uuid)) return int64_t(i);
    return -1;
}

ORNXMediaControllerWrapper::DevicePtr ORNXMediaControllerWrapper::currentDevice() const
{
    return registry_.read([](const Registry& r) { return deviceAt(r, r.currentIndex); });
}

int64_t ORNXMediaControllerWrapper::currentDeviceIndex() const
{
    return registry_.get(&Registry::currentIndex);
}

std::shared_ptr<ORNXMediaRenderer> ORNXMediaControllerWrapper::currentMediaRenderer() const
{
    const auto [device, renderer] = registry_.read(
        [](const Registry& r) { return std::pair(deviceAt(r, r.currentIndex), r.currentMediaRenderer); });
    if (!device) return nullptr;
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

std::shared_ptr<ORNXRendererController> ORNXMediaControllerWrapper::currentRendererController() const
{
    return currentMediaRenderer();
}

ORNXMediaControllerWrapper::DevicePtr ORNXMediaControllerWrapper::rendererDeviceWithHost(
    const QString& host) const
{
    return registry_.read([&](const Registry& r) -> DevicePtr {
        // The last registered device of that host wins, as a later registration replaces the entry.
        for (auto it = r.devices.rbegin(); it != r.devices.rend(); ++it)
            if ((*it)->host() == host) return *it;
        return nullptr;
    });
}

int64_t ORNXMediaControllerWrapper::indexOfDeviceWithUUID(const QString& uuid) const
{
    return registry_.read([&](const Registry& r) { return indexOf(r, uuid); });
}

std::vector<ORNXMediaControllerWrapper::DevicePtr> ORNXMediaControllerWrapper::rendererDevices() const
{
    return registry_.get(&Registry::devices);
}

int64_t ORNXMediaControllerWrapper::deviceCount() const
{
    return registry_.read([](const Registry& r) { return int64_t(r.devices.size()); });
}

ORNXMediaControllerWrapper::DevicePtr ORNXMediaControllerWrapper::deviceAtIndex(int64_t index) const
{
    return registry_.read([&](const Registry& r) { return deviceAt(r, index); });
}

void ORNXMediaControllerWrapper::addMediaRenderer(const DevicePtr& device)
{
    if (!device) return;
    const auto uuid = device->uuid();
    registry_.with([&](Registry& r) {
        const int64_t index = uuid ? indexOf(r, *uuid) : -1;
        if (index >= 0)
            r.devices[size_t(index)] = device;
        else
            r.devices.push_back(device);
    });
    emit devicesListChanged();
}

void ORNXMediaControllerWrapper::removeDeviceWithUUID(const QString& uuid)
{
    std::shared_ptr<ORNXMediaRenderer> released;  // destroyed after the lock
    const bool removed = registry_.with([&](Registry& r) {
        const int64_t index = indexOf(r, uuid);
        if (index < 0) return false;
        r.devices.erase(r.devices.begin() + index);
        if (r.currentIndex == index) {
            r.currentIndex = -1;
            released = std::move(r.currentMediaRenderer);
        } else if (r.currentIndex > index) {
            --r.currentIndex;  // the current device moved up one place
        }
        return true;
    });
    if (removed) emit devicesListChanged();
}

void ORNXMediaControllerWrapper::recheckUnsupportedDevices()
{
    const std::vector<DevicePtr> parked =
        registry_.with([](Registry& r) { return std::exchange(r.unsupportedDevices, {}); });
    for (const auto& device : parked) addMediaRenderer(device);  // may park the device again
}

bool ORNXMediaControllerWrapper::setCurrentDeviceWithUUID(const QString& uuid, bool silentInit)
{
    std::shared_ptr<ORNXMediaRenderer> released;  // destroyed after the lock
    return registry_.with([&](Registry& r) {
        const int64_t index = indexOf(r, uuid);
        if (index < 0) return false;
        if (index != r.currentIndex) {
            r.currentIndex = index;
            // The new controller only holds its device: made here, so the selection is one step.
            released = std::exchange(r.currentMediaRenderer,
                                     std::make_shared<ORNXMediaRenderer>(r.devices[size_t(index)]));
        }
        return true;
    });
}

void ORNXMediaControllerWrapper::unsetCurrentDevice(bool forgetSelection)
{
    std::shared_ptr<ORNXMediaRenderer> released;  // destroyed after the lock
    registry_.with([&](Registry& r) {
        r.currentIndex = -1;
        released = std::move(r.currentMediaRenderer);
    });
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
    return registry_.get(&Registry::autoplay);
}

void ORNXMediaControllerWrapper::setAutoplay(int32_t autoplay)
{
    registry_.with([&](Registry& r) { r.autoplay = autoplay; });
}

std::shared_ptr<ORNXMediaPlayList> ORNXMediaControllerWrapper::currentMediaPlaylist() const
{
    return registry_.get(&Registry::currentMediaPlaylist);
}

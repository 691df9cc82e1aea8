#include "dlna/ORNXMediaControllerWrapper.h"

#include <algorithm>
#include <utility>

#include "ORNXCommon/FeatureProtocol.h"
#include "ORNXCommon/ORNXCommon.h"
#include "ORNXCommon/ORNXLocale.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXLogRemoteEvent.h"
#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXCommon/ORNXNotifications.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "ORNXCommon/OrvantideDelegate.h"
#include "ORNXModel/ORNXMediaFiltering.h"
#include "ORNXModel/ORNXPlayerCapabilitiesCache.h"
#include "ORNXModel/renderers/ORNXRendererCapabilitiesManager.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererDeviceDescription.h"
#include "ORNXModel/renderers/ORNXRendererKind.h"
#include "ORNXModel/renderers/ORNXRendererWorkarounds.h"
#include "dlna/ORNXDeviceFinders.h"
#include "dlna/ORNXMediaController.h"
#include "dlna/ORNXMediaRenderer.h"
#include "dlna/ORNXNativePlayback.h"
#include "dlna/ORNXReceiverAppFinders.h"
#include "dlna/ORNXUPnPServiceWrapper.h"
#include "platform/Check.h"
#include "platform/Installed.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "platform/Settings.h"

namespace {
// The installed registry.
using DefaultSlot = orv::Installed<std::shared_ptr<ORNXMediaControllerWrapper>>;

// The Sony notice is shown once per process.
std::atomic<bool> sonyNoticeShown{false};

QString textOf(const std::optional<QString>& text)
{
    return text.value_or(QString());
}

// Kinds that are neither remembered for the next start nor driven over UPnP.
bool isNonUPnPKind(int32_t kind)
{
    return kind == ORNXRendererKindCast || kind == ORNXRendererKindRoku ||
           kind == ORNXRendererKindNativeApp || kind == 6 || kind == ORNXRendererKindRelay;
}

QString lastSelectedKey()
{
    return QLatin1String(ORNXMediaControllerWrapper::kLastSelectedDeviceKey);
}
}  // namespace

std::shared_ptr<ORNXMediaControllerWrapper> ORNXMediaControllerWrapper::defaultWrapper()
{
    return DefaultSlot::get();
}

void ORNXMediaControllerWrapper::setDefaultWrapper(std::shared_ptr<ORNXMediaControllerWrapper> wrapper)
{
    // The old one is released outside the lock: its destructor may look the registry up.
    DefaultSlot::set(wrapper);
    ORNXRendererRegistry::setDefaultRegistry(std::move(wrapper));
}

ORNXMediaControllerWrapper::ORNXMediaControllerWrapper() : ORNXMediaControllerWrapper(nullptr, nullptr) {}

ORNXMediaControllerWrapper::ORNXMediaControllerWrapper(ORNXMediaController* mediaController,
                                                       ORNXUPnPServiceWrapper* discovery)
    : mediaController_(mediaController), discovery_(discovery)
{
    const QVariant stored = orv::Settings::standard().value(lastSelectedKey());
    if (stored.isValid() && !stored.toString().isEmpty())
        registry_.put(&Registry::lastSelectedDeviceUUID, std::optional<QString>(stored.toString()));
    if (mediaController_) {
        // Posted on the network thread; handled there, as the address monitor's other observers do.
        ORNXNotifications::RegisterObserver(this, ORNXNetworkingWiFiIPAddressChangedNotification,
                                            [this](const orv::Notification&) { didReceiveAddressChange(); });
        addressObserverRegistered_ = true;
    }
}

ORNXMediaControllerWrapper::~ORNXMediaControllerWrapper()
{
    if (addressObserverRegistered_) ORNXNotifications::UnregisterObserver(this);
}

// ---- Look-ups ---------------------------------------------------------------------------------

ORNXMediaControllerWrapper::DevicePtr ORNXMediaControllerWrapper::deviceAt(const Registry& registry,
                                                                           int64_t index)
{
    return registry.devicesList.deviceAtIndex(index);
}

int64_t ORNXMediaControllerWrapper::indexOf(const Registry& registry, const QString& uuid)
{
    return registry.devicesList.indexOfDeviceWithUUID(uuid);
}

std::vector<std::shared_ptr<ORNXMediaRenderer>> ORNXMediaControllerWrapper::renderersWithUUID(
    const QString& uuid) const
{
    return registry_.read([&](const Registry& r) {
        std::vector<std::shared_ptr<ORNXMediaRenderer>> found;
        for (const auto& renderer : r.mediaRenderersList)
            if (renderer->uuid() == uuid) found.push_back(renderer);
        return found;
    });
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
                          .arg(textOf(device->friendlyName()), textOf(controlled->friendlyName())));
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
        const auto it = r.renderersByHosts.find(host);
        return it == r.renderersByHosts.end() ? nullptr : it->second;
    });
}

int64_t ORNXMediaControllerWrapper::indexOfDeviceWithUUID(const QString& uuid) const
{
    return registry_.read([&](const Registry& r) { return indexOf(r, uuid); });
}

int64_t ORNXMediaControllerWrapper::getDeviceIndexWithFriendlyName(const QString& friendlyName,
                                                                   const QString& host) const
{
    return registry_.read([&](const Registry& r) {
        const auto& list = r.devicesList.internalList();
        for (size_t i = 0; i < list.size(); ++i)
            if (textOf(list[i]->friendlyName()) == friendlyName && textOf(list[i]->host()) == host)
                return int64_t(i);
        return int64_t(-1);
    });
}

std::vector<ORNXMediaControllerWrapper::DevicePtr> ORNXMediaControllerWrapper::rendererDevices() const
{
    return registry_.read([](const Registry& r) { return r.devicesList.internalList(); });
}

int64_t ORNXMediaControllerWrapper::deviceCount() const
{
    return registry_.read([](const Registry& r) { return int64_t(r.devicesList.count()); });
}

ORNXMediaControllerWrapper::DevicePtr ORNXMediaControllerWrapper::deviceAtIndex(int64_t index) const
{
    return registry_.read([&](const Registry& r) { return deviceAt(r, index); });
}

std::vector<ORNXMediaControllerWrapper::DevicePtr> ORNXMediaControllerWrapper::unsupportedDevices() const
{
    return registry_.get(&Registry::unsupportedDevices);
}

bool ORNXMediaControllerWrapper::initialDeviceSearching() const
{
    return registry_.get(&Registry::initialDeviceSearching);
}

std::optional<QString> ORNXMediaControllerWrapper::lastSelectedDeviceUUID() const
{
    return registry_.get(&Registry::lastSelectedDeviceUUID);
}

std::vector<std::shared_ptr<ORNXMediaRenderer>> ORNXMediaControllerWrapper::mediaRenderers() const
{
    return registry_.get(&Registry::mediaRenderersList);
}

std::vector<std::shared_ptr<ORNXMediaRenderer>> ORNXMediaControllerWrapper::deadMediaRenderers() const
{
    return registry_.read([](const Registry& r) {
        return std::vector<std::shared_ptr<ORNXMediaRenderer>>(r.deadMediaRenderers.begin(),
                                                               r.deadMediaRenderers.end());
    });
}

// ---- Registration -----------------------------------------------------------------------------

void ORNXMediaControllerWrapper::addMediaRenderer(const DevicePtr& offered)
{
    ORNX_DCHECK_ON_MAIN();
    if (!offered) {
        ORNXLog(this, QStringLiteral("trying to add a 'nil' media renderer. I will ignore"));
        return;
    }
    DevicePtr device = offered;
    auto& capabilities = ORNXRendererCapabilitiesManager::defaultManager();
    if (!ORNXCommon::EnvironmentVariableEnabled(kShowAllDevicesSwitch)) {
        const auto features = ORNXSDKFacade::hostFeatures();
        if (const auto receiverApps = ORNXReceiverAppFinders::installed(); features && receiverApps) {
            if (features->SAMSUNGNATIVE_SUPPORT())
                device = receiverApps->FindSamsungNativePlayerOnDevice(device);
            if (device && features->LGNATIVE_SUPPORT())
                device = receiverApps->FindLGNativePlayerOnDevice(device);
            if (!device) return;
        }
        const auto finders = ORNXDeviceFinders::installed();
        if (features && features->FIRETV_SUPPORT() && finders) {
            device = finders->FindNativePlayerOnDevice(device);
            if (!device) return;  // the Fire TV finder took the renderer over
        }
        if (features && features->RUD_SUPPORT() && features->ROKU_SUPPORT() && finders &&
            textOf(device->manufacturer()).toLower().contains(QLatin1String("roku")))
            finders->addRokuDevice(device);
        ORNXLog(this, QStringLiteral("Trying to add device %1 with alias %2")
                          .arg(device->description(), textOf(device->alias())));
        if (!capabilities.isMediaRendererSupported(device.get())) {
            ORNXLogRemoteEvent(
                this,
                QStringLiteral("Ignoring unsupported Media Renderer (friendly name = %1, model name = "
                               "%2, model number = %3, manufacturer = %4, model URL = %5)")
                    .arg(textOf(device->friendlyName()), textOf(device->modelName()),
                         textOf(device->modelNumber()), textOf(device->manufacturer()),
                         textOf(device->modelURL())),
                false, QStringLiteral("UNSUPPORTED_DEVICE"));
            registry_.with([&](Registry& r) {
                for (const auto& parked : r.unsupportedDevices)
                    if (parked == device) return;
                r.unsupportedDevices.push_back(device);
            });
            return;
        }
    }

    const QString uuid = textOf(device->uuid());
    const QString host = textOf(device->host());
    struct Noted {
        QString friendlyName, host;
        bool wasCurrent = false;
        int64_t newIndex = -1, currentIndex = -1;
    } noted;
    registry_.with([&](Registry& r) {
        const DevicePtr current = deviceAt(r, r.currentIndex);
        noted.friendlyName = current ? textOf(current->friendlyName()) : QString();
        noted.host = current ? textOf(current->host()) : QString();
        noted.wasCurrent = current && current->matchesUUID(uuid);
        r.devicesList.removeDeviceWithUUID(uuid);
        noted.newIndex = r.devicesList.addDevice(device);
        noted.currentIndex = r.currentIndex;
        std::erase(r.unsupportedDevices, device);
        // A relay player's host is its peer's word: it serves that player's own requests only,
        // never the lookups by address that decide who may read the local streams.
        if (!host.isEmpty() && device->mrType() != ORNXRendererKindRelay) r.renderersByHosts[host] = device;
    });
    if (noted.wasCurrent) {
        // The same device registered again: its new object is the current one.
        registry_.with([&](Registry& r) { r.currentIndex = -1; });
        selectIndex(noted.newIndex, false);
    }
    ORNXLog(this, QStringLiteral("newDeviceIndex for device %1 is %2 & the current device index is %3 "
                                 "curDeviceFriendlyName is %4 curDeviceHost %5")
                      .arg(device->description(), QString::number(noted.newIndex),
                           QString::number(noted.currentIndex), noted.friendlyName, noted.host));
    if (!isNonUPnPKind(device->mrType()) && discovery_)
        discovery_->rememberUPnPDeviceWithUUID(device->uuid(), device->location(), device->modelName(),
                                               device->friendlyName());
    registry_.put(&Registry::initialDeviceSearching, false);
    ORNXLog(this, QStringLiteral("Media Renderer device added: \"%1\" with location: \"%2\"")
                      .arg(textOf(device->friendlyName()), host));

    // The current device keeps its place by name and host wherever the list moved it.
    const int64_t following = noted.friendlyName.isEmpty() && noted.host.isEmpty() && !noted.wasCurrent
                                  ? -1
                                  : getDeviceIndexWithFriendlyName(noted.friendlyName, noted.host);
    if (!noted.wasCurrent) registry_.with([&](Registry& r) { r.currentIndex = following; });
    emit devicesListChanged();

    if (currentDeviceIndex() == -1) {
        const auto remembered = lastSelectedDeviceUUID();
        if (remembered && *remembered == uuid) {
            if (selectIndex(indexOfDeviceWithUUID(uuid), false)) {
                if (auto renderer = currentMediaRenderer()) renderer->setPlaylist(currentMediaPlaylist());
            }
        } else if (capabilities.isMediaRendererSupportLimited()) {
            selectIndex(indexOfDeviceWithUUID(uuid), false);
        }
    }
    auto& cache = ORNXPlayerCapabilitiesCache::sharedPlayerCapabilitiesCache();
    device->setSupportedCodecs(cache.codecsForPlayerDevice(device));
    device->setSupportedContainers(cache.containersForPlayerDevice(device));
    device->setSupportedProtocols(cache.protocolsForPlayerDevice(device));
    if (device->mrType() == ORNXRendererKindDLNA)
        ORNXMediaFiltering::sharedORNXMediaFiltering().registerPlayerDevice(device);
    ORNXNotifications::Post(ORNX_RENDERER_DEVICES_CHANGED);
}

void ORNXMediaControllerWrapper::rendererAnsweredUserAction(const QString& uuid)
{
    if (discovery_) discovery_->markUPnPDeviceUsed(uuid);
}

void ORNXMediaControllerWrapper::removeDeviceWithUUID(const QString& uuid)
{
    ORNX_DCHECK_ON_MAIN();
    if (const auto features = ORNXSDKFacade::hostFeatures(); features && features->SAMSUNGNATIVE_SUPPORT())
        if (const auto receiverApps = ORNXReceiverAppFinders::installed())
            receiverApps->samsungRendererRemoved(uuid);
    const DevicePtr device = deviceAtIndex(indexOfDeviceWithUUID(uuid));
    if (!device) return;
    // The current device leaving while its controller still works on it takes the user's session
    // away; a controller already finishing (a reload, a deselection) has nothing left to lose.
    const auto current = registry_.get(&Registry::currentMediaRenderer);
    const bool sessionLost = current && current->uuid() == uuid && !current->isFinishing();
    for (const auto& renderer : renderersWithUUID(uuid))
        if (!renderer->isFinishing()) renderer->finish();
    ORNXMediaFiltering::sharedORNXMediaFiltering().unregisterPlayerDevice(device);

    struct Noted {
        QString friendlyName, host;
        bool wasCurrent = false;
        bool wasBefore = false;
    } noted;
    registry_.with([&](Registry& r) {
        const DevicePtr current = deviceAt(r, r.currentIndex);
        noted.friendlyName = current ? textOf(current->friendlyName()) : QString();
        noted.host = current ? textOf(current->host()) : QString();
        const int64_t index = r.devicesList.removeDeviceWithUUID(uuid);
        noted.wasCurrent = index == r.currentIndex;
        noted.wasBefore = index >= 0 && index < r.currentIndex;
        const QString host = textOf(device->host());
        auto it = r.renderersByHosts.find(host);
        if (it != r.renderersByHosts.end() && it->second == device) r.renderersByHosts.erase(it);
    });
    emit devicesListChanged();
    if (noted.wasCurrent) {
        ORNXLog(this,
                QStringLiteral("Media Renderer (current) device removed: %1").arg(device->description()));
        deselect();
        if (sessionLost) showDeviceNoLongerAvailableAlert(device);
    } else {
        ORNXLog(this, QStringLiteral("Media Renderer device removed: %1").arg(device->description()));
        if (noted.wasBefore) {
            registry_.with([&](Registry& r) { --r.currentIndex; });
            const DevicePtr now = currentDevice();
            if (!now || textOf(now->friendlyName()) != noted.friendlyName) {
                const int64_t found = getDeviceIndexWithFriendlyName(noted.friendlyName, noted.host);
                registry_.put(&Registry::currentIndex, found);
            }
            const DevicePtr current = currentDevice();
            ORNXLog(this, QStringLiteral("current device index decremanted to %1 current device is %2")
                              .arg(currentDeviceIndex())
                              .arg(current ? textOf(current->friendlyName()) : QStringLiteral("nil")));
        }
    }
    ORNXNotifications::Post(ORNX_RENDERER_DEVICES_CHANGED);

    // The first other device on the same address.
    const QString host = textOf(device->host());
    DevicePtr neighbour;
    if (!host.isEmpty()) {
        for (const auto& other : rendererDevices())
            if (textOf(other->host()) == host) {
                neighbour = other;
                break;
            }
    }
    const QString alias = textOf(device->alias());
    if (neighbour) {
        if (alias == QLatin1String("SonyTV")) {
            // A Sony television answers on one address for its renderer and its Cast receiver.
            removeDeviceWithUUID(textOf(neighbour->uuid()));
        } else if (!alias.contains(QLatin1String("FireTV")) && neighbour->matchesUUID(uuid)) {
            removeDeviceWithUUID(uuid);
        }
    }
    const auto features = ORNXSDKFacade::hostFeatures();
    const auto finders = ORNXDeviceFinders::installed();
    if (features && features->FIRETV_SUPPORT() && finders) finders->removeDeviceWithDLNAUUID(uuid);
}

void ORNXMediaControllerWrapper::recheckUnsupportedDevices()
{
    const std::vector<DevicePtr> parked = registry_.get(&Registry::unsupportedDevices);
    // A device now supported leaves the park; one still unsupported stays (it is not parked twice).
    for (const auto& device : parked) addMediaRenderer(device);
}

void ORNXMediaControllerWrapper::removeDeviceFromPlt(const DevicePtr& device)
{
    if (!device || !device->uuid() || !mediaController_) return;
    mediaController_->ForgetDeviceWithUUID(*device->uuid());
}

void ORNXMediaControllerWrapper::sendDeviceDescription(
    const std::shared_ptr<ORNXRendererDeviceDescription>& description)
{
    ORNXLog(this, QStringLiteral("sendDeviceDescription: %1")
                      .arg(description ? textOf(description->friendlyName()) : QString()));
}

void ORNXMediaControllerWrapper::removeMediaRendererWithUUID(const QString& uuid)
{
    std::shared_ptr<ORNXMediaRenderer> finishing;
    for (const auto& renderer : renderersWithUUID(uuid))
        if (renderer->isFinishing()) {
            finishing = renderer;
            break;
        }
    const bool moved = finishing && registry_.with([&](Registry& r) {
        const auto it = std::find(r.mediaRenderersList.begin(), r.mediaRenderersList.end(), finishing);
        if (it == r.mediaRenderersList.end()) return false;
        r.deadMediaRenderers.push_back(*it);
        r.mediaRenderersList.erase(it);
        while (r.deadMediaRenderers.size() > kMaxDeadMediaRenderers) r.deadMediaRenderers.pop_front();
        return true;
    });
    if (moved)
        ORNXLog(this, QStringLiteral("Media Renderer moved to dead renderers: %1").arg(uuid));
    else
        ORNXLog(this, QStringLiteral("Media Renderer NOT moved (not found): %1").arg(uuid));
}

// ---- Selection --------------------------------------------------------------------------------

bool ORNXMediaControllerWrapper::setCurrentDeviceIndex(int64_t index)
{
    return selectIndex(index, false);
}

bool ORNXMediaControllerWrapper::setCurrentDeviceWithUUID(const QString& uuid, bool silentInit)
{
    const int64_t index = indexOfDeviceWithUUID(uuid);
    if (index < 0) {
        showDeviceNoLongerAvailableAlert(nullptr);
        return false;
    }
    const bool selected = selectIndex(index, silentInit);
    // The user's choice is remembered for the next start, whatever kind of device it is.
    if (selected) setLastSelectedDeviceUUID(uuid);
    return selected;
}

bool ORNXMediaControllerWrapper::setCurrentDevice(const DevicePtr& device, bool silentInit)
{
    return device && device->uuid() && setCurrentDeviceWithUUID(*device->uuid(), silentInit);
}

bool ORNXMediaControllerWrapper::selectIndex(int64_t index, bool silent)
{
    ORNX_DCHECK_ON_MAIN();
    const auto [current, count] = registry_.read(
        [](const Registry& r) { return std::pair(r.currentIndex, int64_t(r.devicesList.count())); });
    if (index == current) return true;
    if (index == -1) {
        deselect();
        return true;
    }
    if (index < 0 || index >= count) return true;

    const DevicePtr device = deviceAtIndex(index);
    ORNXLog(this, QStringLiteral("Selecting Media Renderer"));
    device->setHasReceivedServicesData(false);
    if (const auto old = registry_.get(&Registry::currentMediaRenderer))
        ORNXLog(this, QStringLiteral("Media Renderer deselected: %1")
                          .arg(textOf(old->rendererDevice()->friendlyName())));

    const QString uuid = textOf(device->uuid());
    std::shared_ptr<ORNXMediaRenderer> renderer;
    for (const auto& candidate : renderersWithUUID(uuid))
        if (!candidate->isFinishing()) renderer = candidate;  // the last one
    if (!renderer) {
        const int32_t kind = device->mrType();
        const bool upnp = !isNonUPnPKind(kind) && textOf(device->alias()) != QLatin1String("FireTVOON");
        std::shared_ptr<ORNXUPnPDeviceData> record;
        if (upnp && mediaController_) {
            record = mediaController_->FindDeviceDataForUUID(uuid);
            if (!record) {
                // The library forgot the renderer: it is gone for us too.
                ORNXMediaFiltering::sharedORNXMediaFiltering().unregisterPlayerDevice(device);
                registry_.with([&](Registry& r) {
                    r.devicesList.removeDeviceWithUUID(uuid);
                    auto it = r.renderersByHosts.find(textOf(device->host()));
                    if (it != r.renderersByHosts.end() && it->second == device) r.renderersByHosts.erase(it);
                });
                emit devicesListChanged();
                showDeviceNoLongerAvailableAlert(device);
                return false;
            }
        }
        renderer = std::make_shared<ORNXMediaRenderer>(device, upnp ? mediaController_ : nullptr, record);
        registry_.with([&](Registry& r) { r.mediaRenderersList.push_back(renderer); });
    }
    registry_.with([&](Registry& r) {
        r.currentMediaRenderer = renderer;
        r.currentIndex = index;
    });
    renderer->initRenderer(silent);
    ORNXLog(this, QStringLiteral("Media Renderer selected: %1 with index %2")
                      .arg(device->description(), QString::number(index)));
    ORNXNotifications::Post(ORNX_DEVICE_CHANGED);
    ORNXLog(this, QStringLiteral("Media Renderer device selected: %1").arg(device->description()));

    const auto workarounds =
        ORNXRendererCapabilitiesManager::defaultManager().getWorkaroundsForDevice(device.get());
    if (workarounds && workarounds->isWorkaroundEnabled(ORNXWorkaroundName::LimitedSonyTV) &&
        !sonyNoticeShown.exchange(true)) {
        showAlert(
            ORNXLocale::GetString(QStringLiteral("Sony TV")),
            ORNXLocale::GetString(QStringLiteral(
                "You have selected a Sony TV as your TV Playout Device. Please be aware that because of "
                "restriction in the Sony TV software, this TV is not capable of playing any video other than "
                "MPEG2 files. Images and Audio will work fine.")));
    }
    return true;
}

void ORNXMediaControllerWrapper::deselect()
{
    const auto renderer = registry_.with([](Registry& r) {
        r.currentIndex = -1;
        return std::exchange(r.currentMediaRenderer, nullptr);
    });
    if (renderer) {
        ORNXLog(this, QStringLiteral("Media Renderer deselected: %1")
                          .arg(textOf(renderer->rendererDevice()->friendlyName())));
        if (!renderer->isFinishing()) renderer->finish();
    }
    ORNXNotifications::Post(ORNX_DEVICE_CHANGED);
    ORNXLog(this, QStringLiteral("Current Media Renderer device unset._currentDeviceIndex is %1").arg(-1));
}

void ORNXMediaControllerWrapper::unsetCurrentDevice(bool forgetSelection)
{
    ORNX_DCHECK_ON_MAIN();
    deselect();
    setLastSelectedDeviceUUID(std::nullopt);
}

void ORNXMediaControllerWrapper::setLastSelectedDeviceUUID(const std::optional<QString>& uuid)
{
    if (!registry_.assign(&Registry::lastSelectedDeviceUUID, uuid)) return;
    if (uuid)
        orv::Settings::standard().setValue(lastSelectedKey(), *uuid);
    else
        orv::Settings::standard().remove(lastSelectedKey());
}

void ORNXMediaControllerWrapper::showAlert(const QString& title, const QString& message) const
{
    const auto delegate = ORNXSDKFacade::hostDelegate();
    if (!delegate) return;
    if (delegate->showSDKAlertForType(1).value_or(false)) return;
    delegate->alertFromSDK(title, message, 1);
}

void ORNXMediaControllerWrapper::showDeviceNoLongerAvailableAlert(const DevicePtr& device)
{
    const QString title =
        device ? ORNXLocale::GetString(QStringLiteral("%@ is no longer available"))
                     .replace(QLatin1String("%@"), textOf(device->friendlyName()))
               : ORNXLocale::GetString(QStringLiteral("Selected Media Renderer is no longer available."));
    showAlert(title, QString());
}

// ---- Playback ---------------------------------------------------------------------------------

void ORNXMediaControllerWrapper::play(const std::shared_ptr<ORNXMediaItem>& item, bool force,
                                      const std::shared_ptr<const ORNXPlaybackOptions>& options)
{
    if (!canPlay()) return;
    if (const auto renderer = currentMediaRenderer())
        renderer->addPlaybackTask(item, force ? 4 : 1, options);
    else
        ORNXLog(this, QStringLiteral("Media renderer not found"));
}

void ORNXMediaControllerWrapper::stop()
{
    if (const auto renderer = currentMediaRenderer()) renderer->stopRenderer();
}

void ORNXMediaControllerWrapper::togglePause()
{
    if (const auto renderer = currentMediaRenderer()) renderer->addPauseTask();
}

void ORNXMediaControllerWrapper::seek(double seconds)
{
    if (!canPlay()) return;
    ORNXLog(this, QStringLiteral("Seek playback time: %1").arg(seconds, 0, 'f', 6));
    if (const auto renderer = currentMediaRenderer()) renderer->addSeekTask(seconds);
}

void ORNXMediaControllerWrapper::resetRenderer()
{
    if (const auto renderer = currentMediaRenderer()) renderer->resetRenderer();
}

int32_t ORNXMediaControllerWrapper::autoplay() const
{
    return registry_.get(&Registry::autoplay);
}

void ORNXMediaControllerWrapper::setAutoplay(int32_t autoplay)
{
    registry_.put(&Registry::autoplay, autoplay);
}

std::shared_ptr<ORNXMediaPlayList> ORNXMediaControllerWrapper::currentMediaPlaylist() const
{
    return registry_.get(&Registry::currentMediaPlaylist);
}

void ORNXMediaControllerWrapper::setCurrentMediaPlaylist(const std::shared_ptr<ORNXMediaPlayList>& playlist)
{
    registry_.put(&Registry::currentMediaPlaylist, playlist);
}

void ORNXMediaControllerWrapper::setLastRequestedURI(const QString& uri)
{
    registry_.put(&Registry::lastRequestedURI, uri);
}

void ORNXMediaControllerWrapper::setLastRequestedMediaItem(const std::shared_ptr<ORNXMediaItem>& item)
{
    registry_.put(&Registry::lastRequestedMediaItem, item);
}

QString ORNXMediaControllerWrapper::lastRequestedURI() const
{
    return registry_.get(&Registry::lastRequestedURI);
}

std::shared_ptr<ORNXMediaItem> ORNXMediaControllerWrapper::lastRequestedMediaItem() const
{
    return registry_.get(&Registry::lastRequestedMediaItem);
}

// ---- Background mode --------------------------------------------------------------------------

void ORNXMediaControllerWrapper::haltPlaybackInBackgroundMode()
{
    ORNXLog(this, QStringLiteral("Halting playback in background mode"));
    for (const auto& renderer : mediaRenderers()) {
        const auto playlist = renderer->playlist();
        const QString uuid = renderer->uuid();
        registry_.with([&](Registry& r) { r.storedPlaylists[uuid] = playlist; });
        ORNXLog(this, QStringLiteral("Stored playlist %1 for ORNXMediaRenderer %2 (%3)")
                          .arg(quintptr(playlist.get()), 0, 16)
                          .arg(textOf(renderer->rendererDevice()->friendlyName()), uuid));
        renderer->haltPlayback();
    }
}

void ORNXMediaControllerWrapper::restoreHaltedPlayback()
{
    const auto current = registry_.get(&Registry::currentMediaRenderer);
    if (!current) return;
    const QString uuid = current->uuid();
    const auto playlist = registry_.with([&](Registry& r) -> std::shared_ptr<ORNXMediaPlayList> {
        auto it = r.storedPlaylists.find(uuid);
        if (it == r.storedPlaylists.end()) return nullptr;
        auto found = it->second;
        r.storedPlaylists.erase(it);
        return found;
    });
    if (!playlist) return;
    ORNXNotifications::Post(ORNX_SET_RENDERER_PLAYLIST, std::static_pointer_cast<void>(playlist), true);
    ORNXLog(this, QStringLiteral("Removed playlist for ORNXMediaRenderer %1 (%2)")
                      .arg(textOf(current->rendererDevice()->friendlyName()), uuid));
}

std::shared_ptr<ORNXMediaPlayList> ORNXMediaControllerWrapper::storedPlaylistForMediaRenderer(
    const std::shared_ptr<ORNXMediaRenderer>& renderer) const
{
    if (!renderer) return nullptr;
    return registry_.read([&](const Registry& r) -> std::shared_ptr<ORNXMediaPlayList> {
        auto it = r.storedPlaylists.find(renderer->uuid());
        return it == r.storedPlaylists.end() ? nullptr : it->second;
    });
}

void ORNXMediaControllerWrapper::clearPlaybackInfoForRenderer(
    const std::shared_ptr<ORNXMediaRenderer>& renderer)
{
    if (!renderer) return;
    registry_.with([&](Registry& r) { r.storedPlaylists.erase(renderer->uuid()); });
}

// ---- Reload and time-outs ---------------------------------------------------------------------

void ORNXMediaControllerWrapper::didReceiveAddressChange()
{
    const auto features = ORNXSDKFacade::hostFeatures();
    const auto finders = ORNXDeviceFinders::installed();
    if (features && features->ROKU_SUPPORT() && finders) finders->resetRokuDeviceList();
    removePlatinumRendererDevicesAndReload(true);
}

void ORNXMediaControllerWrapper::removePlatinumRendererDevicesAndReload(bool reload, bool synchronized)
{
    if (const auto features = ORNXSDKFacade::hostFeatures()) {
        if (const auto receiverApps = ORNXReceiverAppFinders::installed()) {
            if (features->SAMSUNGNATIVE_SUPPORT()) receiverApps->resetSamsungDeviceList();
            if (features->LGNATIVE_SUPPORT()) receiverApps->resetLGDeviceList();
        }
        if (features->RUD_SUPPORT())
            if (const auto reload = ORNXNativePlayback::installed(ORNXNativePlayback::Family::Relay).reload)
                reload();
    }
    registry_.put(&Registry::initialDeviceSearching, true);
    if (const auto renderer = registry_.get(&Registry::currentMediaRenderer)) renderer->finish();
    if (!mediaController_) return;
    ORNXMediaController* bridge = mediaController_;
    ORNXUPnPServiceWrapper* discovery = discovery_;
    auto work = [bridge, discovery, reload] {
        bridge->ForgetAllMediaRendererDevices();
        if (reload && discovery) discovery->searchForRenderers();
    };
    if (synchronized)
        bridge->removalQueue().sync(work);
    else
        bridge->removalQueue().async(work);
}

void ORNXMediaControllerWrapper::handleActionResponseTimeout(
    const std::shared_ptr<ORNXUPnPDeviceData>& deviceData)
{
    ORNXLog(this, QStringLiteral("handleActionResponseTimeout"));
    orv::MainThread::post([this] {
        showAlert(
            ORNXLocale::GetString(QStringLiteral("Error occurred")),
            ORNXLocale::GetString(QStringLiteral("We didn't get a response from your play-out device. Please "
                                                 "check your network connection and try again.")));
    });
    if (!deviceData || !mediaController_) return;
    mediaController_->ForgetDevice(deviceData);
    if (discovery_)
        discovery_->inspectDeviceFromPortScannerWithUUID(deviceData->uuid, deviceData->location.toString());
}

#include "tvclients/lg/LGTVWSFinder.h"

#include <algorithm>
#include <mutex>

#include "ORNXCommon/FeatureProtocol.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererRegistry.h"
#include "platform/Check.h"
#include "platform/Guarded.h"
#include "platform/MainThread.h"
#include "tvclients/RendererRegistration.h"
#include "tvclients/lg/LGTVFinderDevice.h"
#include "tvclients/receiverapp/NativeAppSupportList.h"
#include "tvclients/receiverapp/WSServer.h"

namespace {
orv::Guarded<LGTVWSFinder::Makers>& installedMakers()
{
    static auto* makers = new orv::Guarded<LGTVWSFinder::Makers>();
    return *makers;
}

QString hostOf(const ORNXRendererDevice& device)
{
    return device.host().value_or(QString());
}

QString hostOf(const LGTVWSFinder::LGDevicePtr& device)
{
    return hostOf(*device->rendererDevice());
}

QString uuidOf(const LGTVWSFinder::LGDevicePtr& device)
{
    return device->rendererDevice()->uuid().value_or(QString());
}

// Runs `work` on the main thread: inline there, else posted (discovery reports may come on
// any thread; the registry and the selection change on the main thread only).
void onMain(std::function<void()> work)
{
    if (orv::MainThread::isMainThread())
        work();
    else
        orv::MainThread::post(std::move(work));
}
}  // namespace

void LGTVWSFinder::setMakers(Makers makers)
{
    installedMakers().set(std::move(makers));
}

std::shared_ptr<LGTVWSFinder> LGTVWSFinder::onlyInstance()
{
    static std::once_flag once;
    static std::shared_ptr<LGTVWSFinder>* finder = nullptr;
    std::call_once(once, [] {
        finder = new std::shared_ptr<LGTVWSFinder>(create(installedMakers().snapshot()));  // never freed
        orv::MainThread::post([weak = std::weak_ptr<LGTVWSFinder>(*finder)] {
            const auto f = weak.lock();
            if (!f) return;
            WSServer::sharedInstance().setLGClient(f);
            f->downloadLGNativeAppSupportFile();
        });
    });
    return *finder;
}

std::shared_ptr<LGTVWSFinder> LGTVWSFinder::create(Makers makers)
{
    return std::shared_ptr<LGTVWSFinder>(new LGTVWSFinder(std::move(makers)));
}

// ---- support list

std::optional<QVariantList> LGTVWSFinder::lgNativeAppSupportList() const
{
    return supportList_.snapshot();
}

void LGTVWSFinder::setLGNativeAppSupportList(const QVariantList& list)
{
    supportList_.set(list);
}

void LGTVWSFinder::downloadLGNativeAppSupportFile()
{
    const auto features = ORNXSDKFacade::hostFeatures();
    const bool sibling = features && features->isTESSAVIEW().value_or(false);
    const QUrl url = NativeAppSupportList::listURL(
        sibling ? kSiblingSupportListURLSetting : kSupportListURLSetting, kSupportListFile);
    NativeAppSupportList::download(url,
                                   {QStringLiteral("downloadLGNativeAppSupportFile"), QStringLiteral("LG"),
                                    QStringLiteral("supportedVersion")},
                                   [weak = weak_from_this()](const QVariantList& list) {
                                       if (const auto finder = weak.lock())
                                           finder->setLGNativeAppSupportList(list);
                                   });
}

bool LGTVWSFinder::isVersionAvailableForNativeApp(double version) const
{
    const auto list = lgNativeAppSupportList();
    if (!list) return true;
    for (const QVariant& entry : *list) {
        const double supported = entry.toDouble();  // "4.0" or 4.0
        if (supported < version + kVersionTolerance && version < supported + kVersionSpan) return true;
    }
    return false;
}

// ---- search

void LGTVWSFinder::startConnectSDKSearch()
{
    ORNX_DCHECK_ON_MAIN();
    ORNXLog(this, QStringLiteral("LGTVWSF : startConnectSDKSearch"));
    if (discoveryManager_) {
        discoveryManager_->stopDiscovery();
        discoveryManager_.reset();
    }
    if (!makers_.makeDiscovery) {
        ORNXLog(this, QStringLiteral("WARNING: LGTVWSF : no SSDP search to start"));
        return;
    }
    discoveryManager_ = makers_.makeDiscovery(weak_from_this());
    if (discoveryManager_) discoveryManager_->startDiscovery();
}

bool LGTVWSFinder::isSameTelevision(const ORNXRendererDevice& renderer, const QString& host)
{
    // One address is one television, whatever make its renderer reports: a webOS set may name
    // its renderer after its panel maker or a reseller.
    return !host.isEmpty() && hostOf(renderer) == host;
}

void LGTVWSFinder::didFindWebOSService(const LGTVFoundService& service)
{
    if (!orv::MainThread::isMainThread()) {
        orv::MainThread::post([weak = weak_from_this(), service] {
            if (const auto finder = weak.lock()) finder->didFindWebOSService(service);
        });
        return;
    }
    ORNXLog(this, QStringLiteral("LGTVWSFinder didFindWebOSService with address %1").arg(service.address));
    if (service.address.isEmpty()) return;
    bool known = false;
    std::vector<LGDevicePtr> relayed;
    devices_.with([&](auto& list) {
        for (const auto& device : list) {
            if (hostOf(device) != service.address) continue;
            if (device->isFromRelay())
                relayed.push_back(device);
            else
                known = true;
        }
        if (known) return;
        std::erase_if(list, [&](const auto& d) {
            return std::find(relayed.begin(), relayed.end(), d) != relayed.end();
        });
    });
    if (known) {
        ORNXLog(this, QStringLiteral("Already have a matching device"));
        return;
    }
    for (const auto& device : relayed) {
        ORNXLog(this, QStringLiteral("has a matching RUD device"));
        RendererRegistration::removeDeviceWithUUID(uuidOf(device));
    }
    const LGDevicePtr device = service.makeDevice ? service.makeDevice() : nullptr;
    if (!device || !device->rendererDevice()) return;
    devices_.with([&](auto& list) { list.push_back(device); });
    ORNXLog(this, QStringLiteral("device added to LGTVWSDevices"));
    mergeWithRenderer(device);
}

void LGTVWSFinder::mergeWithRenderer(const LGDevicePtr& device)
{
    const QString host = hostOf(device);
    const auto registry = ORNXRendererRegistry::defaultRegistry();
    const auto renderer = registry ? registry->rendererDeviceWithHost(host) : nullptr;
    if (!renderer) {
        ORNXLog(this, QStringLiteral("We found the service before we found the DLNA Device"));
        return;
    }
    if (!isSameTelevision(*renderer, host)) return;
    ORNXLog(this, QStringLiteral("DLNA was discovered first"));
    device->setDLNAuuid(renderer->uuid().value_or(QString()));
    device->rendererDevice()->setIsCurrentDevice(renderer->isCurrentDevice());
    RendererRegistration::removeDeviceWithUUID(renderer->uuid().value_or(QString()));
    RendererRegistration::addMediaRenderer(device->rendererDevice());
}

void LGTVWSFinder::didLoseWebOSService(const LGTVFoundService& service)
{
    if (!orv::MainThread::isMainThread()) {
        orv::MainThread::post([weak = weak_from_this(), service] {
            if (const auto finder = weak.lock()) finder->didLoseWebOSService(service);
        });
        return;
    }
    LGDevicePtr lost;
    devices_.with([&](auto& list) {
        for (const auto& device : list)
            if (device->serviceUuid() == service.UUID) {
                lost = device;
                break;
            }
        std::erase(list, lost);
    });
    if (!lost) return;
    lost->closeSocket();
    RendererRegistration::removeDeviceWithUUID(uuidOf(lost));
}

void LGTVWSFinder::addDeviceFromRUD(const DevicePtr& relayPlayer)
{
    if (!relayPlayer) return;
    const QString host = hostOf(*relayPlayer);
    ORNXLog(this, QStringLiteral("addDeviceFromRUD address %1").arg(host));
    if (lgDeviceWithHost(host)) return;
    ORNXLog(this, QStringLiteral("RUD device found first"));
    const LGDevicePtr device = makers_.makeFromRelay ? makers_.makeFromRelay(relayPlayer) : nullptr;
    if (!device || !device->rendererDevice()) return;
    devices_.with([&](auto& list) { list.push_back(device); });
}

LGTVWSFinder::DevicePtr LGTVWSFinder::FindNativePlayerOnDevice(const DevicePtr& device)
{
    if (!device || lgDeviceFor(device)) return device;
    const QString host = hostOf(*device);
    const LGDevicePtr lg = lgDeviceWithHost(host);
    if (!lg || !isSameTelevision(*device, host)) return device;
    lg->setDLNAuuid(device->uuid().value_or(QString()));
    lg->rendererDevice()->setIsCurrentDevice(device->isCurrentDevice());
    return lg->rendererDevice();
}

LGTVWSFinder::LGDevicePtr LGTVWSFinder::lgDeviceWithHost(const QString& host) const
{
    if (host.isEmpty()) return nullptr;
    return devices_.read([&](const auto& list) {
        LGDevicePtr found;
        for (const auto& device : list)
            if (hostOf(device) == host) found = device;
        return found;
    });
}

LGTVWSFinder::LGDevicePtr LGTVWSFinder::lgDeviceFor(const DevicePtr& device) const
{
    return devices_.read([&](const auto& list) -> LGDevicePtr {
        for (const auto& lg : list)
            if (lg->rendererDevice() == device) return lg;
        return nullptr;
    });
}

void LGTVWSFinder::resetDeviceList()
{
    QStringList uuids;
    devices_.with([&](auto& list) {
        for (const auto& device : list)
            if (const QString uuid = uuidOf(device); !uuid.isEmpty()) uuids << uuid;
        list.clear();
    });
    for (const QString& uuid : uuids) RendererRegistration::removeDeviceWithUUID(uuid);
    onMain([weak = weak_from_this()] {
        if (const auto finder = weak.lock()) finder->startConnectSDKSearch();
    });
}

void LGTVWSFinder::LGTVWSDeviceRemoved(const LGDevicePtr& device)
{
    if (!device) return;
    devices_.with([&](auto& list) { std::erase(list, device); });
    if (device->isActiveLGTVWSDevice()) RendererRegistration::removeDeviceWithUUID(uuidOf(device));
}

// ---- deferred activation (main thread)

void LGTVWSFinder::initStarted(const LGDevicePtr& device)
{
    ORNX_DCHECK_ON_MAIN();
    renderingDevice_ = device;
    ORNXLog(this, QStringLiteral("initStarted"));
}

void LGTVWSFinder::activate(const LGDevicePtr& device)
{
    ORNX_DCHECK_ON_MAIN();
    ORNXLog(
        this,
        QStringLiteral("LGTVWSDeviceDidBecomeActive address %1").arg(device ? hostOf(device) : QString()));
    if (!device || device->isActiveLGTVWSDevice()) return;
    device->setIsActiveLGTVWSDevice(true);
    if (renderingDevice_ && hostOf(renderingDevice_) == hostOf(device)) {
        pendingDevice_ = device;  // registered as the receiver-app device once the DLNA playback stops
        return;
    }
    RendererRegistration::addMediaRenderer(device->rendererDevice());
}

void LGTVWSFinder::playStopped(const LGDevicePtr&)
{
    ORNX_DCHECK_ON_MAIN();
    ORNXLog(this, QStringLiteral("playStopped LGTVWSFinder"));
    renderingDevice_ = nullptr;
    if (const LGDevicePtr pending = std::exchange(pendingDevice_, nullptr)) {
        if (const auto registry = ORNXRendererRegistry::defaultRegistry())
            registry->addMediaRenderer(pending->rendererDevice());
    }
}

// ---- WSLGClient

std::shared_ptr<ORNXRendererDevice> LGTVWSFinder::deviceWithHost(const QString& host)
{
    const LGDevicePtr device = lgDeviceWithHost(host);
    return device ? device->rendererDevice() : nullptr;
}

void LGTVWSFinder::LGTVWSDeviceDidBecomeActive(const std::shared_ptr<ORNXRendererDevice>& device)
{
    if (const LGDevicePtr lg = lgDeviceFor(device)) activate(lg);
}

// ---- commands

void LGTVWSFinder::playMedia(const QUrl& url, const std::optional<QString>& contentType,
                             const DevicePtr& device)
{
    if (const LGDevicePtr lg = device ? lgDeviceWithHost(hostOf(*device)) : nullptr)
        lg->rendererDevice()->playMedia(url.toString(), contentType);
    else
        ORNXLog(this, QStringLiteral("LGTVWSF : Cannot find specified LGTVWS device"));
}

void LGTVWSFinder::pauseMediaOnDevice(const DevicePtr& device)
{
    if (const LGDevicePtr lg = device ? lgDeviceWithHost(hostOf(*device)) : nullptr)
        lg->rendererDevice()->pauseMedia();
    else
        ORNXLog(this, QStringLiteral("LGTVWSF : Cannot find specified LGTVWS device to PAUSE"));
}

void LGTVWSFinder::resumeMediaOnDevice(const DevicePtr& device)
{
    if (const LGDevicePtr lg = device ? lgDeviceWithHost(hostOf(*device)) : nullptr)
        lg->rendererDevice()->resumeMedia();
    else
        ORNXLog(this, QStringLiteral("LGTVWSF : Cannot find specified LGTVWS device to RESUME"));
}

void LGTVWSFinder::seekMedia(uint64_t positionSeconds, const DevicePtr& device)
{
    if (const LGDevicePtr lg = device ? lgDeviceWithHost(hostOf(*device)) : nullptr)
        lg->rendererDevice()->seekMedia(positionSeconds);
    else
        ORNXLog(this, QStringLiteral("LGTVWSF : Cannot find specified LGTVWS device to SEEK"));
}

void LGTVWSFinder::stopMediaOnDevice(const DevicePtr& device)
{
    if (device) device->stopMedia();  // no look-up: the device handed in gets STOP
}

void LGTVWSFinder::getPositionFromDevice(const DevicePtr& device)
{
    if (const LGDevicePtr lg = device ? lgDeviceWithHost(hostOf(*device)) : nullptr)
        lg->rendererDevice()->getPosition();
    else
        ORNXLog(this, QStringLiteral("LGTVWSF : Cannot find specified LGTVWS device to getPosition"));
}

bool LGTVWSFinder::isAppInstalledInDevice(const DevicePtr& device)
{
    if (const LGDevicePtr lg = device ? lgDeviceWithHost(hostOf(*device)) : nullptr)
        return lg->isAppInstalledInDevice(nullptr);
    ORNXLog(this,
            QStringLiteral("LGTVWSF : Cannot find specified LGTVWS device to check installation status"));
    return false;
}

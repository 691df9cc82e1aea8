#include "facade/ORNXCommandDispatch.h"

#include <algorithm>
#include <cmath>

#include "ORNXCommon/FeatureProtocol.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXModel/MediaItems/ORNXMediaItem.h"
#include "ORNXModel/MediaItems/ORNXMediaPlayList.h"
#include "ORNXModel/MediaItems/ORNXMediaType.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererKind.h"
#include "cast/ChromecastDevice.h"
#include "dlna/ORNXMediaControllerWrapper.h"
#include "dlna/ORNXMediaRenderer.h"
#include "facade/ORNXDeviceClients.h"
#include "facade/ORNXMoviePlayerObserver.h"
#include "facade/ORNXServiceControl.h"
#include "facade/OrvantidePrivate.h"
#include "facade/Orvantide_DevicesAndMedia.h"
#include "platform/Check.h"
#include "tvclients/receiverapp/WSLGMediaClient.h"
#include "tvclients/receiverapp/WSReceiverAppDevice.h"
#include "tvclients/receiverapp/WSSamsungMediaClient.h"
#include "tvclients/receiverapp/WSTVMediaDevice.h"

namespace {
constexpr const char* kLogSender = "Orvantide_DevicesAndMedia";

// Each caller keeps its own log budget.
void log(const QString& message, ORNXLogSite site = ORNXLogSite::current())
{
    ORNXLogClass(kLogSender, message, false, site);
}

QString aliasOf(const ORNXCommandDispatch::DevicePtr& device)
{
    return device ? device->alias().value_or(QString()) : QString();
}

QString nameOf(const ORNXCommandDispatch::DevicePtr& device)
{
    return device ? device->description() : QStringLiteral("no device");
}

// The feature switches of the moment; all off before the SDK start.
struct Switches {
    bool cast = false, roku = false, lg = false, samsung = false;
};
Switches switches()
{
    Switches s;
    if (const auto features = OrvantidePrivate::sharedInstance().features()) {
        s.cast = features->CHROMECAST_SUPPORT();
        s.roku = features->ROKU_SUPPORT();
        s.lg = features->LGNATIVE_SUPPORT();
        s.samsung = features->SAMSUNGNATIVE_SUPPORT();
    }
    return s;
}

std::shared_ptr<ORNXMediaControllerWrapper> registry()
{
    auto wrapper = ORNXMediaControllerWrapper::defaultWrapper();
    if (!wrapper) log(QStringLiteral("The renderer registry is not available"));
    return wrapper;
}

std::shared_ptr<WSLGMediaClient> lgClient()
{
    auto client = WSLGMediaClient::installed();
    if (!client) log(QStringLiteral("The LG client is not available"));
    return client;
}

std::shared_ptr<WSSamsungMediaClient> samsungClient()
{
    auto client = WSSamsungMediaClient::installed();
    if (!client) log(QStringLiteral("The Samsung client is not available"));
    return client;
}

bool isLGReceiverDevice(const ORNXCommandDispatch::DevicePtr& device)
{
    const auto* receiver = dynamic_cast<const WSReceiverAppDevice*>(device.get());
    return receiver && receiver->receiverKind() == WSReceiverAppDevice::Kind::LG;
}

// Whole seconds for the clients that seek by the second; a negative or undefined position is 0.
uint64_t wholeSeconds(double seconds)
{
    if (!(seconds > 0)) return 0;
    return static_cast<uint64_t>(std::min(seconds, 1e18));
}

void emptyCurrentPlaylist(ORNXMediaControllerWrapper& wrapper)
{
    if (const auto playlist = wrapper.currentMediaPlaylist()) playlist->removeAllItems();
}
}  // namespace

bool ORNXCommandDispatch::makeCurrent(const DevicePtr& device)
{
    const auto wrapper = registry();
    if (!wrapper) return false;
    const QString uuid = device ? device->uuid().value_or(QString()) : QString();
    if (!wrapper->setCurrentDeviceWithUUID(uuid, false)) {
        log(QStringLiteral("Command refused: %1 is not in the device list").arg(nameOf(device)));
        return false;
    }
    return true;
}

bool ORNXCommandDispatch::playMedia(Orvantide_DevicesAndMedia& api, const QUrl& url, const DevicePtr& device,
                                    const QString& location, double duration,
                                    const ORNXPlaybackOptionsRef& options)
{
    ORNX_DCHECK_ON_MAIN();
    api.changePlaybackCompleted(false);
    if (device) device->setPlaybackURL(url.toString());
    if (!makeCurrent(device)) return false;
    ORNXMoviePlayerObserver::sharedInstance().transferPlaybackToCurrentRenderer(url, 0, duration, location,
                                                                                options);
    return true;
}

bool ORNXCommandDispatch::playStream(Orvantide_DevicesAndMedia& api, const QUrl& url, const DevicePtr& device,
                                     bool fromExtension, int64_t duration,
                                     const ORNXPlaybackOptionsRef& options)
{
    ORNX_DCHECK_ON_MAIN();
    api.changePlaybackCompleted(false);
    if (device) device->setPlaybackURL(url.toString());
    if (!makeCurrent(device)) return false;
    if (fromExtension) {
        if (const auto control = ORNXServiceControl::installed())
            control->stopDeviceDiscovery();
        else
            log(QStringLiteral("The service manager is not available to stop discovery"));
    }
    if (const auto wrapper = registry()) {
        if (const auto renderer = wrapper->currentMediaRenderer()) {
            renderer->setStopRetry(false);
            renderer->setRetryFlag(false);
        }
    }
    ORNXMoviePlayerObserver::sharedInstance().transferPlaybackToCurrentRenderer(
        url, 0, static_cast<double>(duration), kStreamLocation, options);
    return true;
}

bool ORNXCommandDispatch::playImage(const QString& url, const DevicePtr& device, int64_t duration,
                                    const ORNXPlaybackOptionsRef& options)
{
    ORNX_DCHECK_ON_MAIN();
    if (!makeCurrent(device)) return false;
    const auto wrapper = registry();
    if (!wrapper) return false;
    if (const auto renderer = wrapper->currentMediaRenderer()) {
        const auto current = renderer->currentMediaItem();
        if (current && current->uri() == url) return true;  // already shown
    }
    auto item = ORNXMediaItem::createWithUri(url, QStringLiteral("Splash"), duration);
    item->setMediaType(ORNXMediaTypePhoto);
    item->setIsSplash(true);
    // The last path component without the parameter string (";..." of that component).
    item->setFilename(QUrl(url).fileName().section(QLatin1Char(';'), 0, 0));
    wrapper->play(item, true, options);
    return true;
}

bool ORNXCommandDispatch::pause(const DevicePtr& device)
{
    ORNX_DCHECK_ON_MAIN();
    if (!device) return false;
    const Switches on = switches();
    const int32_t kind = device->mrType();
    if (on.cast && kind == ORNXRendererKindCast) {
        ORNXDeviceClients::installed()->castPause();
        return true;
    }
    if (on.roku && kind == ORNXRendererKindRoku) {
        ORNXDeviceClients::installed()->rokuPause(device);
        return true;
    }
    if ((on.samsung || on.lg) && kind == ORNXRendererKindNativeApp) {
        if (aliasOf(device) == kLGNativeAlias) {
            const auto lg = lgClient();
            if (lg) lg->pauseMediaOnDevice(device);
            return lg != nullptr;
        }
        const auto samsung = samsungClient();
        if (samsung) samsung->pauseMediaOnDevice(device);
        return samsung != nullptr;
    }
    if (!makeCurrent(device)) return false;
    registry()->togglePause();
    return true;
}

bool ORNXCommandDispatch::seek(Orvantide_DevicesAndMedia& api, const DevicePtr& device,
                               double positionSeconds)
{
    ORNX_DCHECK_ON_MAIN();
    if (!device) return false;
    const Switches on = switches();
    const int32_t kind = device->mrType();
    if (on.cast && kind == ORNXRendererKindCast) {
        ORNXDeviceClients::installed()->castSeek(positionSeconds);
        return true;
    }
    if (on.roku && kind == ORNXRendererKindRoku) {
        ORNXDeviceClients::installed()->rokuSeek(wholeSeconds(positionSeconds), device);
        return true;
    }
    if ((on.samsung || on.lg) && kind == ORNXRendererKindNativeApp) {
        if (aliasOf(device).toUpper() == kLGNativeAlias.toUpper()) {
            const auto lg = lgClient();
            if (lg) lg->seekMedia(wholeSeconds(positionSeconds), device);
            return lg != nullptr;
        }
        const auto samsung = samsungClient();
        if (samsung) samsung->seekMedia(wholeSeconds(positionSeconds), device);
        return samsung != nullptr;
    }
    // The registry seeks its current renderer: a device that is not the current one would
    // move someone else's playback.
    const auto wrapper = registry();
    if (!wrapper) return false;
    const auto current = wrapper->currentDevice();
    const QString uuid = device->uuid().value_or(QString());
    if (!current || !current->matchesUUID(uuid)) {
        log(QStringLiteral("Seek refused: %1 is not the current device").arg(nameOf(device)));
        if (wrapper->indexOfDeviceWithUUID(uuid) < 0) wrapper->showDeviceNoLongerAvailableAlert(device);
        return false;
    }
    api.changePlaybackCompleted(false);
    wrapper->seek(positionSeconds);
    return true;
}

bool ORNXCommandDispatch::stop(const DevicePtr& device, bool forceReset)
{
    ORNX_DCHECK_ON_MAIN();
    if (!device) return false;
    const QString upperAlias = aliasOf(device).toUpper();
    if (upperAlias == kFireTVDialUpper || upperAlias == kFireTVFlingUpper) return true;
    if (!makeCurrent(device)) return false;
    const int32_t kind = device->mrType();
    if (kind == ORNXRendererKindDLNA) {
        stopCurrent();
    } else {
        const auto wrapper = registry();
        wrapper->stop();
        emptyCurrentPlaylist(*wrapper);
        if (kind == ORNXRendererKindCast) {
            ORNXDeviceClients::installed()->stopScreenGrabbing();
            if (forceReset && std::dynamic_pointer_cast<ChromecastDevice>(device))
                ORNXDeviceClients::installed()->castDisconnect(device);
        } else if (upperAlias == kLGNativeAlias.toUpper()) {
            if (const auto control = ORNXServiceControl::installed())
                control->refresh();
            else
                log(QStringLiteral("The service manager is not available to refresh"));
            if (const auto lg = lgClient()) lg->stopMediaOnDevice(device);
        }
    }
    if (isLGReceiverDevice(device)) {
        if (const auto lg = lgClient()) lg->playStopped(device);
    }
    return true;
}

void ORNXCommandDispatch::stopCurrent()
{
    ORNX_DCHECK_ON_MAIN();
    const auto wrapper = registry();
    if (!wrapper) return;
    wrapper->stop();
    emptyCurrentPlaylist(*wrapper);
    if (const auto renderer = wrapper->currentMediaRenderer()) {
        renderer->setStopRetry(true);
        renderer->setRetryFlag(false);
    }
}

void ORNXCommandDispatch::setVolume(float volume)
{
    const auto wrapper = registry();
    if (const auto renderer = wrapper ? wrapper->currentMediaRenderer() : nullptr)
        renderer->setVolume(volume);
}

void ORNXCommandDispatch::setMute(bool mute)
{
    const auto wrapper = registry();
    const auto renderer = wrapper ? wrapper->currentMediaRenderer() : nullptr;
    if (renderer && renderer->mute() != mute) ORNXDeviceClients::installed()->addToggleMuteTask(renderer);
}

void ORNXCommandDispatch::installRokuPlayer(const DevicePtr& device)
{
    if (device && switches().roku && device->mrType() == ORNXRendererKindRoku)
        ORNXDeviceClients::installed()->rokuInstallPlayer(device);
}

void ORNXCommandDispatch::installSamsungNativeApp(const QString& host)
{
    if (!switches().samsung) return;
    if (const auto samsung = samsungClient()) samsung->installSamsungAppOnDevice(host);
}

void ORNXCommandDispatch::launchLGAppstoreIfNotInstalled(const QString& host)
{
    const auto lg = lgClient();
    const auto device = lg ? lg->deviceWithHost(host) : nullptr;
    if (auto* tv = dynamic_cast<WSTVMediaDevice*>(device.get())) tv->launchAppStoreIfNotInstalled();
}

bool ORNXCommandDispatch::doesSupportCMAF(const DevicePtr& device)
{
    if (!device) return false;
    const QString alias = aliasOf(device);
    if (alias == kLGNativeAlias) {
        const auto lg = lgClient();
        const auto tv = lg ? lg->deviceWithHost(device->host().value_or(QString())) : nullptr;
        if (auto* media = dynamic_cast<WSTVMediaDevice*>(tv.get())) return media->doesSupportCMAF();
    } else if (alias == kSamsungNativeAlias) {
        const auto samsung = samsungClient();
        const auto dlnaUUID = device->getDLNAUUID();
        const auto tv = samsung && dlnaUUID ? samsung->deviceWithDLNAUUID(*dlnaUUID) : nullptr;
        if (auto* media = dynamic_cast<WSTVMediaDevice*>(tv.get())) return media->doesSupportCMAF();
    }
    return device->mrType() == ORNXRendererKindCast || alias == kLGCMAFRelayAlias;
}

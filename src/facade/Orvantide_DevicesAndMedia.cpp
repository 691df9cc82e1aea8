#include "facade/Orvantide_DevicesAndMedia.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <utility>

#include "ORNXCommon/FeatureProtocol.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXCommon/OrvantideDelegate.h"
#include "ORNXModel/MediaItems/ORNXMediaItem.h"
#include "ORNXModel/MediaItems/ORNXMediaItemResource.h"
#include "ORNXModel/MediaItems/ORNXMediaPlayList.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererDeviceState.h"
#include "cast/ChromecastController.h"
#include "cast/OCMediaStatus.h"
#include "dlna/ORNXMediaControllerWrapper.h"
#include "dlna/ORNXMediaRenderer.h"
#include "facade/ORNXCommandDispatch.h"
#include "facade/ORNXDeviceClients.h"
#include "facade/ORNXDeviceListFilter.h"
#include "facade/ORNXServiceControl.h"
#include "facade/ORNXTransportStateMapping.h"
#include "facade/OrvantidePrivate.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"

namespace {
// The instance slot. Never destroyed: pipeline threads may still read the API while the
// process exits.
orv::Guarded<std::shared_ptr<Orvantide_DevicesAndMedia>>& instanceSlot()
{
    static auto* slot = new orv::Guarded<std::shared_ptr<Orvantide_DevicesAndMedia>>();
    return *slot;
}

// The Cast failure is shown as an alert of this type when the host does not show its own.
constexpr int32_t kCastFailureAlertType = 7;
// A renderer whose reported durations are milliseconds.
const QString kMillisecondDurationAlias = QStringLiteral("ToshibaTV");
// Keys of the Roku and receiver-app progress reports.
const QString kStatusKey = QStringLiteral("status");
const QString kSessionKey = QStringLiteral("session");
const QString kDurationKey = QStringLiteral("duration");
const QString kPositionKey = QStringLiteral("position");
const QString kTierKey = QStringLiteral("tier");
const QString kFinishedStatus = QStringLiteral("finished");

std::shared_ptr<ORNXServiceControl> serviceControl(const char* operation)
{
    auto control = ORNXServiceControl::installed();
    if (!control)
        ORNXLogClass(
            "Orvantide_DevicesAndMedia",
            QStringLiteral("%1: the service manager is not available").arg(QLatin1String(operation)));
    return control;
}

const std::shared_ptr<ORNXRendererDevice>& thisComputer()
{
    static const auto* placeholder = new std::shared_ptr<ORNXRendererDevice>([] {
        auto device = std::make_shared<ORNXRendererDevice>();
        device->setUuid(Orvantide_DevicesAndMedia::kThisComputerUUID);
        return device;
    }());
    return *placeholder;
}
}  // namespace

std::shared_ptr<Orvantide_DevicesAndMedia> Orvantide_DevicesAndMedia::sharedInstance()
{
    return instanceSlot().with([](std::shared_ptr<Orvantide_DevicesAndMedia>& instance) {
        if (!instance) instance = std::make_shared<Orvantide_DevicesAndMedia>();
        return instance;
    });
}

void Orvantide_DevicesAndMedia::setSharedInstance(std::shared_ptr<Orvantide_DevicesAndMedia> instance)
{
    // The old one is released outside the lock: its destructor may ask for the instance.
    instanceSlot().set(std::move(instance));
}

Orvantide_DevicesAndMedia::Orvantide_DevicesAndMedia()
{
    // The first user may be a pipeline thread; the object belongs to the main thread.
    if (auto* app = QCoreApplication::instance(); app && thread() != app->thread())
        moveToThread(app->thread());
    observeNotifications();
    observeDefaultRegistry();
}

Orvantide_DevicesAndMedia::~Orvantide_DevicesAndMedia()
{
    // Returns once no handler of this object runs on another thread any more.
    orv::NotificationCenter::defaultCenter().removeObserver(this);
    followed_.with([](Followed& f) {
        QObject::disconnect(f.registryConnection);
        QObject::disconnect(f.rendererConnection);
    });
}

// ---- Device lists -----------------------------------------------------------------------------

std::vector<Orvantide_DevicesAndMedia::DevicePtr> Orvantide_DevicesAndMedia::detectedMediaRenderersForAliases(
    const QStringList& aliases)
{
    sharedInstance()->observeDefaultRegistry();
    const auto registry = ORNXMediaControllerWrapper::defaultWrapper();
    return ORNXDeviceListFilter::devicesForAliases(
        registry ? registry->rendererDevices() : std::vector<DevicePtr>{}, aliases);
}

std::vector<Orvantide_DevicesAndMedia::DevicePtr> Orvantide_DevicesAndMedia::detectedMediaRenderers()
{
    sharedInstance()->observeDefaultRegistry();
    const auto registry = ORNXMediaControllerWrapper::defaultWrapper();
    std::vector<DevicePtr> devices = registry ? registry->rendererDevices() : std::vector<DevicePtr>{};
    devices.push_back(thisComputer());
    return devices;
}

Orvantide_DevicesAndMedia::DevicePtr Orvantide_DevicesAndMedia::rendererByUUID(const QString& uuid)
{
    for (const auto& device : detectedMediaRenderers())
        if (device->uuid() == uuid) return device;
    return nullptr;
}

Orvantide_DevicesAndMedia::DevicePtr Orvantide_DevicesAndMedia::rendererByhostAndAlias(const QString& host,
                                                                                       const QString& alias)
{
    for (const auto& device : detectedMediaRenderers())
        if (device->host() == host && device->alias() == alias) return device;
    return nullptr;
}

void Orvantide_DevicesAndMedia::refreshDevices()
{
    if (const auto control = serviceControl("refreshDevices")) control->refreshDevices();
}

void Orvantide_DevicesAndMedia::lookForKnownDevices()
{
    if (const auto control = serviceControl("lookForKnownDevices")) control->lookForKnownDevices();
}

void Orvantide_DevicesAndMedia::resetRenderer()
{
    if (const auto registry = ORNXMediaControllerWrapper::defaultWrapper()) registry->resetRenderer();
}

void Orvantide_DevicesAndMedia::terminateAllServices()
{
    if (const auto control = serviceControl("terminateAllServices")) control->terminateAllServices();
}

// ---- Commands ---------------------------------------------------------------------------------

bool Orvantide_DevicesAndMedia::playMedia(const QUrl& url, const DevicePtr& device, const QString& location,
                                          double duration, const ORNXPlaybackOptionsRef& options)
{
    const auto api = sharedInstance();
    api->observeDefaultRegistry();
    return ORNXCommandDispatch::playMedia(*api, url, device, location, duration, options);
}

bool Orvantide_DevicesAndMedia::playMedia(const QUrl& url, const DevicePtr& device, bool fromExtension,
                                          int64_t duration, const ORNXPlaybackOptionsRef& options)
{
    const auto api = sharedInstance();
    api->observeDefaultRegistry();
    return ORNXCommandDispatch::playStream(*api, url, device, fromExtension, duration, options);
}

bool Orvantide_DevicesAndMedia::playImage(const QString& url, const DevicePtr& device, int64_t duration,
                                          const ORNXPlaybackOptionsRef& options)
{
    return ORNXCommandDispatch::playImage(url, device, duration, options);
}

bool Orvantide_DevicesAndMedia::stopMediaOnDevice(const DevicePtr& device, bool forceReset)
{
    return ORNXCommandDispatch::stop(device, forceReset);
}

void Orvantide_DevicesAndMedia::stopMediaOnCurrentDevice()
{
    ORNXCommandDispatch::stopCurrent();
}

bool Orvantide_DevicesAndMedia::pauseMediaOnDevice(const DevicePtr& device)
{
    return ORNXCommandDispatch::pause(device);
}

bool Orvantide_DevicesAndMedia::seekMedia(const DevicePtr& device, double positionSeconds)
{
    return ORNXCommandDispatch::seek(*sharedInstance(), device, positionSeconds);
}

void Orvantide_DevicesAndMedia::setVolumeOfCurrentRenderer(float volume)
{
    ORNXCommandDispatch::setVolume(volume);
}

void Orvantide_DevicesAndMedia::setMuteOfCurrentRenderer(bool mute)
{
    ORNXCommandDispatch::setMute(mute);
}

void Orvantide_DevicesAndMedia::installRokuPlayerOnDevice(const DevicePtr& device)
{
    ORNXCommandDispatch::installRokuPlayer(device);
}

void Orvantide_DevicesAndMedia::installSamsungNativeAppOnDevice(const QString& host)
{
    ORNXCommandDispatch::installSamsungNativeApp(host);
}

void Orvantide_DevicesAndMedia::launchLGAppstoreIfNotInstalled(const QString& host)
{
    ORNXCommandDispatch::launchLGAppstoreIfNotInstalled(host);
}

void Orvantide_DevicesAndMedia::playMedia(const QUrl& url, const std::shared_ptr<ORNXRendererDevice>& device,
                                          bool fromExtension)
{
    sharedInstance()->playMediaOnDevice(url, device, fromExtension);
}

void Orvantide_DevicesAndMedia::stopMediaOnDevice(const std::shared_ptr<ORNXRendererDevice>& device)
{
    sharedInstance()->stopMediaOnDeviceWithReset(device, false);
}

bool Orvantide_DevicesAndMedia::doesSupportCMAF(const std::shared_ptr<ORNXRendererDevice>& device)
{
    return sharedInstance()->supportsCMAF(device);
}

void Orvantide_DevicesAndMedia::playMediaOnDevice(const QUrl& url,
                                                  const std::shared_ptr<ORNXRendererDevice>& device,
                                                  bool fromExtension)
{
    observeDefaultRegistry();
    ORNXCommandDispatch::playStream(*this, url, device, fromExtension, 0, nullptr);
}

void Orvantide_DevicesAndMedia::stopMediaOnDeviceWithReset(const std::shared_ptr<ORNXRendererDevice>& device,
                                                           bool forceReset)
{
    ORNXCommandDispatch::stop(device, forceReset);
}

bool Orvantide_DevicesAndMedia::supportsCMAF(const std::shared_ptr<ORNXRendererDevice>& device)
{
    return ORNXCommandDispatch::doesSupportCMAF(device);
}

// ---- Published state --------------------------------------------------------------------------

void Orvantide_DevicesAndMedia::copyState(int32_t rendererTransportState)
{
    onMain([rendererTransportState](Orvantide_DevicesAndMedia& self) {
        self.applyRendererCode(rendererTransportState);
    });
}

void Orvantide_DevicesAndMedia::copyStateOfRenderer(const ORNXMediaRenderer& renderer,
                                                    int32_t rendererTransportState)
{
    const auto registry = ORNXMediaControllerWrapper::defaultWrapper();
    const auto current = registry ? registry->currentMediaRenderer() : nullptr;
    if (current && current.get() != &renderer) {
        ORNXLog(this, QStringLiteral("Ignore the transport state %1 of \"%2\": not the current device")
                          .arg(rendererTransportState)
                          .arg(renderer.friendlyName()));
        return;
    }
    copyState(rendererTransportState);
}

void Orvantide_DevicesAndMedia::changePlaybackCompleted(bool completed)
{
    announce(&Published::playbackCompleted, completed, &Orvantide_DevicesAndMedia::playbackCompletedChanged);
}

int32_t Orvantide_DevicesAndMedia::relativePlaybackPositionForPostion(double position, double duration)
{
    return ORNXTransportStateMapping::relativePlaybackPosition(position, duration);
}

template <class T>
void Orvantide_DevicesAndMedia::announce(T Published::*field, T value,
                                         void (Orvantide_DevicesAndMedia::*signal)(T), bool always)
{
    const bool changed = published_.with([&](Published& p) {
        const bool differs = !(p.*field == value);
        p.*field = value;
        return differs;
    });
    if (changed || always) emit(this->*signal)(value);  // outside the lock: observers may read
}

void Orvantide_DevicesAndMedia::onMain(std::function<void(Orvantide_DevicesAndMedia&)> work)
{
    // Dropped when the instance is gone by then (or was never owned by a shared_ptr).
    orv::MainThread::post([weak = weak_from_this(), work = std::move(work)] {
        if (const auto self = weak.lock()) work(*self);
    });
}

void Orvantide_DevicesAndMedia::observeNotifications()
{
    auto& center = orv::NotificationCenter::defaultCenter();
    const auto onMainWith = [this](void (Orvantide_DevicesAndMedia::*handler)(const QVariantMap&)) {
        return [this, handler](const orv::Notification& n) {
            onMain([handler, info = n.userInfo](Orvantide_DevicesAndMedia& self) { (self.*handler)(info); });
        };
    };
    // The renderer controller's reports (through ORNXNotifications, so on the main thread).
    for (const QString& name : {ORNX_DEVICE_STATE_CHANGED, ORNX_DEVICE_STATE_RENDERING_CONTROL_CHANGED,
                                ORNX_MEDIA_ITEM_PLAYBACK_STARTED})
        center.addObserver(this, name, [this](const orv::Notification& n) {
            onMain([n](Orvantide_DevicesAndMedia& self) { self.rendererNotification(n); });
        });
    // A playback request that reached PLAYING (posted on the main thread by the renderer
    // controller, without an object).
    center.addObserver(this, OrvantidePlaybackStarted, [this](const orv::Notification&) {
        onMain([](Orvantide_DevicesAndMedia& self) { self.playbackStarted(); });
    });
    // The HTTP server's and the renderer controller's end of playback (any thread).
    center.addObserver(this, ORNXDidStopPlayingContent, [this](const orv::Notification&) {
        onMain([](Orvantide_DevicesAndMedia& self) { self.didStopPlayingContent(); });
    });
    // A new current device has a new renderer controller whose mute is followed.
    center.addObserver(this, ORNX_DEVICE_CHANGED, [this](const orv::Notification&) {
        onMain([](Orvantide_DevicesAndMedia& self) { self.followCurrentRenderer(); });
    });
    center.addObserver(this, ORNXChromecastRendererStateChangedNotificationForDeviceAndMedia,
                       onMainWith(&Orvantide_DevicesAndMedia::castStateChanged));
    center.addObserver(this, ORNXChromecastRendererAvailabilityChangedNotificationForDeviceAndMedia,
                       onMainWith(&Orvantide_DevicesAndMedia::castAvailabilityChanged));
    center.addObserver(this, ORNXChromecastRendererPlaybackFailureNotificationForDeviceAndMedia,
                       onMainWith(&Orvantide_DevicesAndMedia::castPlaybackFailed));
    center.addObserver(this, ORNXRokuMediaPlaybackProgressNotificationForDeviceAndMedia,
                       onMainWith(&Orvantide_DevicesAndMedia::rokuProgress));
    // Samsung receiver apps and relay players report only in editions that have them, as the
    // feature set says when the instance is made.
    const auto features = OrvantidePrivate::sharedInstance().features();
    if (features && (features->SAMSUNGNATIVE_SUPPORT() || features->RUD_SUPPORT()))
        center.addObserver(this, ORNXWSMediaPlaybackProgressNotificationForDeviceAndMedia,
                           onMainWith(&Orvantide_DevicesAndMedia::receiverProgress));
    center.addObserver(this, ORNXLGTVWSMediaPlaybackProgressNotificationForDeviceAndMedia,
                       onMainWith(&Orvantide_DevicesAndMedia::receiverProgress));
}

void Orvantide_DevicesAndMedia::observeDefaultRegistry()
{
    const auto registry = ORNXMediaControllerWrapper::defaultWrapper();
    const bool attached = followed_.with([&](Followed& f) {
        if (f.registry.lock() == registry) return false;
        QObject::disconnect(f.registryConnection);
        f.registry = registry;
        if (registry)
            f.registryConnection = connect(
                registry.get(), &ORNXMediaControllerWrapper::devicesListChanged, this,
                [this, weak = std::weak_ptr<ORNXMediaControllerWrapper>(registry)] {
                    // The count of the list as this change left it.
                    const auto changed = weak.lock();
                    if (!changed) return;
                    onMain([count = changed->deviceCount()](Orvantide_DevicesAndMedia& self) {
                        self.devicesListChanged(count);
                    });
                },
                Qt::DirectConnection);
        return registry != nullptr;
    });
    if (!attached) return;
    registry->setAutoplay(ORNXMediaPlayList::AutoplayStop);  // one item, then stop
    if (orv::MainThread::isMainThread())
        followCurrentRenderer();
    else
        onMain([](Orvantide_DevicesAndMedia& self) { self.followCurrentRenderer(); });
}

void Orvantide_DevicesAndMedia::devicesListChanged(int64_t count)
{
    announce(&Published::deviceCount, count, &Orvantide_DevicesAndMedia::deviceCountChanged, true);
}

void Orvantide_DevicesAndMedia::followCurrentRenderer()
{
    const auto registry = followed_.read([](const Followed& f) { return f.registry.lock(); });
    const auto renderer = registry ? registry->currentMediaRenderer() : nullptr;
    const bool changed = followed_.with([&](Followed& f) {
        if (f.renderer.lock() == renderer) return false;
        QObject::disconnect(f.rendererConnection);
        f.renderer = renderer;
        if (renderer)
            f.rendererConnection = connect(
                renderer.get(), &ORNXMediaRenderer::muteChanged, this,
                [this](bool mute) {
                    onMain([mute](Orvantide_DevicesAndMedia& self) {
                        self.announce(&Published::mute, mute, &Orvantide_DevicesAndMedia::muteChanged);
                    });
                },
                Qt::DirectConnection);
        return true;
    });
    if (changed)
        announce(&Published::mute, renderer ? renderer->mute() : false,
                 &Orvantide_DevicesAndMedia::muteChanged);
}

void Orvantide_DevicesAndMedia::applyRendererCode(int32_t code)
{
    if (ORNXTransportStateMapping::rendererCodeRequestsPlayback(code))
        published_.put(&Published::playbackRequested, true);  // not announced
    announce(&Published::transportState, ORNXTransportStateMapping::stateForRendererCode(code),
             &Orvantide_DevicesAndMedia::transportStateChanged);
}

void Orvantide_DevicesAndMedia::playbackStarted()
{
    // The state is announced even when it already was Playing: a report left over from an
    // earlier playback (one whose stop never reached the device, or a device restarted while
    // it played) would otherwise hide this playback's start from those waiting for it.
    const auto registry = ORNXMediaControllerWrapper::defaultWrapper();
    const auto renderer = registry ? registry->currentMediaRenderer() : nullptr;
    const auto state = renderer ? renderer->state() : nullptr;
    const auto playlist = renderer ? renderer->playlist() : nullptr;
    if (!state || !playlist || !playlist->currentMediaItem() ||
        state->transportState() != ORNXRendererTransportStatePlaying)
        return;
    announce(&Published::transportState, int32_t(ORNXDeviceTransportStatePlaying),
             &Orvantide_DevicesAndMedia::transportStateChanged, true);
}

void Orvantide_DevicesAndMedia::didStopPlayingContent()
{
    const auto [state, requested] =
        published_.read([](const Published& p) { return std::pair(p.transportState, p.playbackRequested); });
    if (state != ORNXDeviceTransportStateStopped || !requested) return;
    announce(&Published::playbackCompleted, true, &Orvantide_DevicesAndMedia::playbackCompletedChanged);
    published_.put(&Published::playbackRequested, false);  // not announced
}

void Orvantide_DevicesAndMedia::rendererNotification(const orv::Notification& notification)
{
    // The object of these notifications is the ORNXMediaRenderer that posted them.
    const auto renderer = std::static_pointer_cast<ORNXMediaRenderer>(notification.object);
    if (!renderer) return;
    const auto playlist = renderer->playlist();
    if (!playlist || !playlist->currentMediaItem()) return;
    if (notification.name == ORNX_DEVICE_STATE_CHANGED) {
        rendererStateChanged(renderer);
    } else if (notification.name == ORNX_DEVICE_STATE_RENDERING_CONTROL_CHANGED) {
        announce(&Published::volume, renderer->volume(), &Orvantide_DevicesAndMedia::volumeChanged);
        announce(&Published::mute, renderer->mute(), &Orvantide_DevicesAndMedia::muteChanged);
    }
}

void Orvantide_DevicesAndMedia::rendererStateChanged(const std::shared_ptr<ORNXMediaRenderer>& renderer)
{
    const auto state = renderer->state();
    if (!state) return;
    const auto registry = ORNXMediaControllerWrapper::defaultWrapper();
    const auto current = registry ? registry->currentMediaRenderer() : nullptr;
    // Only the current device's reports are published: another renderer (a device used
    // before, still answering) says nothing about the playback on the current one.
    if (!current || current->uuid() != renderer->uuid()) return;
    const int32_t code = state->transportState();
    copyState(code);

    const auto item = renderer->playlist()->currentMediaItem();
    if (!item || code == ORNXRendererTransportStateTransitioning) return;

    double duration = state->trackDuration();
    if (duration != 0) {
        const auto device = renderer->rendererDevice();
        if (device && device->alias() == kMillisecondDurationAlias) duration /= 1000;
    } else {
        duration = static_cast<double>(item->mainResource()->duration());
    }
    const double position = state->trackPosition();
    announce(&Published::relativePlaybackPosition,
             double(ORNXTransportStateMapping::relativePlaybackPosition(position, duration)),
             &Orvantide_DevicesAndMedia::relativePlaybackPositionChanged, true);
    announce(&Published::trackPosition, position, &Orvantide_DevicesAndMedia::trackPositionChanged);
    announce(&Published::duration, duration, &Orvantide_DevicesAndMedia::durationChanged);
}

void Orvantide_DevicesAndMedia::castStateChanged(const QVariantMap& userInfo)
{
    if (userInfo.isEmpty()) {  // the Cast session ended
        announce(&Published::transportState, int32_t(ORNXDeviceTransportStateStopped),
                 &Orvantide_DevicesAndMedia::transportStateChanged, true);
        announce(&Published::trackPosition, 0.0, &Orvantide_DevicesAndMedia::trackPositionChanged, true);
        announce(&Published::relativePlaybackPosition, 0.0,
                 &Orvantide_DevicesAndMedia::relativePlaybackPositionChanged, true);
        ORNXDeviceClients::installed()->stopScreenGrabbing();
        return;
    }
    const auto status = userInfo.value(ChromecastController::kStateKey).value<OCMediaStatusRef>();
    if (!status) return;
    const int32_t mapped =
        ORNXTransportStateMapping::stateForCastPlayerState(status->playerState(), status->idleReason());
    if (mapped != transportState()) {
        announce(&Published::transportState, mapped, &Orvantide_DevicesAndMedia::transportStateChanged, true);
        if (status->playerState() == OCMediaStatus::kPlayerStateIdle &&
            status->idleReason() == OCMediaStatus::kIdleReasonFinished)
            changePlaybackCompleted(true);
        if (mapped == ORNXDeviceTransportStateStopped) ORNXDeviceClients::installed()->stopScreenGrabbing();
    }
    const double position = status->streamPosition();
    const double duration = userInfo.value(ChromecastController::kDurationKey).toDouble();
    announce(&Published::trackPosition, position, &Orvantide_DevicesAndMedia::trackPositionChanged);
    announce(&Published::duration, duration, &Orvantide_DevicesAndMedia::durationChanged);
    announce(&Published::relativePlaybackPosition,
             double(ORNXTransportStateMapping::relativePlaybackPosition(position, duration)),
             &Orvantide_DevicesAndMedia::relativePlaybackPositionChanged);
}

void Orvantide_DevicesAndMedia::castAvailabilityChanged(const QVariantMap& userInfo)
{
    // Posted without user info a moment after a Cast device went offline.
    const int64_t count = deviceCount() + (userInfo.isEmpty() ? -1 : 1);
    announce(&Published::deviceCount, count, &Orvantide_DevicesAndMedia::deviceCountChanged, true);
}

void Orvantide_DevicesAndMedia::castPlaybackFailed(const QVariantMap& userInfo)
{
    if (const auto delegate = OrvantidePrivate::sharedInstance().delegate()) {
        const int32_t reason = userInfo.value(ChromecastController::kFailureReasonKey).toInt();
        if (!delegate->showSDKAlertForType(reason).value_or(false))
            delegate->alertFromSDK(userInfo.value(ChromecastController::kFailureHeaderKey).toString(),
                                   userInfo.value(ChromecastController::kFailureMessageKey).toString(),
                                   kCastFailureAlertType);
    }
    ORNXDeviceClients::installed()->stopScreenGrabbing();
}

void Orvantide_DevicesAndMedia::applyStatusText(const QString& status)
{
    const int32_t mapped = ORNXTransportStateMapping::stateForStatusText(status);
    announce(&Published::transportState, mapped, &Orvantide_DevicesAndMedia::transportStateChanged);
    if (status == kFinishedStatus) changePlaybackCompleted(true);
    if (mapped == ORNXDeviceTransportStateStopped) ORNXDeviceClients::installed()->stopScreenGrabbing();
}

void Orvantide_DevicesAndMedia::rokuProgress(const QVariantMap& userInfo)
{
    static std::atomic<bool> sessionLogged{false};
    const QString status = userInfo.value(kStatusKey).toString();
    if (!sessionLogged.exchange(true))
        ORNXLog(this,
                QStringLiteral("receiver log session : %1").arg(userInfo.value(kSessionKey).toString()));
    ORNXLog(this, QStringLiteral("received status update notification: %1 ").arg(status));
    applyStatusText(status);
    const double duration = userInfo.value(kDurationKey).toDouble();
    const double position = userInfo.value(kPositionKey).toDouble();
    announce(&Published::duration, duration, &Orvantide_DevicesAndMedia::durationChanged);
    announce(&Published::trackPosition, position, &Orvantide_DevicesAndMedia::trackPositionChanged);
    announce(&Published::relativePlaybackPosition,
             double(ORNXTransportStateMapping::relativePlaybackPosition(position, this->duration())),
             &Orvantide_DevicesAndMedia::relativePlaybackPositionChanged);
}

void Orvantide_DevicesAndMedia::receiverProgress(const QVariantMap& userInfo)
{
    applyStatusText(userInfo.value(kStatusKey).toString());
    if (userInfo.contains(kDurationKey))
        announce(&Published::duration, userInfo.value(kDurationKey).toDouble(),
                 &Orvantide_DevicesAndMedia::durationChanged);
    if (userInfo.contains(kPositionKey)) {
        const double position = userInfo.value(kPositionKey).toDouble();
        announce(&Published::trackPosition, position, &Orvantide_DevicesAndMedia::trackPositionChanged);
        announce(&Published::relativePlaybackPosition,
                 double(ORNXTransportStateMapping::relativePlaybackPosition(position, duration())),
                 &Orvantide_DevicesAndMedia::relativePlaybackPositionChanged);
    }
    if (userInfo.contains(kTierKey))
        announce(&Published::qualityTier, userInfo.value(kTierKey).toInt(),
                 &Orvantide_DevicesAndMedia::qualityTierChanged);
}

namespace {
template <class State, class T, class Signal>
void setAndAnnounce(Orvantide_DevicesAndMedia* self, orv::Guarded<State>& state, T State::*field, T value,
                    Signal signal)
{
    state.with([&](State& s) { s.*field = value; });
    emit(self->*signal)(value);  // outside the lock: observers may read other properties
}
}  // namespace

// Each property: a getter reading its field of the group, a setter that announces the value.
#define ORNX_PUBLISHED(Type, getter, setter, signal)                                                     \
    Type Orvantide_DevicesAndMedia::getter() const                                                       \
    {                                                                                                    \
        return published_.get(&Published::getter);                                                       \
    }                                                                                                    \
    void Orvantide_DevicesAndMedia::setter(Type value)                                                   \
    {                                                                                                    \
        setAndAnnounce(this, published_, &Published::getter, value, &Orvantide_DevicesAndMedia::signal); \
    }

ORNX_PUBLISHED(int32_t, transportState, setTransportState, transportStateChanged)
ORNX_PUBLISHED(double, trackPosition, setTrackPosition, trackPositionChanged)
ORNX_PUBLISHED(double, duration, setDuration, durationChanged)
ORNX_PUBLISHED(double, relativePlaybackPosition, setRelativePlaybackPosition, relativePlaybackPositionChanged)
ORNX_PUBLISHED(float, volume, setVolume, volumeChanged)
ORNX_PUBLISHED(bool, mute, setMute, muteChanged)
ORNX_PUBLISHED(int32_t, qualityTier, setQualityTier, qualityTierChanged)
ORNX_PUBLISHED(bool, playbackCompleted, setPlaybackCompleted, playbackCompletedChanged)
ORNX_PUBLISHED(bool, playbackRequested, setPlaybackRequested, playbackRequestedChanged)
ORNX_PUBLISHED(int64_t, deviceCount, setDeviceCount, deviceCountChanged)

#undef ORNX_PUBLISHED

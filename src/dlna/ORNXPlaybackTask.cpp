#include "dlna/ORNXPlaybackTask.h"

#include <QUrlQuery>

#include "ORNXCommon/FeatureProtocol.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXCommon/ORNXNotifications.h"
#include "ORNXCommon/ORNXRedirectFollower.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "ORNXModel/MediaItems/ORNXMediaItem.h"
#include "ORNXModel/renderers/ORNXRendererCapabilitiesManager.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererDeviceState.h"
#include "ORNXModel/renderers/ORNXRendererKind.h"
#include "ORNXModel/renderers/ORNXRendererSequences.h"
#include "dlna/ORNXMediaControllerWrapper.h"
#include "dlna/ORNXMediaRenderer.h"
#include "dlna/ORNXNativePlayback.h"
#include "dlna/ORNXPlaybackRules.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "server/hls/ORNXHLSClient.h"
#include "server/hls/ORNXHLSClientContext.h"
#include "server/proxy/ORNXProxyContext.h"

using Family = ORNXNativePlayback::Family;

ORNXPlaybackTask::ORNXPlaybackTask(const std::shared_ptr<ORNXMediaRenderer>& mediaRenderer,
                                   ORNXPlaybackOptionsRef options)
    : ORNXMediaRendererTask(mediaRenderer),
      playbackOptions_(options ? std::move(options) : ORNXPlaybackOptions::defaultOptions())
{
}

ORNXPlaybackTask::~ORNXPlaybackTask()
{
    stepTimer_.cancel();
    lgTimer_.cancel();
    // The key outlives the task until the registration is gone, so no later task can share it.
    const auto key = observerKey_;
    const auto unregister = [key] { ORNXNotifications::UnregisterObserver(key.get()); };
    if (orv::MainThread::isMainThread())
        unregister();
    else
        orv::MainThread::post(unregister);
}

std::shared_ptr<ORNXPlaybackTask> ORNXPlaybackTask::self()
{
    return std::static_pointer_cast<ORNXPlaybackTask>(shared_from_this());
}

std::shared_ptr<ORNXMediaItem> ORNXPlaybackTask::mediaItem() const
{
    return request_.get(&Request::mediaItem);
}

void ORNXPlaybackTask::setMediaItem(const std::shared_ptr<ORNXMediaItem>& item)
{
    request_.with([&](Request& r) { r.mediaItem = item; });
}

uint32_t ORNXPlaybackTask::flags() const
{
    return request_.get(&Request::flags);
}

void ORNXPlaybackTask::setFlags(uint32_t flags)
{
    request_.with([&](Request& r) { r.flags = flags; });
}

ORNXPlaybackOptionsRef ORNXPlaybackTask::playbackOptions() const
{
    return playbackOptions_;
}

QString ORNXPlaybackTask::currentAction() const
{
    return steps_.get(&Steps::currentAction);
}

std::optional<QString> ORNXPlaybackTask::hlsContextId() const
{
    return steps_.get(&Steps::hlsContextId);
}

std::optional<QString> ORNXPlaybackTask::URI() const
{
    return steps_.get(&Steps::URI);
}

QStringList ORNXPlaybackTask::actionSequence() const
{
    return steps_.get(&Steps::actionSequence);
}

QString ORNXPlaybackTask::rendererAlias() const
{
    return request_.get(&Request::rendererAlias);
}

double ORNXPlaybackTask::initialDelay() const
{
    return steps_.get(&Steps::initialDelay);
}

// ---- stepping

void ORNXPlaybackTask::performFirstAction()
{
    ORNXLog(this, QStringLiteral("Starting sequence"));
    performNextActionAfterDelay(initialDelay());
}

void ORNXPlaybackTask::performNextActionAfterDelay(double seconds)
{
    const bool more = steps_.with([](Steps& s) {
        if (s.actionSequence.isEmpty()) return false;
        s.currentAction = s.actionSequence.takeFirst();
        // Every Stop leaves the renderer stopped: a Play follows at the end.
        if (s.currentAction == ORNXPlaybackRules::kStop) s.actionSequence.append(ORNXPlaybackRules::kPlay);
        return true;
    });
    if (!more) return allActionsSent();
    performCurrentActionOnMainThreadAfterDelay(seconds);
}

void ORNXPlaybackTask::performCurrentActionOnMainThreadAfterDelay(double seconds)
{
    stepTimer_.start(seconds, [weak = std::weak_ptr<ORNXPlaybackTask>(self())] {
        if (const auto task = weak.lock()) task->performCurrentAction();
    });
}

void ORNXPlaybackTask::performCurrentAction()
{
    // A stop or a newer request replaced the task while it waited for this step: it sends
    // nothing more (a device told to stop must not be handed the URI and Play after all), and
    // the queue goes on with what replaced it.
    if (!isValid()) {
        ORNXLog(this, QStringLiteral("The playback was cancelled before %1; nothing more is sent")
                          .arg(currentAction()));
        return handleTaskInvalid();
    }
    performAction(currentAction());
}

void ORNXPlaybackTask::performAction(const QString& word)
{
    ORNXLog(this, QStringLiteral("performAction %1").arg(word));
    const auto controller = renderer();
    if (!controller) return;
    const auto task = self();
    if (word == ORNXPlaybackRules::kSetURI) return performSetURI();
    if (word == ORNXPlaybackRules::kStop) {
        step();
        armLGDLNATimeout();
        return controller->stop(task);
    }
    if (word == ORNXPlaybackRules::kReset) {
        armLGDLNATimeout();
        return controller->setAVTransportURI(task, QStringLiteral(""), QStringLiteral(""));
    }
    if (word == ORNXPlaybackRules::kPlay) return performPlay();
}

void ORNXPlaybackTask::performSetURI()
{
    const auto controller = renderer();
    const auto item = mediaItem();
    const auto dev = device();
    const auto state = controller->state();
    const bool noMedia = state && state->transportState() == ORNXRendererTransportStateNoMediaPresent;
    // The leading SetURI that the workaround added: the rest is the real SetURI and Play.
    if (workaround("InitWithMp4") && noMedia &&
        actionSequence() == QStringList{ORNXPlaybackRules::kSetURI, ORNXPlaybackRules::kPlay}) {
        // The leading SetURI would load a movie logo first; there is none to load, and an
        // empty URI only earns an error, so the real one goes next.
        ORNXLog(this, QStringLiteral("SETAV MP4 for ACRyan: no movie logo item, going on with the media"));
        return performNextActionAfterDelay(0);
    }
    const QString uri = URI().value_or(QString());
    if (uri.isEmpty()) return failNotReachable(QStringLiteral("No URI for SetAVTransportURI"));
    controller->setLastRequestedURI(uri);
    controller->setLastRequestedMediaItem(item);

    const auto resource = item->mainResource();
    const QString contentType = resource->contentType().value_or(item->guessedContentType());
    std::optional<QString> mappedType;
    std::optional<QString> mappedFeatures;
    ORNXRendererCapabilitiesManager::defaultManager().getContentType(mappedType, mappedFeatures, contentType,
                                                                     dev.get());
    if (mappedType && mappedFeatures) {
        resource->setContentType(mappedType);
        resource->setDLNA_PN(mappedFeatures);
    }
    armLGDLNATimeout();
    if (!(flags() & ORNXPlaybackRules::kFlagNoMetadata) && !workaround("DontSendMetadata")) {
        if (rendererAlias() == QLatin1String("WDTV")) resource->setDLNA_PN(QStringLiteral("*"));
        const QString rewritten = ORNXPlaybackRules::rewriteURI(uri);
        steps_.with([&](Steps& s) { s.URI = rewritten; });
        const QString metadata = item->getDidlForURI(rewritten, controller.get());
        return controller->setAVTransportURI(self(), rewritten, metadata);
    }
    controller->setAVTransportURI(self(), uri, QStringLiteral(""));
}

void ORNXPlaybackTask::performPlay()
{
    const auto controller = renderer();
    const auto dev = device();
    const auto features = ORNXSDKFacade::hostFeatures();
    const QString deviceAlias = dev->alias().value_or(QString());
    const int32_t kind = dev->mrType();
    const std::optional<QString> contentType = mediaItem()->mainResource()->contentType();
    if (kind == ORNXRendererKindCast)
        return void(
            playThroughClient(int(Family::Cast), features && features->CHROMECAST_SUPPORT(), contentType));
    if (deviceAlias == QLatin1String("LGTVNative"))
        return void(playThroughClient(int(Family::LG), true, contentType));
    if (deviceAlias == QLatin1String("FireTVOON"))
        return void(playThroughClient(int(Family::FireTV), true, contentType));
    if (deviceAlias == QLatin1String("FIRETVDIAL")) return playAfterLaunchingFireTVApp();
    if (kind == ORNXRendererKindRelay) return void(playThroughClient(int(Family::Relay), true, contentType));
    if (kind == ORNXRendererKindRoku)
        return void(playThroughClient(int(Family::Roku), features && features->ROKU_SUPPORT(), contentType));
    if (kind == ORNXRendererKindNativeApp || deviceAlias == QLatin1String("SamsungTVNative") ||
        deviceAlias == QLatin1String("SamsungTVNative_Manual"))
        return void(playThroughClient(int(Family::Samsung), features && features->SAMSUNGNATIVE_SUPPORT(),
                                      contentType));
    armLGDLNATimeout();
    controller->play(self());
}

void ORNXPlaybackTask::playAfterLaunchingFireTVApp()
{
    // A Fire TV known through DIAL alone has no player of its own: the receiver app is
    // launched over DIAL, and once the app's renderer has joined the entry (which then
    // answers as a DLNA renderer) the item goes to that renderer.
    const auto dev = device();
    ORNXLog(this, QStringLiteral("Fire TV over DIAL: launching the receiver app"));
    auto completion = [self = self(), dev](bool ready) {
        orv::MainThread::post([self, dev, ready] {
            // A command that replaced this task on a running controller wins; the app's
            // renderer taking the entry's place ends the DIAL entry's controller instead.
            const auto controller = self->renderer();
            if (!self->isValid() && controller && !controller->isFinishing()) return self->finishTask();
            const auto registry = ORNXMediaControllerWrapper::defaultWrapper();
            const QString uuid = dev->uuid().value_or(QString());
            if (!ready || dev->mrType() != ORNXRendererKindDLNA)
                return self->failPlay(kFireTVAppNotStartedMessage);
            if (!registry || !registry->setCurrentDeviceWithUUID(uuid, true))
                return self->failPlay(kFireTVAppNotStartedMessage);
            const auto item = self->mediaItem();
            const auto options = self->playbackOptions();
            self->finishTask();
            registry->play(item, true, options);
        });
    };
    if (!dev->launchNativePlayerIfRequired(std::move(completion))) failPlay(kFireTVAppNotLaunchableMessage);
}

void ORNXPlaybackTask::failPlay(const QString& why)
{
    ORNXLog(this, why);
    reportError(kErrorTypeStart, 0, why);
}

bool ORNXPlaybackTask::playThroughClient(int familyCode, bool switchOn,
                                         const std::optional<QString>& contentType)
{
    const auto family = static_cast<Family>(familyCode);
    const QString name = ORNXNativePlayback::familyName(family);
    const auto uri = URI();
    if (!switchOn)
        return failPlay(QStringLiteral("Playback through the %1 client is switched off").arg(name)), false;
    if (!uri || uri->isEmpty())
        return failPlay(QStringLiteral("No URI to hand to the %1 client").arg(name)), false;
    const auto play = ORNXNativePlayback::installed(family).play;
    if (!play) return failPlay(QStringLiteral("No %1 client is running").arg(name)), false;

    const QUrl url(*uri);
    const bool mirror = url.scheme().toLower() == QLatin1String("mirror");
    if (family == Family::Roku && mirror)
        return playThroughClientWithStreamContext(familyCode, QStringLiteral("mirror")), true;
    if (family == Family::Samsung && mirror)
        return playThroughClientWithStreamContext(familyCode, QStringLiteral("mirror/ws")), true;

    ORNXNativePlayback::Request request{*uri, contentType, device(), QStringLiteral("Orvantide"),
                                        playbackOptions()};
    // The screen's query (such as "noHWEncoder=true") gives way to the alias for the Cast client.
    if (family == Family::Cast && uri->contains(QLatin1String("mirror://")))
        request.url = uri->section(QLatin1Char('?'), 0, 0) + QStringLiteral("?alias=") + rendererAlias();
    if (family == Family::Roku && !playbackOptions()->disableRedirectFollower()) {
        ORNXLog(this, QStringLiteral("Roku uri: %1").arg(*uri));
        // The task ends with the resolution: playing the final URL, or failing.
        follower_ = ORNXRedirectFollower::create(url);
        follower_->resolveWithBlock(
            [self = self(), play, request](ORNXRedirectFollower& follower, const QUrl& destination) mutable {
                if (destination.isEmpty())
                    return self->failNotReachable(QStringLiteral("Redirect resolution failed for %1")
                                                      .arg(follower.initialURL().toString()));
                request.url = destination.toString();
                const QString type = follower.contentType();
                request.contentType = type.isEmpty() ? std::nullopt : std::optional<QString>(type);
                play(request);
                self->finishTask();
            },
            {});
        return true;
    }
    if (family == Family::Roku) {
        ORNXLog(this, QStringLiteral("Roku uri: %1").arg(*uri));
        request.contentType = playbackOptions()->forcedContentType();
    }
    play(request);
    finishTask();
    return true;
}

void ORNXPlaybackTask::playThroughClientWithStreamContext(int familyCode, const QString& component)
{
    const auto family = static_cast<Family>(familyCode);
    clearHLSContext();
    const auto uri = URI().value_or(QString());
    const auto context = ORNXHLSClient::sharedClient().createContextWithPlaylistURL(QUrl(uri), device());
    if (!context) return failNotReachable(QStringLiteral("No stream context for %1").arg(uri));
    context->openWithCompletionBlock([self = self(), context, family, component](auto) {
        const auto streamURI = serverURLFor(component, context->contextID());
        if (!streamURI || context->isClosed())
            return self->failNotReachable(QStringLiteral("No server address for the screen stream"));
        self->steps_.with([&](Steps& s) { s.URI = *streamURI; });
        ORNXLog(self.get(), family == Family::Roku
                                ? QStringLiteral("Roku hls context uri: %1").arg(*streamURI)
                                : QStringLiteral("WS hls uri : %1").arg(*streamURI));
        if (const auto play = ORNXNativePlayback::installed(family).play)
            play({*streamURI, std::nullopt, self->device(), QStringLiteral("Orvantide"),
                  self->playbackOptions()});
        self->finishTask();
    });
}

// ---- answers

void ORNXPlaybackTask::answerArrived()
{
    lgTimer_.cancel();
    steps_.with([](Steps& s) { ++s.actionGeneration; });
}

void ORNXPlaybackTask::armLGDLNATimeout()
{
    if (rendererAlias() != QLatin1String("LGDLNATV")) return;
    const uint64_t generation = steps_.get(&Steps::actionGeneration);
    lgTimer_.start(kLGDLNAResponseTimeout, [weak = std::weak_ptr<ORNXPlaybackTask>(self()), generation] {
        const auto task = weak.lock();
        if (!task || task->steps_.get(&Steps::actionGeneration) != generation) return;
        task->ORNXMediaRendererTask::actionResponseTimeout();
    });
}

void ORNXPlaybackTask::onSetAVTransportURIResult()
{
    answerArrived();
    stopActionResponseTimer();
    performNextActionAfterDelay(kNextActionDelay);
}

void ORNXPlaybackTask::onStopResult()
{
    answerArrived();
    stopActionResponseTimer();
    performNextActionAfterDelay(kNextActionDelay);
}

void ORNXPlaybackTask::onPlayResult()
{
    answerArrived();
    allActionsSent();
}

void ORNXPlaybackTask::onGetTransportInfoResult(const QString& state, const QString& status,
                                                int64_t playbackSpeed)
{
    answerArrived();
    ORNXLog(this, QStringLiteral("onGetTransportInfoResult: %1").arg(state));
    stopActionResponseTimer();
    // A stopped renderer would be handed the logo item here; there is none, and an empty URI
    // is no logo, so nothing is sent.
    if (state == QLatin1String("STOPPED"))
        ORNXLog(this, QStringLiteral("No logo item to show on the stopped renderer"));
}

void ORNXPlaybackTask::allActionsSent()
{
    lgTimer_.cancel();
    const bool first = steps_.with([](Steps& s) { return !std::exchange(s.waitingForState, true); });
    if (first) {
        const auto key = observerKey_;
        auto subscribe = [key, weak = std::weak_ptr<ORNXPlaybackTask>(self())] {
            ORNXNotifications::RegisterObserver(key.get(), ORNX_DEVICE_STATE_CHANGED,
                                                [weak](const orv::Notification& notification) {
                                                    if (const auto task = weak.lock())
                                                        task->onRendererStateChanged(notification.sender);
                                                });
        };
        if (orv::MainThread::isMainThread())
            subscribe();
        else
            orv::MainThread::post(subscribe);
    }
    actionsSent();
}

void ORNXPlaybackTask::onRendererStateChanged(const void* sender)
{
    const auto controller = renderer();
    if (!controller || sender != static_cast<const void*>(controller.get())) return;
    if (!isValid()) {
        ORNXNotifications::UnregisterObserver(observerKey_.get());
        return handleTaskInvalid();
    }
    const auto state = controller->state();
    if (!state) return;
    const int32_t transport = state->transportState();
    if (transport == ORNXRendererTransportStatePlaying ||
        (transport == ORNXRendererTransportStateStopped && workaround("XBMCPictureDisplayBug"))) {
        ORNXNotifications::UnregisterObserver(observerKey_.get());
        finishTask();
    }
    const int32_t status = state->transportStatus();
    if (status == ORNXRendererTransportStatusErrorOccurred || status == ORNXRendererTransportStatusMediaEnd)
        clearHLSContext();
}

void ORNXPlaybackTask::clearHLSContext()
{
    const auto id = steps_.with([](Steps& s) { return std::exchange(s.hlsContextId, std::nullopt); });
    if (id) ORNXHLSClient::sharedClient().closeContextWithID(*id);
}

// ---- retries, fallback, errors

bool ORNXPlaybackTask::retryActionAfterErrorCode(int code, const QString& description)
{
    const auto controller = renderer();
    if (!controller) return false;
    const int64_t taken = steps_.with([](Steps& s) { return s.actionResendCounter++; });
    if (taken >= kMaxRetries) {
        controller->setRetryFlag(false);
        controller->setStopRetry(true);
        return false;
    }
    controller->setRetryFlag(true);
    const auto dev = device();
    if (code == 705 && dev && dev->alias() == QStringLiteral("SamsungTV")) {
        const QString name = dev->friendlyName().value_or(kLockedDeviceName);
        QVariantMap info;
        info.insert(QStringLiteral("ErrorCode"), 705);
        info.insert(QStringLiteral("DeviceFriendlyName"), name.isEmpty() ? kLockedDeviceName : name);
        info.insert(QStringLiteral("DeviceProductCap"), dev->productCap().value_or(QString()));
        orv::NotificationCenter::defaultCenter().post(
            orv::Notification{RendererUnauthorizedDeviceNotification, self(), this, info});
        ORNXLog(this, QStringLiteral("Received 705 - Transport is locked!!!"));
    }
    ORNXLog(this, QStringLiteral("Error while sending action: %1; (%2 - %3) retrying... (%4)")
                      .arg(currentAction(), QString::number(code), description, QString::number(taken + 1)));
    performCurrentActionOnMainThreadAfterDelay(kRetryDelay);
    return true;
}

bool ORNXPlaybackTask::startFallbackSequence()
{
    const auto controller = renderer();
    const auto sequences = controller ? controller->sequences() : nullptr;
    const bool started = steps_.with([&](Steps& s) {
        if (s.fallbackSequenceRunning) return false;
        s.fallbackSequenceRunning = true;
        s.actionResendCounter = 0;
        s.actionSequence = sequences ? sequences->resetSequence().value_or(QStringList{}) : QStringList{};
        return true;
    });
    if (started) performFirstAction();
    return started;
}

bool ORNXPlaybackTask::continueOrStartFallbackSequence()
{
    if (actionSequence().isEmpty()) return startFallbackSequence();
    performNextActionAfterDelay(kSkipDelay);
    return true;
}

void ORNXPlaybackTask::actionResponseTimeout()
{
    // An LG DLNA television's actions have their own, shorter time-out (armLGDLNATimeout).
    if (rendererAlias() == QLatin1String("LGDLNATV")) return;
    ORNXMediaRendererTask::actionResponseTimeout();
}

void ORNXPlaybackTask::handleTimeout()
{
    answerArrived();
    ORNXMediaRendererTask::handleTimeout();
}

void ORNXPlaybackTask::handleError(int errorCode, const QString& description)
{
    answerArrived();
    stopActionResponseTimer();
    const auto controller = renderer();
    if (controller && controller->isStopRetry()) {
        controller->setRetryFlag(false);
        return handleActionResponseError(errorCode, description);
    }
    if (!retryActionAfterErrorCode(errorCode, description)) handleActionResponseError(errorCode, description);
}

void ORNXPlaybackTask::handleActionResponseError(int errorCode, const QString& description)
{
    answerArrived();
    const QString deviceText = ORNXPlaybackRules::alertSafeText(description);
    switch (errorCode) {
        case 701:
            if (!continueOrStartFallbackSequence())
                ORNXMediaRendererTask::handleActionResponseError(errorCode, deviceText);
            return;
        case 705:
            if (retryActionAfterErrorCode(errorCode, description) || startFallbackSequence()) return;
            return ORNXMediaRendererTask::handleActionResponseError(705, kTransportLockedMessage);
        case 716:
            return ORNXMediaRendererTask::handleActionResponseError(716, kResourceNotFoundMessage);
        case 718:
            if (workaround("CurrentlyInUse")) {
                if (const auto controller = renderer()) controller->getTransportInfo(self());
                return ORNXMediaRendererTask::handleError(718, kInUseMessage);
            }
            break;
        default:
            break;
    }
    ORNXMediaRendererTask::handleActionResponseError(errorCode, deviceText);
}

#include "dlna/ORNXMediaRenderer.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QUrl>

#include "ORNXCommon/ORNXCommon.h"
#include "ORNXCommon/ORNXLocale.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXCommon/ORNXNotifications.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "ORNXCommon/OrvantideDelegate.h"
#include "ORNXModel/MediaItems/ORNXMediaItem.h"
#include "ORNXModel/MediaItems/ORNXMediaItemResource.h"
#include "ORNXModel/MediaItems/ORNXMediaPlayList.h"
#include "ORNXModel/MediaItems/ORNXMediaType.h"
#include "ORNXModel/renderers/ORNXRendererCapabilitiesManager.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererDeviceState.h"
#include "ORNXModel/renderers/ORNXRendererResponseTimeouts.h"
#include "ORNXModel/renderers/ORNXRendererUPnPActions.h"
#include "ORNXModel/renderers/ORNXRendererWorkarounds.h"
#include "dlna/ORNXMediaController.h"
#include "dlna/ORNXMediaControllerWrapper.h"
#include "dlna/ORNXMediaRendererTask.h"
#include "dlna/ORNXTaskManager.h"
#include "platform/Clock.h"
#include "platform/Installed.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "server/proxy/ORNXProxyConnection.h"

namespace {

using PublisherSlot = orv::Installed<ORNXMediaRenderer::TransportStatePublisher, ORNXMediaRenderer>;

QString textOf(const std::optional<QString>& text)
{
    return text.value_or(QString());
}

std::shared_ptr<ORNXMediaControllerWrapper> registry()
{
    return ORNXMediaControllerWrapper::defaultWrapper();
}

bool isSplash(const std::shared_ptr<ORNXMediaItem>& item)
{
    return item && item->isSplash();
}

}  // namespace

ORNXMediaRenderer::ORNXMediaRenderer(std::shared_ptr<ORNXRendererDevice> device)
    : ORNXMediaRenderer(std::move(device), nullptr, nullptr)
{
}

ORNXMediaRenderer::ORNXMediaRenderer(std::shared_ptr<ORNXRendererDevice> device,
                                     ORNXMediaController* mediaController,
                                     std::shared_ptr<ORNXUPnPDeviceData> deviceData)
    : device_(std::move(device)),
      mediaController_(mediaController),
      deviceData_(device_ && device_->mrType() == 1 && textOf(device_->alias()) != QLatin1String("FireTVOON")
                      ? std::move(deviceData)
                      : nullptr),
      state_(std::make_shared<ORNXRendererDeviceState>()),
      taskManager_(std::make_shared<ORNXTaskManager>(this))
{
    setUp();
}

void ORNXMediaRenderer::setUp()
{
    playback_.with([](Playback& p) { p.lastStateUpdateNs = orv::nowNs(); });
    if (!device_) return;
    auto& capabilities = ORNXRendererCapabilitiesManager::defaultManager();
    ORNXLog(this,
            QStringLiteral("Renderer init. (friendlyname=\"%1\", modelname=\"%2\", host=\"%3\" alias=\"%4\")")
                .arg(textOf(device_->friendlyName()), textOf(device_->modelName()), textOf(device_->host()),
                     capabilities.aliasForRendererDevice(device_.get()).value_or(QString())));
    supportsNativeHLS_ = device_->supportsNativeHLS();
    maxDLNAURLLength_ = device_->maxDLNAURLLength();
    sequences_ = capabilities.getSequencesForDevice(device_.get());
    keyValueSettings_ = capabilities.keyValueSettingsForDevice(device_.get()).value_or(QVariantMap());
    neverBuffering_ = isWorkaroundEnabled(QStringLiteral("BrokenGetPositionInfo"));
    const auto workarounds = capabilities.getWorkaroundsForDevice(device_.get());
    ORNXLog(this, QStringLiteral("Workarounds enabled: %1")
                      .arg(workarounds ? workarounds->workarounds().join(QStringLiteral(", ")) : QString()));
    ORNXLog(this,
            QStringLiteral("Key/value settings: %1").arg(QStringList(keyValueSettings_.keys()).join(", ")));
    ORNXNotifications::RegisterObserver(static_cast<ORNXNotificationObserver*>(this),
                                        ORNX_SET_RENDERER_PLAYLIST);
    ORNXNotifications::RegisterObserver(static_cast<ORNXNotificationObserver*>(this),
                                        ORNX_PROXY_CONNECTION_STARTED_NOTIFICATION);
}

ORNXMediaRenderer::~ORNXMediaRenderer()
{
    ORNXNotifications::UnregisterObserver(static_cast<const ORNXNotificationObserver*>(this));
    taskManager_->detach();
    proxyResponseTimer_.cancel();
    testAppTimer_.cancel();
}

bool ORNXMediaRenderer::isDLNARenderer() const
{
    // The record is kept only for kind 1 without the "FireTVOON" alias; a controller made
    // without one (no UPnP stack) cannot be polled and is driven like the other kinds.
    return deviceData_ != nullptr && mediaController_ != nullptr;
}

// ---- Life cycle -------------------------------------------------------------------------------

void ORNXMediaRenderer::initRenderer(bool silent)
{
    ORNXLog(this, QStringLiteral("initRenderer (silent %1) for %2").arg(silent).arg(uuid()));
    playback_.with([silent](Playback& p) {
        p.initializing = true;
        p.loggingOut = false;
        p.lastError = 0;
        p.silent = silent;
        p.retryFlag = false;
        p.stopRetry = false;
    });
    taskManager_->initPollingTask();
    if (const auto wrapper = registry()) {
        const QString uri = wrapper->lastRequestedURI();
        if (!uri.isNull()) {
            setLastRequestedURI(uri);
            setLastRequestedMediaItem(wrapper->lastRequestedMediaItem());
            wrapper->setLastRequestedURI(QString());
            wrapper->setLastRequestedMediaItem(nullptr);
        }
    }
    taskManager_->addInitTask();
}

void ORNXMediaRenderer::finish()
{
    if (taskManager_->finishing()) return;
    ORNXLog(this, QStringLiteral("Media Renderer finishing: %1").arg(friendlyName()));
    taskManager_->setFinishing(true);
    publishTransportState(ORNXRendererTransportStateStopped);
    ORNXNotifications::UnregisterObserver(static_cast<const ORNXNotificationObserver*>(this));
    taskManager_->stopPollingTimer();
    taskManager_->invalidateCurrentTask();
    if (const auto list = playlist()) list->finish();
    taskManager_->removeAllTasksButCurrent();
    taskManager_->checkFinished();
}

bool ORNXMediaRenderer::isFinishing() const
{
    return taskManager_->finishing();
}

void ORNXMediaRenderer::finished()
{
    // The queue asks after every completion while finishing; the registry hears it once.
    if (playback_.assign(&Playback::finishedReported, true) == false) return;
    ORNXLog(this, QStringLiteral("Media Renderer finished: %1").arg(friendlyName()));
    const QString id = uuid();
    orv::MainThread::post([id] {
        if (auto wrapper = registry()) wrapper->removeMediaRendererWithUUID(id);
    });
}

// ---- Requests ---------------------------------------------------------------------------------

void ORNXMediaRenderer::addPlaybackTask(const std::shared_ptr<ORNXMediaItem>& item, uint32_t flags,
                                        const std::shared_ptr<const ORNXPlaybackOptions>& options)
{
    if (isFinishing()) return;
    const bool testApp = QCoreApplication::applicationName() == QLatin1String(kTestAppIdentifier);
    playback_.with([&](Playback& p) {
        p.testApp = testApp;
        p.shouldStopHLSPlayback = false;
        // Retries count per item: a request for another item starts from none.
        if (item != p.retriedItem) {
            p.retriedItem = nullptr;
            p.retryCount = 0;
        }
    });
    ORNXLog(this, QStringLiteral("addPlaybackTask mediarenderer"));
    taskManager_->addPlaybackTask(item, flags, options);
}

void ORNXMediaRenderer::addSeekTask(double seconds)
{
    if (!isFinishing()) taskManager_->addSeekTask(seconds);
}

void ORNXMediaRenderer::addSeekTask()
{
    const auto list = playlist();
    addSeekTask(list ? list->currentTrackPosition() : 0);
}

void ORNXMediaRenderer::addPauseTask()
{
    if (!isFinishing()) taskManager_->addPauseTask();
}

void ORNXMediaRenderer::addStopTask()
{
    if (!isFinishing()) taskManager_->addStopTask();
}

void ORNXMediaRenderer::setVolume(float volume)
{
    if (isFinishing()) return;
    playback_.put(&Playback::volume, volume);
    taskManager_->addChangeVolumeTask(volume);
}

void ORNXMediaRenderer::toggleMute()
{
    if (isFinishing()) return;
    const bool mute = playback_.with([](Playback& p) { return p.mute = !p.mute; });
    ORNXLog(
        this,
        QStringLiteral("updated mute state: %1").arg(mute ? QStringLiteral("ON") : QStringLiteral("OFF")));
    emit muteChanged(mute);
    taskManager_->addToggleMuteTask();
}

void ORNXMediaRenderer::addUpdateTask()
{
    if (!isFinishing()) taskManager_->addUpdateTask();
}

// ---- Playlists --------------------------------------------------------------------------------

void ORNXMediaRenderer::setMediaItemList(const std::shared_ptr<ORNXMediaItemList>& list)
{
    std::lock_guard lock(lock_);
    taskManager_->stopPollingTimer();
    if (list && list == playback_.get(&Playback::playlist)) return;  // already its delegate: keep it going
    if (const auto old = playback_.with([](Playback& p) { return std::exchange(p.playlist, nullptr); }))
        old->finish();
    if (!list) return;
    auto playlist = std::dynamic_pointer_cast<ORNXMediaPlayList>(list);
    if (playlist) {
        playlist->setDelegate(weak_from_this());
    } else {
        const auto item = list->itemAtIndex(list->currentMediaIndex());
        const int32_t type = item && item->isVideo() ? 3 : item && item->isAudio() ? 1 : 2;
        playlist = ORNXMediaPlayList::create(type, device_, weak_from_this());
        playlist->setCurrentTrackPosition(0);
        playlist->setMediaPlaylist(list.get());
    }
    playback_.put(&Playback::playlist, playlist);
    if (const auto wrapper = registry()) {
        playlist->setAutoplay(wrapper->autoplay());
        wrapper->setCurrentMediaPlaylist(playlist);
    }
}

void ORNXMediaRenderer::setPlaylist(const std::shared_ptr<ORNXMediaPlayList>& playlist)
{
    setMediaItemList(playlist);
}

void ORNXMediaRenderer::playCurrent()
{
    if (const auto list = playlist()) list->prepareCurrentItem();
}

void ORNXMediaRenderer::playNext()
{
    if (const auto list = playlist()) {
        list->setNext();
        list->prepareCurrentItem();
    }
}

void ORNXMediaRenderer::playPrevious()
{
    if (const auto list = playlist()) {
        list->setPrevious();
        list->prepareCurrentItem();
    }
}

void ORNXMediaRenderer::playAtIndex(int64_t index)
{
    if (const auto list = playlist()) {
        list->setAtIndex(index);
        list->prepareCurrentItem();
    }
}

void ORNXMediaRenderer::stopRenderer()
{
    setMediaItemList(nullptr);
    addStopTask();
}

bool ORNXMediaRenderer::shouldDisplayLogo() const
{
    const int32_t transport = state_->transportState();
    if (transport != ORNXRendererTransportStateStopped &&
        transport != ORNXRendererTransportStateNoMediaPresent)
        return false;
    const auto item = currentMediaItem();
    if (isSplash(item)) return false;
    if (item && item->isPhoto() && isWorkaroundEnabled(QStringLiteral("XBMCPictureDisplayBug"))) return false;
    const auto wrapper = registry();
    return !(wrapper && wrapper->storedPlaylistForMediaRenderer(
                            std::const_pointer_cast<ORNXMediaRenderer>(shared_from_this())));
}

bool ORNXMediaRenderer::stopWithLogo()
{
    if (!shouldDisplayLogo()) return false;
    setMediaItemList(nullptr);
    // The registry keeps no logo item: the queue stops the device instead.
    addPlaybackTask(nullptr, 4, nullptr);
    return true;
}

void ORNXMediaRenderer::resetRenderer()
{
    setMediaItemList(nullptr);
    addPlaybackTask(nullptr, 12, nullptr);
}

void ORNXMediaRenderer::haltPlayback()
{
    if (!isUsingProxy()) {
        ORNXLog(this, QStringLiteral("NOT USING PROXY, NOT HALTING"));
        return;
    }
    addPlaybackTask(nullptr, 4, nullptr);
}

void ORNXMediaRenderer::playlistItemReady(const std::shared_ptr<ORNXMediaItem>& item, bool ok)
{
    const auto list = playlist();
    if (!ok || !item || !list || list->currentMediaItem() != item) return;
    orv::MainThread::post([weak = weak_from_this(), item] {
        const auto self = weak.lock();
        if (!self) return;
        // A stop (or another playlist) that came meanwhile has taken this item's place.
        const auto now = self->playlist();
        if (!now || now->currentMediaItem() != item) {
            ORNXLog(self.get(), QStringLiteral("The item is no longer the one to play; no playback task"));
            return;
        }
        ORNXLog(self.get(), QStringLiteral("add playback task from playCurrent"));
        self->addPlaybackTask(item, 1, item->playbackOptions());
        const auto current = self->playlist();
        if (current && current->currentTrackPosition() > 0 && current->seekAtStart()) {
            current->setSeekAtStart(false);
            self->addSeekTask();
        }
    });
    list->preparePrevious();
    if (playlist() == list)
        list->prepareNext();
    else
        ORNXLog(this, QStringLiteral("ORNXMediaRenderer: PLAYLIST CHANGED WHILE PREPARING PREVIOUS OR NEXT "
                                     "MEDIAITEM! THIS IS CAUSED BY ORNXAsyncTask!"));
}

// ---- Action wrappers --------------------------------------------------------------------------

bool ORNXMediaRenderer::prepareAction(const TaskPtr& task, int action, const std::optional<QString>& info)
{
    if (!deviceData_ || !mediaController_ || !task) return false;
    task->setNextAction(action, info);
    return true;
}

void ORNXMediaRenderer::setAVTransportURI(const TaskPtr& task, const QString& uri, const QString& metadata)
{
    if (!deviceData_ || !mediaController_ || !task) return;
    ORNXLog(this, QStringLiteral("SetAVTransportURI:%1 metadata:%2").arg(uri, metadata));
    prepareAction(task, ORNXUPnPActionSetAVTransportURI, QStringLiteral("%1 metadata:%2").arg(uri, metadata));
    mediaController_->SetAVTransportURI(deviceData_, uri, metadata, task);
}

void ORNXMediaRenderer::play(const TaskPtr& task)
{
    if (!deviceData_ || !mediaController_ || !task) return;
    playback_.put(&Playback::proxyTimerStarted, false);
    prepareAction(task, ORNXUPnPActionPlay);
    mediaController_->Play(deviceData_, task);
}

void ORNXMediaRenderer::stop(const TaskPtr& task)
{
    if (prepareAction(task, ORNXUPnPActionStop)) mediaController_->Stop(deviceData_, task);
}

void ORNXMediaRenderer::pause(const TaskPtr& task)
{
    if (prepareAction(task, ORNXUPnPActionPause)) mediaController_->Pause(deviceData_, task);
}

void ORNXMediaRenderer::seek(const TaskPtr& task, double position)
{
    if (prepareAction(task, ORNXUPnPActionSeek)) mediaController_->Seek(deviceData_, task, position);
}

void ORNXMediaRenderer::getCurrentTransportActions(const TaskPtr& task)
{
    // Only arms the time-out: nothing reads the allowed actions.
    if (task) task->setNextAction(ORNXUPnPActionGetCurrentTransportActions);
}

void ORNXMediaRenderer::getTransportInfo(const TaskPtr& task)
{
    if (prepareAction(task, ORNXUPnPActionGetTransportInfo))
        mediaController_->GetTransportInfo(deviceData_, task);
}

void ORNXMediaRenderer::getPositionInfo(const TaskPtr& task)
{
    if (prepareAction(task, ORNXUPnPActionGetPositionInfo))
        mediaController_->GetPositionInfo(deviceData_, task);
}

void ORNXMediaRenderer::getMediaInfo(const TaskPtr& task)
{
    if (prepareAction(task, ORNXUPnPActionGetMediaInfo)) mediaController_->GetMediaInfo(deviceData_, task);
}

void ORNXMediaRenderer::setVolumeVolume(const TaskPtr& task, float level)
{
    if (!prepareAction(task, ORNXUPnPActionSetVolume, QString::asprintf("%f", level))) return;
    if (mediaController_->SetVolume(deviceData_, task, level)) return;
    device_->setCanControlVolume(false);
    task->onSetVolumeResult();
}

void ORNXMediaRenderer::setMuteMute(const TaskPtr& task, bool mute)
{
    if (!prepareAction(task, ORNXUPnPActionSetMute, mute ? QStringLiteral("ON") : QStringLiteral("OFF")))
        return;
    if (playback_.assign(&Playback::mute, mute)) emit muteChanged(mute);
    if (mediaController_->SetMute(deviceData_, mute, task)) return;
    device_->setCanMute(false);
    task->onSetMuteResult();
}

void ORNXMediaRenderer::getVolume(const TaskPtr& task)
{
    if (!prepareAction(task, ORNXUPnPActionGetVolume)) return;
    if (mediaController_->GetVolume(deviceData_, task)) return;
    device_->setCanControlVolume(false);
    task->onGetVolumeResult(0.0f);
}

void ORNXMediaRenderer::getMute(const TaskPtr& task)
{
    if (!prepareAction(task, ORNXUPnPActionGetMute)) return;
    if (mediaController_->GetMute(deviceData_, task)) return;
    device_->setCanMute(false);
    task->onGetMuteResult(false);
}

void ORNXMediaRenderer::getProtocolInfo(const TaskPtr& task)
{
    if (prepareAction(task, ORNXUPnPActionGetProtocolInfo))
        mediaController_->GetProtocolInfo(deviceData_, task);
}

double ORNXMediaRenderer::timeoutForAction(int action) const
{
    if (const auto own =
            ORNXRendererCapabilitiesManager::defaultManager().getResponseTimeoutsForDevice(device_.get()))
        return own->timeoutForAction(action);
    return ORNXRendererUPnPActions::defaultTimeoutForAction(action);
}

void ORNXMediaRenderer::timeoutError(const ORNXMediaRendererTask& task)
{
    ORNXLog(this, QStringLiteral("taskTimeoutError:lastActionSend: %1").arg(task.lastActionSent()));
    ORNXLog(this,
            QStringLiteral("taskState %1: : taskType %2").arg(task.taskState()).arg(task.taskTypeString()));
    orv::MainThread::post([record = deviceData_] {
        if (const auto wrapper = registry()) wrapper->handleActionResponseTimeout(record);
    });
}

// ---- State side -------------------------------------------------------------------------------

void ORNXMediaRenderer::updateVolumeState(float volume)
{
    playback_.put(&Playback::volume, volume);
}

void ORNXMediaRenderer::updateMuteState(bool mute)
{
    ORNXLog(
        this,
        QStringLiteral("updated mute state: %1").arg(mute ? QStringLiteral("ON") : QStringLiteral("OFF")));
    if (playback_.assign(&Playback::mute, mute)) emit muteChanged(mute);
}

void ORNXMediaRenderer::postRenderingControlUpdateNotification()
{
    ORNXNotifications::Post(ORNX_DEVICE_STATE_RENDERING_CONTROL_CHANGED, weak_from_this().lock());
}

void ORNXMediaRenderer::setLastStateUpdateTimeToNow()
{
    playback_.put(&Playback::lastStateUpdateNs, orv::nowNs());
}

void ORNXMediaRenderer::setLastRequestedMediaItem(const std::shared_ptr<ORNXMediaItem>& item)
{
    if (!playback_.assign(&Playback::lastRequestedMediaItem, item)) return;
    ORNXNotifications::Post(ORNX_MEDIA_ITEM_PLAYBACK_STARTED, weak_from_this().lock(), true);
}

std::shared_ptr<ORNXMediaItem> ORNXMediaRenderer::lastRequestedMediaItem() const
{
    return playback_.get(&Playback::lastRequestedMediaItem);
}

QString ORNXMediaRenderer::lastRequestedURI() const
{
    return playback_.get(&Playback::lastRequestedURI);
}

void ORNXMediaRenderer::setLastRequestedURI(const QString& uri)
{
    playback_.put(&Playback::lastRequestedURI, uri);
}

void ORNXMediaRenderer::forwardErrorToEnclosingApp(int32_t code)
{
    if (const auto delegate = ORNXSDKFacade::hostDelegate()) delegate->playbackFailedWithError(code);
}

int32_t ORNXMediaRenderer::getErrorState() const
{
    switch (state_->transportStatus()) {
        case ORNXRendererTransportStatusErrorOccurred:
            return isWorkaroundEnabled(QStringLiteral("XBMCPictureDisplayBug")) ? 0 : 1;
        case ORNXRendererTransportStatusURI:
            return 2;
        default:
            return 0;
    }
}

bool ORNXMediaRenderer::isPlaying() const
{
    const auto item = currentMediaItem();
    return item && state_->transportState() == ORNXRendererTransportStatePlaying && !item->isSplash();
}

QVariant ORNXMediaRenderer::valueForKeyValueSetting(const QString& key) const
{
    return keyValueSettings_.value(key);
}

void ORNXMediaRenderer::showAlert(const QString& title, const QString& message) const
{
    ORNXCommon::showAlertWithType(1, ORNXLocale::GetString(title), ORNXLocale::GetString(message), nullptr,
                                  QStringLiteral("OK"));
}

void ORNXMediaRenderer::didUpdateRendererState()
{
    if (const auto delegate = ORNXSDKFacade::hostDelegate())
        delegate->updateTransportStatus(state_->transportStatus());
    if (state_->trackURIChanged()) {
        const QString trackURI = state_->trackURI();
        ORNXLog(this, QStringLiteral("[UPnP]: -- AVTransportService (%1) update - CurrentTrackURI: %2")
                          .arg(friendlyName(), trackURI));
        if (playback_.get(&Playback::currentURI) != trackURI) {
            updateCurrentMediaItem();
            playback_.put(&Playback::currentURI, trackURI);
        } else if (const auto item = currentMediaItem()) {
            if (const auto resource = item->mainResource(); resource && resource->duration() == 0)
                resource->setDuration(static_cast<int64_t>(state_->trackDuration()));
        }
    }
    if (state_->transportStateChanged() || state_->transportStatusChanged()) {
        ORNXLog(this, QStringLiteral("[UPnP]: -- AVTransportService (%1) update - TransportState: %2, "
                                     "TransportStatus: %3")
                          .arg(friendlyName(), state_->transportStateString(),
                               state_->transportStatusString().value_or(QStringLiteral("(null)"))));
        const auto item = currentMediaItem();
        const auto resource = item ? item->mainResource() : nullptr;
        ORNXLog(this,
                QStringLiteral("CurrentMediaItem is HLS Proxy %1")
                    .arg(resource && resource->isHLSProxy() ? QStringLiteral("YES") : QStringLiteral("NO")));
    }
    checkBuffering();
    checkTaskAccomplished();
    const int32_t transport = state_->transportState();
    if (transport == ORNXRendererTransportStatePlaying ||
        transport == ORNXRendererTransportStateNoMediaPresent ||
        transport == ORNXRendererTransportStateTransitioning)
        setRetryFlag(false);
    if (state_->transportStatus() != ORNXRendererTransportStatusErrorOccurred && !isRetryFlagSet()) {
        if (transport == ORNXRendererTransportStateStopped) setStopRetry(false);
        ORNXNotifications::Post(ORNX_DEVICE_STATE_CHANGED, weak_from_this().lock(), true);
    }
    if (const auto list = playlist()) list->setCurrentTrackPosition(state_->trackPosition());
    checkHLSEnd();
}

void ORNXMediaRenderer::updateCurrentMediaItem()
{
    std::shared_ptr<ORNXMediaItem> item;
    const QString trackURI = state_->trackURI();
    const QString metadata = state_->trackMetadata();
    if (lastRequestedURI() == trackURI) {
        ORNXLog(this, QStringLiteral("the current media item is the last requested media item"));
        item = lastRequestedMediaItem();
    } else if (!metadata.isEmpty()) {
        ORNXLog(this, QStringLiteral("getting current media item from metadata"));
        item = ORNXMediaItem::createWithMetadata(metadata);
        if (item) item->setShareable(false);
    } else {
        ORNXLog(this, QStringLiteral("empty metadata"));
    }
    playback_.put(&Playback::currentMediaItem, item);
    ORNXLog(
        this,
        QStringLiteral("mediaItem title: %1").arg(item ? textOf(item->title()) : QStringLiteral("(null)")));
}

void ORNXMediaRenderer::checkBuffering()
{
    std::lock_guard lock(lock_);
    const bool wasBuffering = state_->isBuffering();
    const int32_t transport = state_->transportState();
    const auto item = currentMediaItem();
    const int32_t mediaType = item ? item->mediaType() : ORNXMediaTypeUnknown;
    bool buffering = false;
    if (transport == ORNXRendererTransportStateStopped || neverBuffering_) {
        buffering = false;
    } else if (mediaType == ORNXMediaTypePhoto || mediaType == ORNXMediaTypeUnknown) {
        buffering = transport == ORNXRendererTransportStateTransitioning;
    } else {
        const double position = state_->trackPosition();
        if (position == 0) {
            buffering = true;
        } else {
            const int64_t now = orv::nowNs();
            buffering = playback_.with([&](Playback& p) {
                if (position != p.lastTrackPosition) {
                    p.lastTrackPosition = position;
                    p.lastStateUpdateNs = now;
                    return false;
                }
                return now - p.lastStateUpdateNs >= static_cast<int64_t>(kBufferingSeconds * 1e9) &&
                       transport == ORNXRendererTransportStatePlaying;
            });
        }
    }
    state_->setIsBuffering(buffering);
    if (buffering != wasBuffering)
        ORNXNotifications::Post(ORNX_MEDIA_RENDERER_BUFFERING_CHANGED, weak_from_this().lock(), true);
}

void ORNXMediaRenderer::handleInitalisationComplete()
{
    const auto item = currentMediaItem();
    taskManager_->setPollingTimeInteval(item ? item->mediaType() : ORNXMediaTypeUnknown);
    taskManager_->startPollingTimer();
    const auto wrapper = registry();
    const auto self = shared_from_this();
    if (const auto stored = wrapper ? wrapper->storedPlaylistForMediaRenderer(self) : nullptr) {
        setMediaItemList(stored);
        playCurrent();
        wrapper->clearPlaybackInfoForRenderer(self);
        setTaskToFinish(ORNXMediaRendererTask::kTaskTypePlaybackFinished);
    }
    playback_.with([](Playback& p) {
        p.initializing = false;
        p.lastError = 0;
    });
}

int32_t ORNXMediaRenderer::retriesOfCurrentItem() const
{
    const auto item = currentMediaItem();
    return playback_.read([&](const Playback& p) { return p.retriedItem == item ? p.retryCount : 0; });
}

void ORNXMediaRenderer::retryCurrentItem(const char* logFormat)
{
    const auto item = currentMediaItem();
    const int32_t count = playback_.with([&](Playback& p) {
        if (p.retriedItem != item) p.retryCount = 0;
        p.retriedItem = item;
        return p.retryCount;
    });
    ORNXLog(this, QString::fromLatin1(logFormat).arg(count));
    playlistItemReady(item, true);
    playback_.with([](Playback& p) { ++p.retryCount; });
}

void ORNXMediaRenderer::checkTaskAccomplished()
{
    if (initializing()) {
        handleInitalisationComplete();
        return;
    }
    const int32_t error = getErrorState();
    const int32_t transport = state_->transportState();
    const int32_t awaited = taskToFinish();
    if (lastError() == 0 && error != 0) {
        stopProxyResponseTimer();
        if (retriesOfCurrentItem() >= kMaxRetries || transport == ORNXRendererTransportStateStopped ||
            error == 1) {
            if (awaited == ORNXMediaRendererTask::kTaskTypePlaybackFinished)
                forwardErrorToEnclosingApp(7);
            else if (awaited == ORNXMediaRendererTask::kTaskTypePlayback)
                forwardErrorToEnclosingApp(6);
            if (error == 1) {
                showAlert(QStringLiteral("Error occurred on device."),
                          QStringLiteral("Please try again or reset your play-out device."));
                playback_.put(&Playback::retryCount, 0);
            } else {
                showAlert(QStringLiteral("Device cannot play the content."),
                          QStringLiteral("Please try again or choose another piece of content."));
            }
        } else {
            retryCurrentItem("RETRYING: %1");
        }
    } else if (error == 0) {
        if (transport == ORNXRendererTransportStatePlaying && playback_.get(&Playback::proxyTimerStarted))
            stopProxyResponseTimer();
        switch (transport) {
            case ORNXRendererTransportStatePlaying:
                if (awaited == ORNXMediaRendererTask::kTaskTypePlayback ||
                    awaited == ORNXMediaRendererTask::kTaskTypeInit) {
                    ORNXLog(this, QStringLiteral("ORNXMediaRenderer: PLAYING"));
                    orv::NotificationCenter::defaultCenter().post(OrvantidePlaybackStarted);
                    if (playback_.get(&Playback::testApp) && !isSplash(currentMediaItem()))
                        startTestAppTimer();
                    setTaskToFinish(ORNXMediaRendererTask::kTaskTypePlaybackFinished);
                } else if (awaited == ORNXMediaRendererTask::kTaskTypeSeek ||
                           awaited == ORNXMediaRendererTask::kTaskTypePause ||
                           awaited == ORNXMediaRendererTask::kTaskTypeVolume ||
                           awaited == ORNXMediaRendererTask::kTaskTypeMute) {
                    setTaskToFinish(ORNXMediaRendererTask::kTaskTypePlaybackFinished);
                }
                break;
            case ORNXRendererTransportStatePausedPlayback:
                if (awaited == ORNXMediaRendererTask::kTaskTypePause ||
                    awaited == ORNXMediaRendererTask::kTaskTypeInit) {
                    ORNXLog(this, QStringLiteral("ORNXMediaRenderer: PAUSED"));
                    setTaskToFinish(-1);
                }
                break;
            case ORNXRendererTransportStateStopped:
            case ORNXRendererTransportStateNoMediaPresent:
                if (awaited == ORNXMediaRendererTask::kTaskTypePlaybackFinished &&
                    state_->transportStatus() != ORNXRendererTransportStatusPrepare) {
                    endOfItem();
                } else if (awaited == ORNXMediaRendererTask::kTaskTypeInit) {
                    setTaskToFinish(-1);
                } else if (awaited == ORNXMediaRendererTask::kTaskTypePlayback &&
                           isWorkaroundEnabled(QStringLiteral("XBMCPictureDisplayBug"))) {
                    ORNXLog(this,
                            QStringLiteral("ORNXMediaRenderer: XBMC workaround, taskToFinish: PLAYBACK"));
                    setTaskToFinish(-1);
                }
                break;
            case ORNXRendererTransportStateTransitioning:
                if (awaited == ORNXMediaRendererTask::kTaskTypePlayback)
                    startProxyResponseTimer(kProxyResponseSeconds);
                ORNXLog(this, QStringLiteral("TRANSITIONING"));
                break;
            default:
                break;
        }
    }
    playback_.put(&Playback::lastError, error);
}

void ORNXMediaRenderer::endOfItem()
{
    ORNXLog(this, QStringLiteral("ORNXMediaRenderer: STOPPED, NOT PREPARE"));
    playback_.with([](Playback& p) {
        p.usingProxy = false;
        p.taskToFinish = -1;
    });
    orv::NotificationCenter::defaultCenter().post(OrvantideDidStopPlayingContent);
    const auto list = playlist();
    const int32_t autoplay = list ? list->autoplay() : 0;
    if (autoplay == 2) {
        ORNXLog(this, QStringLiteral("ORNXMediaRenderer: PLAY NEXT"));
        playNext();
    } else if (autoplay == 1) {
        ORNXLog(this, QStringLiteral("ORNXMediaRenderer: PLAY AGAIN"));
        playCurrent();
    } else if (autoplay == 3 && list->count() > 0) {
        ORNXLog(this, QStringLiteral("ORNXMediaRenderer: PLAY RANDOM"));
        playAtIndex(static_cast<int64_t>(QRandomGenerator::global()->generate() % list->count()));
    } else {
        // Also random play of an empty playlist: there is nothing to pick.
        ORNXLog(this, QStringLiteral("ORNXMediaRenderer: STOP WITH LOGO FORCED"));
        orv::NotificationCenter::defaultCenter().post(ORNXDidStopPlayingContent);
    }
}

void ORNXMediaRenderer::checkHLSEnd()
{
    const auto item = currentMediaItem();
    const auto resource = item ? item->mainResource() : nullptr;
    if (!resource) return;
    const double duration = static_cast<double>(resource->duration());
    if (duration <= 0 || state_->trackPosition() < duration - kHLSEndMarginSeconds || !resource->isHLSProxy())
        return;
    ORNXLog(this, QStringLiteral("will stop HLS"));
    playback_.with([](Playback& p) {
        p.currentMediaItem = nullptr;
        p.shouldStopHLSPlayback = true;
    });
    orv::MainThread::after(static_cast<int64_t>(kHLSStopDelaySeconds * 1e9), [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self || !self->playback_.assign(&Playback::shouldStopHLSPlayback, false)) return;
        self->addStopTask();
        orv::NotificationCenter::defaultCenter().post(ORNXDidStopPlayingContent);
    });
}

// ---- Watchdogs --------------------------------------------------------------------------------

void ORNXMediaRenderer::startProxyResponseTimer(double seconds)
{
    if (!isUsingProxy()) return;
    ORNXLog(this, QStringLiteral("Start requested"));
    if (playback_.get(&Playback::proxyTimerStarted)) return;
    stopProxyResponseTimer();
    proxyResponseTimer_.start(seconds, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->proxyResponseTimeout();
    });
    playback_.put(&Playback::proxyTimerStarted, true);
    ORNXLog(this, QStringLiteral("Start proxy response timer %1").arg(seconds, 0, 'f', 6));
}

void ORNXMediaRenderer::stopProxyResponseTimer()
{
    if (!isUsingProxy()) return;
    ORNXLog(this, QStringLiteral("Stop requested"));
    if (!proxyResponseTimer_.cancel()) return;
    playback_.put(&Playback::proxyTimerStarted, false);
    ORNXLog(this, QStringLiteral("Stop proxy response timer"));
}

void ORNXMediaRenderer::proxyResponseTimeout()
{
    ORNXLog(this, QStringLiteral("TIMEOUT: NO REQUEST FROM RENDERER"));
    if (retriesOfCurrentItem() >= kMaxRetries) {
        const auto delegate = ORNXSDKFacade::hostDelegate();
        if (delegate && !delegate->showSDKAlertForType(1).value_or(false))
            delegate->alertFromSDK(
                ORNXLocale::GetString(QStringLiteral("Error occurred on device.")),
                ORNXLocale::GetString(QStringLiteral("Please try again or reset your play-out device.")), 1);
        playback_.put(&Playback::retryCount, 0);
    } else {
        retryCurrentItem("RETRYING %1");
    }
}

void ORNXMediaRenderer::startTestAppTimer()
{
    stopTestAppTimer();
    testAppTimer_.start(kTestAppSeconds, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->stopRenderer();
    });
}

void ORNXMediaRenderer::stopTestAppTimer()
{
    testAppTimer_.cancel();
}

// ---- Notifications ----------------------------------------------------------------------------

void ORNXMediaRenderer::didReceiveNotification(const orv::Notification& notification)
{
    if (notification.name == ORNX_SET_RENDERER_PLAYLIST) {
        ORNXLog(this, QStringLiteral("ORNXMediaRenderer: SetRendererPlaylistNotification"));
        const auto wrapper = registry();
        if (!wrapper || wrapper->currentMediaRenderer().get() != this || isFinishing()) return;
        ORNXLog(this, QStringLiteral("ORNXMediaRenderer: SETTING PLAYLIST"));
        // The poster sends a playlist (or a list) as the object.
        setMediaItemList(std::static_pointer_cast<ORNXMediaPlayList>(notification.object));
        playCurrent();
    } else if (notification.name == ORNX_PROXY_CONNECTION_STARTED_NOTIFICATION) {
        const auto connection = std::static_pointer_cast<ORNXProxyConnection>(notification.object);
        ORNXLog(this,
                QStringLiteral("proxy passed by notification %1").arg(quintptr(connection.get()), 0, 16));
        if (!connection || state_->transportState() != ORNXRendererTransportStateTransitioning) return;
        const QString proxied = connection->proxyURL() + connection->reqURL().path();
        const QString currentURI = playback_.get(&Playback::currentURI);
        ORNXLog(this, QStringLiteral("proxyURL: %1 | currentURI: %2").arg(proxied, currentURI));
        if (currentURI != proxied) return;
        ORNXLog(this, QStringLiteral("URI is the same"));
        stopProxyResponseTimer();
        startProxyResponseTimer(kProxyResponseSeconds);
    }
}

// ---- Accessors --------------------------------------------------------------------------------

std::shared_ptr<ORNXRendererDevice> ORNXMediaRenderer::rendererDevice() const
{
    return device_;
}

bool ORNXMediaRenderer::isWorkaroundEnabled(const QString& name) const
{
    // Asked at every use: the database may have applied a newer list since the selection.
    const auto device = rendererDevice();
    if (!device) return false;
    const auto workarounds =
        ORNXRendererCapabilitiesManager::defaultManager().getWorkaroundsForDevice(device.get());
    return workarounds && workarounds->isWorkaroundEnabled(name);
}

QString ORNXMediaRenderer::uuid() const
{
    return device_ ? textOf(device_->uuid()) : QString();
}

QString ORNXMediaRenderer::friendlyName() const
{
    return device_ ? textOf(device_->friendlyName()) : QString();
}

std::shared_ptr<ORNXMediaPlayList> ORNXMediaRenderer::playlist() const
{
    return playback_.get(&Playback::playlist);
}

std::shared_ptr<ORNXRendererDeviceState> ORNXMediaRenderer::state() const
{
    return state_;
}

std::shared_ptr<ORNXMediaItem> ORNXMediaRenderer::currentMediaItem() const
{
    return playback_.get(&Playback::currentMediaItem);
}

float ORNXMediaRenderer::volume() const
{
    return playback_.get(&Playback::volume);
}

bool ORNXMediaRenderer::mute() const
{
    return playback_.get(&Playback::mute);
}

void ORNXMediaRenderer::setStopRetry(bool stopRetry)
{
    playback_.put(&Playback::stopRetry, stopRetry);
}

bool ORNXMediaRenderer::isStopRetry() const
{
    return playback_.get(&Playback::stopRetry);
}

void ORNXMediaRenderer::setRetryFlag(bool retry)
{
    playback_.put(&Playback::retryFlag, retry);
}

bool ORNXMediaRenderer::isRetryFlagSet() const
{
    return playback_.get(&Playback::retryFlag);
}

int32_t ORNXMediaRenderer::taskToFinish() const
{
    return playback_.get(&Playback::taskToFinish);
}

void ORNXMediaRenderer::setTaskToFinish(int32_t type)
{
    playback_.put(&Playback::taskToFinish, type);
}

int32_t ORNXMediaRenderer::lastError() const
{
    return playback_.get(&Playback::lastError);
}

int32_t ORNXMediaRenderer::retryCount() const
{
    return playback_.get(&Playback::retryCount);
}

bool ORNXMediaRenderer::initializing() const
{
    return playback_.get(&Playback::initializing);
}

bool ORNXMediaRenderer::loggingOut() const
{
    return playback_.get(&Playback::loggingOut);
}

void ORNXMediaRenderer::setLoggingOut(bool loggingOut)
{
    playback_.put(&Playback::loggingOut, loggingOut);
}

bool ORNXMediaRenderer::isUsingProxy() const
{
    return playback_.get(&Playback::usingProxy);
}

void ORNXMediaRenderer::setUsingProxy(bool usingProxy)
{
    playback_.put(&Playback::usingProxy, usingProxy);
}

bool ORNXMediaRenderer::shouldStopHLSPlayback() const
{
    return playback_.get(&Playback::shouldStopHLSPlayback);
}

void ORNXMediaRenderer::installTransportStatePublisher(TransportStatePublisher publisher)
{
    PublisherSlot::set(std::move(publisher));
}

void ORNXMediaRenderer::publishTransportState(int32_t rendererTransportState) const
{
    if (const auto publisher = PublisherSlot::get()) publisher(*this, rendererTransportState);
}

#include "capture/MirroringEngine.h"

#include <QThread>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "capture/ActivityWatch.h"
#include "capture/CaptureEngine.h"
#include "capture/DeviceManager.h"
#include "capture/DevicesAndMedia.h"
#include "capture/FFmpegMuxer.h"
#include "capture/MPEG2TSDataProvider.h"
#include "capture/SampleProcessor.h"
#include "capture/StreamResolutionRules.h"
#include "platform/Check.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/PlatformLog.h"
#include "platform/Settings.h"

namespace {

const QString kTransportStateKey = QStringLiteral("transportState");
const QString kTrackPositionKey = QStringLiteral("trackPosition");
const QString kQualityTierKey = QStringLiteral("qualityTier");

// Devices that keep reading the stream for a while after the stop command.
const QStringList& delayedTeardownAliases()
{
    static const QStringList aliases{
        QStringLiteral("SonyTV"),   QStringLiteral("ROKU"),       QStringLiteral("ROKU_Manual"),
        QStringLiteral("LGDLNATV"), QStringLiteral("LGTVNative"), QStringLiteral("ANDROIDTV"),
        QStringLiteral("FireTV"),   QStringLiteral("FireTVOON"),  QStringLiteral("HisenseTV"),
    };
    return aliases;
}

std::shared_ptr<ORNXRendererDevice> currentDevice()
{
    const auto devices = DeviceManager::installed();
    return devices ? devices->currentDevice() : nullptr;
}

QString friendlyNameOf(const std::shared_ptr<ORNXRendererDevice>& device)
{
    return device ? device->friendlyName().value_or(QString()) : QStringLiteral("(null)");
}

QString calledOnLine(const char* method)
{
    return QStringLiteral("%1 called on %2 thread %3")
        .arg(QLatin1String(method))
        .arg(orv::MainThread::isMainThread() ? QStringLiteral(" the main") : QString())
        .arg(quintptr(QThread::currentThreadId()), 0, 16);
}

// A blocking read's answer, shared with the completion that may come after the wait gave up.
template <class T>
struct Rendezvous {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<T> value;

    void put(T v)
    {
        {
            std::lock_guard lock(mutex);
            value = std::move(v);
        }
        done.notify_all();
    }
    std::optional<T> wait(int64_t limitMs)
    {
        std::unique_lock lock(mutex);
        done.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return value.has_value(); });
        return value;
    }
};

}  // namespace

// --- Creation

std::shared_ptr<MirroringEngine> MirroringEngine::sharedInstance()
{
    // Never destroyed: the HTTP connection queue and the pipeline queues may read it until exit.
    static auto* instance = new std::shared_ptr<MirroringEngine>(create(Options{}));
    return *instance;
}

std::shared_ptr<MirroringEngine> MirroringEngine::create(Options options)
{
    std::shared_ptr<MirroringEngine> engine(new MirroringEngine(std::move(options)));
    engine->fillDefaults();
    std::weak_ptr<MirroringEngine> weak = engine;
    orv::NotificationCenter::defaultCenter().addObserver(
        engine.get(), ORNXLGTVNoDataRestartMirroring, [weak](const orv::Notification&) {
            if (auto self = weak.lock())
                self->onControlRunner([self] { self->restartMirroringDueToNodata(); });
        });
    return engine;
}

MirroringEngine::MirroringEngine(Options options) : options_(std::move(options))
{
    control_ = options_.controlRunner ? options_.controlRunner : &orv::MainThread::runner();
}

void MirroringEngine::fillDefaults()
{
    if (!options_.makeDataProvider)
        options_.makeDataProvider = [] { return std::make_shared<MPEG2TSDataProvider>(); };
    std::weak_ptr<MirroringEngine> weak = weak_from_this();
    if (!options_.makeSampleProcessor)
        options_.makeSampleProcessor = [weak] {
            // The start asked the server already, off the control runner.
            SampleProcessor::Options options;
            if (auto self = weak.lock())
                options.systemAudioAtStart = self->session_.get(&Session::systemAudioAtStart);
            return SampleProcessor::create(std::move(options));
        };
    if (!options_.makeCaptureEngine) options_.makeCaptureEngine = [] { return CaptureEngine::create(); };
    if (!options_.askSoundServer)
        options_.askSoundServer = [](std::function<void(const CaptureEngine::SoundAtStart&)> answered) {
            if (!orv::Settings::standard().boolValue(QStringLiteral("enableAudio"))) {
                answered(CaptureEngine::SoundAtStart{});  // without sound nothing is asked
                return;
            }
            CaptureEngine::runSoundControl(
                [answered = std::move(answered)] { answered(CaptureEngine::askSoundAtStart()); });
        };
    if (!options_.startCapture)
        options_.startCapture = [weak](const CaptureEngine::SoundAtStart& sound,
                                       std::function<void(int32_t)> done) {
            auto self = weak.lock();
            auto capture = self ? self->captureEngine() : nullptr;
            if (capture)
                capture->startCapture(sound, std::move(done));
            else
                done(CaptureEngine::ScreenCaptureFailed);
        };
}

MirroringEngine::~MirroringEngine()
{
    orv::NotificationCenter::defaultCenter().removeObserver(this);
    disableKVO();
    if (auto capture = captureEngine(); capture && capture->isCapturing()) capture->stopCapture();
}

void MirroringEngine::onControlRunner(std::function<void()> work)
{
    if (control_->isCurrent()) {
        work();
        return;
    }
    std::weak_ptr<MirroringEngine> weak = weak_from_this();
    control_->post([weak, work = std::move(work)] {
        if (auto self = weak.lock()) work();
    });
}

void MirroringEngine::postDelayedOnControlRunner(int64_t delayNs, std::function<void()> work)
{
    std::weak_ptr<MirroringEngine> weak = weak_from_this();
    control_->postDelayed(delayNs, [weak, work = std::move(work)] {
        if (auto self = weak.lock()) work();
    });
}

// --- State

int32_t MirroringEngine::currentState() const
{
    return session_.get(&Session::currentState);
}

void MirroringEngine::changeCurrentStateTo(int32_t state)
{
    if (session_.assign(&Session::currentState, state)) emit currentStateChanged(state);
}

std::optional<bool> MirroringEngine::isIdle()
{
    if (hasActivityCheckTimer())
        ORNXLog(this, QStringLiteral("WARNING: activityCheckTimer is defined when idle!"));
    if (session_.read([](const Session& s) { return bool(s.stopDLNAPlaybackCompletionBlock); }))
        ORNXLog(this, QStringLiteral("WARNING: stopDLNAPlaybackCompletionBlock is defined when idle!"));
    return currentState() == MirroringEngineStateIdle;
}

bool MirroringEngine::isStartingMirroring() const
{
    if (!hasActivityCheckTimer())
        ORNXLog(this, QStringLiteral("WARNING: activityCheckTimer is not defined when starting mirroring!"));
    return currentState() == MirroringEngineStateStarting;
}

bool MirroringEngine::isMirroring() const
{
    if (!hasActivityCheckTimer())
        ORNXLog(this, QStringLiteral("WARNING: activityCheckTimer is not defined when mirroring!"));
    if (DevicesAndMedia::transportState() != 1)
        ORNXLog(this, QStringLiteral("WARNING: The SDK state is not Playing when mirroring!"));
    if (!lastTvDataRequestTime())
        ORNXLog(this, QStringLiteral("WARNING: The TV never requested stream data when mirroring!"));
    return currentState() == MirroringEngineStateMirroring;
}

QString MirroringEngine::transportStateString(int32_t state)
{
    switch (state) {
        case 1:
            return QStringLiteral("ORNXDeviceTransportStatePlaying");
        case 2:
            return QStringLiteral("ORNXDeviceTransportStatePaused");
        case 3:
            return QStringLiteral("ORNXDeviceTransportStateStopped");
        case 4:
            return QStringLiteral("ORNXDeviceTransportStateTransitioning");
        case 5:
            return QStringLiteral("ORNXDeviceTransportStateNoMediaPresent");
        case 6:
            return QStringLiteral("ORNXDeviceTransportStateBuffering");
        default:
            return QStringLiteral("ORNXDeviceTransportStateUndefined");
    }
}

// --- Start

void MirroringEngine::startMirroring()
{
    ORNX_DCHECK_ON(*control_);
    ORNXLog(this, calledOnLine("-[MirroringEngine startMirroring]"));
    changeCurrentStateTo(MirroringEngineStateStarting);
    const auto device = currentDevice();
    if (device) device->setPlaybackURL(QString());
    if (!device) {
        ORNXLog(this, QStringLiteral("ERROR: Cannot start mirroring - no target device is defined"));
        changeCurrentStateTo(MirroringEngineStateIdle);
        return;
    }
    ORNXLog(this, QStringLiteral("Start mirroring at %1").arg(friendlyNameOf(device)));
    const int64_t now = orv::nowNs();
    auto stale = session_.with([&](Session& s) {
        ++s.sessionNumber;
        s.startMirroringClickTime = now;
        s.lastTrackPositionUpdateTime.reset();
        s.trackPositionUpdatesCount = 0;
        s.didTVStartPlaying = false;
        s.lastTvDataRequestTime.reset();
        s.startAtSoundServer = true;
        return std::exchange(s.stopDLNAPlaybackCompletionBlock, {});
    });
    stale = nullptr;  // released outside the lock
    setMirroringDuration(0);
    const uint64_t session = session_.get(&Session::sessionNumber);
    std::weak_ptr<MirroringEngine> weak = weak_from_this();
    options_.askSoundServer([weak, session](const CaptureEngine::SoundAtStart& sound) {
        if (auto self = weak.lock())
            self->onControlRunner([self, session, sound] { self->startWithSound(session, sound); });
    });
}

bool MirroringEngine::isStartOf(uint64_t session) const
{
    return session_.read([&](const Session& s) {
        return s.sessionNumber == session && s.currentState == MirroringEngineStateStarting;
    });
}

void MirroringEngine::startWithSound(uint64_t session, const CaptureEngine::SoundAtStart& sound)
{
    ORNX_DCHECK_ON(*control_);
    if (!isStartOf(session)) {
        ORNXLog(this, QStringLiteral("A start stopped while the sound server was asked goes no further"));
        return;
    }
    session_.assign(&Session::systemAudioAtStart, sound.enabled != AudioDriverManager::DriverAnswer::No);
    prepareForMirroring();
    std::weak_ptr<MirroringEngine> weak = weak_from_this();
    options_.startCapture(sound, [weak, session](int32_t result) {
        if (auto self = weak.lock())
            self->onControlRunner([self, session, result] { self->captureStarted(session, result); });
    });
}

void MirroringEngine::captureStarted(uint64_t session, int32_t result)
{
    ORNX_DCHECK_ON(*control_);
    if (!isStartOf(session)) {
        ORNXLog(this, QStringLiteral("A start stopped while its sound capture started goes no further"));
        return;
    }
    session_.assign(&Session::startAtSoundServer, false);
    const auto device = currentDevice();
    if (result != CaptureEngine::Started) {
        const bool screen = result == CaptureEngine::ScreenCaptureFailed;
        ORNXLog(this, QStringLiteral("WARNING: Cannot start mirroring - %1")
                          .arg(screen ? QStringLiteral("Screen capture failed")
                                      : QStringLiteral("Audio capture failed")));
        orv::Notification notification;
        notification.name = MirroringEngineErrorNotification;
        notification.object = shared_from_this();
        notification.sender = this;
        notification.userInfo.insert(QStringLiteral("ErrorCode"), screen ? MirroringErrorScreenCaptureFailed
                                                                         : MirroringErrorAudioCaptureFailed);
        orv::NotificationCenter::defaultCenter().post(notification);
        stopStreamGeneration();
        return;
    }
    enableKVO();
    const auto processor = sampleProcessor();
    const QUrl url(QString::fromLatin1(processor && processor->isUsingX264Encoder() ? kMirrorURLNoHWEncoder
                                                                                    : kMirrorURL));
    ORNXLog(this, QStringLiteral("Play %1 on %2").arg(url.toString(), friendlyNameOf(device)));
    if (const auto api = DevicesAndMedia::installed())
        api->playMedia(url, device, false);
    else
        ORNXLog(this, QStringLiteral("ERROR: No device-and-media API to play the stream on the device"));
    runActivityCheckTimer();
}

void MirroringEngine::prepareForMirroring()
{
    ORNXLog(this, calledOnLine("-[MirroringEngine prepareForMirroring]"));
    if (options_.defineTargetStreamResolution)
        options_.defineTargetStreamResolution();
    else
        defineTargetStreamResolution();
    // The order matters: the capture engine reads the frame processor's settings when it starts.
    if (!DeviceManager::sessionDeviceIsCMAF() && !tsDataProvider())
        setTsDataProvider(options_.makeDataProvider());
    if (!sampleProcessor()) setSampleProcessor(options_.makeSampleProcessor());
    if (!captureEngine()) setCaptureEngine(options_.makeCaptureEngine());
}

// --- Stop

void MirroringEngine::stopMirroringWithCompletionBlock(std::function<void()> completion)
{
    auto replaced = session_.with(
        [&](Session& s) { return std::exchange(s.stopDLNAPlaybackCompletionBlock, std::move(completion)); });
    replaced = nullptr;
    stopMirroring();
}

void MirroringEngine::stopMirroring()
{
    ORNX_DCHECK_ON(*control_);
    const auto device = currentDevice();
    ORNXLog(this, QStringLiteral("Stop mirroring to %1").arg(friendlyNameOf(device)));
    // While a start is under way the play command is still on its way to the device, and the
    // Stopped it last reported says nothing about what it is about to do: the stop goes after
    // the play command (and cancels what of it is still queued) whatever the device reported.
    const bool startUnderWay = currentState() == MirroringEngineStateStarting;
    const bool atSoundServer = session_.get(&Session::startAtSoundServer);
    changeCurrentStateTo(MirroringEngineStateStopping);
    if (startUnderWay && atSoundServer) {
        // The start is still at the sound server: nothing was played, so nothing is waited for.
        stopStreamGeneration();
        return;
    }
    stopActivityCheckTimer();
    setMirroringDuration(0);
    if (startUnderWay || DevicesAndMedia::transportState() != 3)
        if (const auto api = DevicesAndMedia::installed()) api->stopMediaOnDevice(device);
    // Devices that never report Stopped are torn down all the same.
    const uint64_t session = session_.get(&Session::sessionNumber);
    postDelayedOnControlRunner(kStopFallbackDelayNs, [this, session] {
        if (session_.get(&Session::sessionNumber) != session || hasActivityCheckTimer() ||
            currentState() == MirroringEngineStateIdle)
            return;
        stopStreamGenerationWithPossibleDelay();
    });
}

void MirroringEngine::stopMirroringWithError(int32_t code)
{
    ORNXLog(this, QStringLiteral("Stop mirroring with error code %1").arg(code));
    std::weak_ptr<MirroringEngine> weak = weak_from_this();
    auto post = [weak, code] {
        auto self = weak.lock();
        if (!self) return;
        orv::Notification notification;
        notification.name = MirroringEngineErrorNotification;
        notification.object = self;
        notification.sender = self.get();
        notification.userInfo.insert(QStringLiteral("ErrorCode"), code);
        orv::NotificationCenter::defaultCenter().post(notification);
    };
    // Without a session (a played file failed) there is nothing to stop or tear down: stopping
    // would only hold the engine in the stopping state for the teardown's wait, and whoever
    // plays the file learns of the failure that much later.
    if (currentState() == MirroringEngineStateIdle) {
        control_->post(std::move(post));
        return;
    }
    stopMirroringWithCompletionBlock(std::move(post));
}

void MirroringEngine::restartMirroringOrStartIfIdle(bool startIfIdle)
{
    if (currentState() != MirroringEngineStateIdle) {
        ORNXLog(this, QStringLiteral("Restart screen mirroring"));
        std::weak_ptr<MirroringEngine> weak = weak_from_this();
        stopMirroringWithCompletionBlock([weak] {
            if (auto self = weak.lock()) self->startMirroring();
        });
    } else if (startIfIdle) {
        startMirroring();
    }
}

void MirroringEngine::restartMirroringDueToNodata()
{
    ORNXLog(this, QStringLiteral("restartMirroringDueToNodata"));
    restartMirroringOrStartIfIdle(false);
}

void MirroringEngine::stopStreamGenerationWithPossibleDelay()
{
    disableKVO();
    ORNXLog(this, QStringLiteral("stopStreamGenerationWithPossibleDelay"));
    if (!delayedTeardownAliases().contains(DeviceManager::sessionDeviceAlias())) {
        stopStreamGeneration();
        return;
    }
    // Tagged with its session: a restart in the meantime has a session of its own that this
    // teardown must leave running.
    const uint64_t session = session_.get(&Session::sessionNumber);
    postDelayedOnControlRunner(kDelayedTeardownNs, [this, session] {
        if (session_.get(&Session::sessionNumber) != session) {
            ORNXLog(this, QStringLiteral("Skip the delayed teardown of an earlier session"));
            return;
        }
        stopStreamGeneration();
    });
}

void MirroringEngine::stopStreamGeneration()
{
    ORNX_DCHECK_ON(*control_);
    ORNXLog(this, QStringLiteral("stopStreamGeneration"));
    if (hasActivityCheckTimer()) stopActivityCheckTimer();
    session_.with([](Session& s) {
        s.startMirroringClickTime.reset();
        s.startAtSoundServer = false;
    });
    if (auto capture = captureEngine()) {
        capture->stopCapture();
        setCaptureEngine(nullptr);
    }
    if (auto processor = sampleProcessor()) {
        processor->stopOperation();
        setSampleProcessor(nullptr);
    }
    if (auto provider = tsDataProvider()) {
        provider->stopOperation();
        setTsDataProvider(nullptr);
    }
    if (auto muxer = ffmpegMuxer()) {
        muxer->finilizeFile();
        setFfmpegMuxer(nullptr);
    }
    if (session_.read([](const Session& s) { return bool(s.stopDLNAPlaybackCompletionBlock); })) {
        std::weak_ptr<MirroringEngine> weak = weak_from_this();
        control_->post([weak] {
            auto self = weak.lock();
            if (!self) return;
            auto completion = self->session_.with(
                [](Session& s) { return std::exchange(s.stopDLNAPlaybackCompletionBlock, {}); });
            if (completion) completion();
        });
    }
    changeCurrentStateTo(MirroringEngineStateIdle);
    // No muxer comes for the reads that waited for this session's.
    answerPendingCMAFReads(nullptr);
}

// --- Observation of the device-and-media API

void MirroringEngine::enableKVO()
{
    const auto api = DevicesAndMedia::installed();
    if (!isDisabledKVO_.exchange(false) || !api) return;
    std::weak_ptr<MirroringEngine> weak = weak_from_this();
    kvoToken_.store(api->addObserver([weak](const QString& key) {
        if (auto self = weak.lock()) self->observeValueForKeyPath(key);
    }));
}

void MirroringEngine::disableKVO()
{
    if (!isDisabledKVO_.exchange(true)) {
        const uint64_t token = kvoToken_.exchange(0);
        if (const auto api = DevicesAndMedia::installed(); api && token) api->removeObserver(token);
    }
}

void MirroringEngine::observeValueForKeyPath(const QString& key)
{
    if (isDisabledKVO_.load()) return;
    if (key == kTrackPositionKey) {
        trackPositionChanged();
    } else if (key == kTransportStateKey) {
        // Session control stays on its runner; a report that arrives after observation
        // ended is dropped there.
        onControlRunner([this] {
            if (!isDisabledKVO_.load()) transportStateChanged();
        });
    } else if (key == kQualityTierKey) {
        const auto api = DevicesAndMedia::installed();
        if (auto processor = sampleProcessor(); processor && api)
            processor->setSamsungNativeQualityTier(api->qualityTier(), false);
    }
}

void MirroringEngine::trackPositionChanged()
{
    const auto api = DevicesAndMedia::installed();
    if (!api) return;
    const double position = api->trackPosition();
    const int64_t now = orv::nowNs();
    const std::optional<uint64_t> count = session_.with([&](Session& s) -> std::optional<uint64_t> {
        if (!s.lastTvDataRequestTime) return std::nullopt;
        s.lastTrackPositionUpdateTime = now;
        return ++s.trackPositionUpdatesCount;
    });
    if (!count) {
        ORNXLog(this,
                QStringLiteral("WARNING: Ignore a trackPosition update received before any data requests: "
                               "value is %1, duration is %2")
                    .arg(position, 0, 'f', 6)
                    .arg(api->duration(), 0, 'f', 6));
        return;
    }
    if (*count <= 10)
        ORNXLog(this,
                QStringLiteral("Received trackPosition update # %1 with the value of %2. Duration is %3")
                    .arg(*count)
                    .arg(position, 0, 'f', 6)
                    .arg(api->duration(), 0, 'f', 6));
    if (isMirroring())
        if (auto processor = sampleProcessor()) processor->updateCurrentTrackPosition(position);
}

void MirroringEngine::transportStateChanged()
{
    const int32_t state = DevicesAndMedia::transportState();
    ORNXLog(this, QStringLiteral("Transport state has changed to %1").arg(transportStateString(state)));
    if (state == 1) {
        session_.with([](Session& s) { s.didTVStartPlaying = true; });
        changeCurrentStateTo(MirroringEngineStateMirroring);
    } else if (state == 3) {
        stopStreamGenerationWithPossibleDelay();
    }
}

// --- The activity watch

void MirroringEngine::runActivityCheckTimer()
{
    const uint64_t session = session_.get(&Session::sessionNumber);
    std::weak_ptr<MirroringEngine> weak = weak_from_this();
    control_->post([weak, session] {
        auto self = weak.lock();
        if (!self) return;
        // A stop that came first leaves nothing to watch.
        const int32_t state = self->currentState();
        if (self->session_.get(&Session::sessionNumber) != session ||
            (state != MirroringEngineStateStarting && state != MirroringEngineStateMirroring))
            return;
        const uint64_t timer = self->nextTimerNumber_.fetch_add(1);
        self->activityCheckTimer_.store(timer);
        ORNXLog(self.get(), QStringLiteral("Activity check timer is configured"));
        self->postDelayedOnControlRunner(kActivityCheckPeriodNs,
                                         [self = self.get(), timer] { self->activityTick(timer); });
    });
}

void MirroringEngine::activityTick(uint64_t timer)
{
    if (activityCheckTimer_.load() != timer) return;
    checkActivityState();
    if (activityCheckTimer_.load() == timer)
        postDelayedOnControlRunner(kActivityCheckPeriodNs, [this, timer] { activityTick(timer); });
}

void MirroringEngine::stopActivityCheckTimer()
{
    if (activityCheckTimer_.exchange(0) != 0) ORNXLog(this, QStringLiteral("Stop the activity check timer"));
}

void MirroringEngine::checkActivityState()
{
    ORNX_DCHECK_ON(*control_);
    ActivityWatch::Observed observed;
    observed.nowNs = orv::nowNs();
    session_.read([&](const Session& s) {
        observed.sessionStartNs = s.startMirroringClickTime;
        observed.lastDataRequestNs = s.lastTvDataRequestTime;
        observed.lastPositionUpdateNs = s.lastTrackPositionUpdateTime;
        observed.positionUpdates = s.trackPositionUpdatesCount;
        observed.didTVStartPlaying = s.didTVStartPlaying;
        return 0;
    });
    if (const auto device = currentDevice()) {
        observed.deviceAlias = device->alias().value_or(QString());
        observed.deviceProductCap = device->productCap();
    }
    if (const auto provider = tsDataProvider()) observed.bufferedBytes = provider->bufferedBytes();
    const ActivityWatch::Verdict verdict = ActivityWatch::check(observed);
    setMirroringDuration(verdict.mirroringDuration);
    for (const QString& line : verdict.logLines) ORNXLog(this, line);
    if (verdict.errorCode != 0) stopMirroringWithError(verdict.errorCode);
}

// --- Capture source and per-session objects

uint32_t MirroringEngine::capturedDisplayID() const
{
    return session_.get(&Session::capturedDisplayID);
}

void MirroringEngine::setCapturedDisplayID(uint32_t displayID)
{
    store(&Session::capturedDisplayID, displayID);
    emit capturedDisplayIDChanged(displayID);
}

int64_t MirroringEngine::capturedWindowNumber() const
{
    return session_.get(&Session::capturedWindowNumber);
}

void MirroringEngine::setCapturedWindowNumber(int64_t windowNumber)
{
    store(&Session::capturedWindowNumber, windowNumber);
    emit capturedWindowNumberChanged(windowNumber);
}

std::shared_ptr<SampleProcessor> MirroringEngine::sampleProcessor() const
{
    return session_.get(&Session::sampleProcessor);
}

void MirroringEngine::setSampleProcessor(std::shared_ptr<SampleProcessor> processor)
{
    store(&Session::sampleProcessor, std::move(processor));
    emit sampleProcessorChanged();
}

std::shared_ptr<MPEG2TSDataProvider> MirroringEngine::tsDataProvider() const
{
    return session_.get(&Session::tsDataProvider);
}

void MirroringEngine::setTsDataProvider(std::shared_ptr<MPEG2TSDataProvider> provider)
{
    store(&Session::tsDataProvider, std::move(provider));
    emit tsDataProviderChanged();
}

std::shared_ptr<FFmpegMuxer> MirroringEngine::ffmpegMuxer() const
{
    return session_.get(&Session::ffmpegMuxer);
}

void MirroringEngine::setFfmpegMuxer(std::shared_ptr<FFmpegMuxer> muxer)
{
    store(&Session::ffmpegMuxer, muxer);
    if (muxer) answerPendingCMAFReads(muxer);
}

std::shared_ptr<CaptureEngine> MirroringEngine::captureEngine() const
{
    return session_.get(&Session::captureEngine);
}

void MirroringEngine::setCaptureEngine(std::shared_ptr<CaptureEngine> engine)
{
    store(&Session::captureEngine, std::move(engine));
    emit captureEngineChanged();
}

std::optional<int64_t> MirroringEngine::lastTrackPositionUpdateTime() const
{
    return session_.get(&Session::lastTrackPositionUpdateTime);
}

std::optional<int64_t> MirroringEngine::lastTvDataRequestTime() const
{
    return session_.get(&Session::lastTvDataRequestTime);
}

uint64_t MirroringEngine::trackPositionUpdatesCount() const
{
    return session_.get(&Session::trackPositionUpdatesCount);
}

bool MirroringEngine::didTVStartPlaying() const
{
    return session_.get(&Session::didTVStartPlaying);
}

double MirroringEngine::mirroringDuration() const
{
    return session_.get(&Session::mirroringDuration);
}

void MirroringEngine::setMirroringDuration(double seconds)
{
    store(&Session::mirroringDuration, seconds);
    emit mirroringDurationChanged(seconds);
}

void MirroringEngine::defineTargetStreamResolution()
{
    const bool mirroringWindow = capturedWindowNumber() != -1;
    const uint32_t displayLimit =
        mirroringWindow ? 1080 : CaptureEngine::maxCaptureResolutionForDisplay(capturedDisplayID());
    const uint32_t height = StreamResolutionRules::targetStreamHeight(
        mirroringWindow, displayLimit, CaptureEngine::isHardwareSuitableFor1080pStream());
    ORNXLog(this, QStringLiteral("Set the video stream resolution %1p").arg(height));
    orv::Settings::standard().setValue(QStringLiteral("videoStreamHeight"), height);
}

// --- Delegate callbacks

bool MirroringEngine::orvantideStatusChanged(int32_t status)
{
    ORNXLog(this, QStringLiteral("%1 - new status: %2")
                      .arg(QLatin1String("-[MirroringEngine orvantideStatusChanged:]"))
                      .arg(status));
    return true;
}

bool MirroringEngine::playbackFailedWithError(int32_t code)
{
    ORNXLog(this, QStringLiteral("%1 - error: %2")
                      .arg(QLatin1String("-[MirroringEngine playbackFailedWithError:]"))
                      .arg(code));
    onControlRunner([this] { stopMirroringWithError(MirroringErrorPlaybackFailed); });
    return true;
}

std::optional<bool> MirroringEngine::showSDKAlertForType(int32_t)
{
    return false;  // the SDK then asks alertFromSDK
}

bool MirroringEngine::alertFromSDK(const QString& title, const QString& message, int32_t errorType)
{
    ORNXLog(this, QStringLiteral("%1 receives error of type %2: \"%3\" \"%4\"")
                      .arg(QLatin1String("-[MirroringEngine alertFromSDK:message:errorType:]"))
                      .arg(errorType)
                      .arg(title, message));
    return true;
}

bool MirroringEngine::rokuDeviceDidBecomeActive(const QString& uuid)
{
    const auto device = currentDevice();
    if (device && device->uuid() == uuid)
        ORNXLog(this, ORNXLogText::lines(
                          {QStringLiteral("Roku device \"%1\" became active (the player app is installed)")
                               .arg(friendlyNameOf(device)),
                           QString()}));
    return true;
}

// --- Stream-data hooks

void MirroringEngine::markDataRequest(const QString& firstRequestLine)
{
    const int64_t now = orv::nowNs();
    const bool first = session_.with([&](Session& s) {
        const bool none = !s.lastTvDataRequestTime;
        s.lastTvDataRequestTime = now;
        return none;
    });
    if (first && !firstRequestLine.isEmpty()) ORNXLog(this, firstRequestLine);
}

void MirroringEngine::startDelivery(bool onlyWhileWatching)
{
    if (onlyWhileWatching && !hasActivityCheckTimer()) return;
    if (auto processor = sampleProcessor(); processor && !processor->isDeliveringMediaData())
        processor->setIsDeliveringMediaData(true);
}

bool MirroringEngine::currentDeviceIsSony()
{
    const auto device = currentDevice();
    return device && device->alias() == QStringLiteral("SonyTV");
}

bool MirroringEngine::readDataOfLength(uint64_t length, TSDataCompletion completion)
{
    markDataRequest(QStringLiteral("Received the first TV data request asking for %1 bytes").arg(length));
    startDelivery(true);
    const bool use192 = currentDeviceIsSony();
    const auto provider = tsDataProvider();
    if (!provider) {
        completion(MPEG2TSDataProvider::nullTSPacketsOfSize(kNullPacketsAnswerBytes), use192);
        return true;
    }
    // The provider waits for data on its own queue and answers there.
    std::weak_ptr<MirroringEngine> weak = weak_from_this();
    provider->tsDataOfMaxLength(
        length, [weak, use192, completion = std::move(completion)](std::optional<QByteArray> data) {
            const QByteArray packets =
                data ? *data : MPEG2TSDataProvider::nullTSPacketsOfSize(kNullPacketsAnswerBytes);
            if (packets.isEmpty())
                if (auto self = weak.lock())
                    ORNXLog(self.get(), QStringLiteral("WARNING: delivering a zero-sized TS data chunk"));
            completion(packets, use192);
        });
    return true;
}

bool MirroringEngine::readCMAFFragmentsOfMaxLength(uint64_t maxLength, int64_t afterSequenceNumber,
                                                   CMAFFragmentCompletion completion)
{
    markDataRequest(
        QStringLiteral("Received the first TV CMAF data request asking for %1 bytes").arg(maxLength));
    startDelivery(false);
    if (const auto muxer = ffmpegMuxer()) {
        muxer->returnFragmentsWithBlock(afterSequenceNumber, std::move(completion));
        return true;
    }
    // The frame processor makes the muxer with the first delivered frame; the read waits for
    // it here, off the caller's thread, for a bounded time.
    const uint64_t id = nextCMAFReadID_.fetch_add(1);
    pendingCMAFReads_.with([&](std::vector<PendingCMAFRead>& reads) {
        reads.push_back({id, afterSequenceNumber, std::move(completion)});
    });
    postDelayedOnControlRunner(kCMAFMuxerWaitLimitNs, [this, id] { expireCMAFRead(id, false); });
    // A muxer that arrived meanwhile takes the read at once.
    if (const auto muxer = ffmpegMuxer()) answerPendingCMAFReads(muxer);
    return true;
}

void MirroringEngine::answerPendingCMAFReads(const std::shared_ptr<FFmpegMuxer>& muxer)
{
    auto reads = pendingCMAFReads_.with([](std::vector<PendingCMAFRead>& r) { return std::exchange(r, {}); });
    for (auto& read : reads) {
        if (muxer) {
            muxer->returnFragmentsWithBlock(read.afterSequenceNumber, std::move(read.completion));
            continue;
        }
        read.completion(QByteArray(), 0, 0, 0, 0);
    }
}

bool MirroringEngine::cmafSessionUnderWay() const
{
    const int32_t state = currentState();
    return (state == MirroringEngineStateStarting || state == MirroringEngineStateMirroring) &&
           DeviceManager::sessionDeviceIsCMAF();
}

void MirroringEngine::expireCMAFRead(uint64_t id, bool waitedOn)
{
    // A CMAF session under way makes its muxer with its first frame, which a slow start (a
    // software encoder on a busy machine) brings later than the limit: its reads wait on until
    // the muxer comes or the session ends, and the end answers them.
    if (cmafSessionUnderWay()) {
        const bool waiting = pendingCMAFReads_.read([&](const std::vector<PendingCMAFRead>& reads) {
            return std::any_of(reads.begin(), reads.end(),
                               [&](const PendingCMAFRead& r) { return r.id == id; });
        });
        if (!waiting) return;
        if (!waitedOn)
            ORNXLog(this,
                    QStringLiteral("The CMAF muxer has not come within %1 s of a data request; the request "
                                   "waits for it while the session goes on")
                        .arg(kCMAFMuxerWaitLimitNs / 1'000'000'000));
        postDelayedOnControlRunner(kCMAFMuxerWaitLimitNs, [this, id] { expireCMAFRead(id, true); });
        return;
    }
    CMAFFragmentCompletion expired = pendingCMAFReads_.with([&](std::vector<PendingCMAFRead>& reads) {
        for (auto it = reads.begin(); it != reads.end(); ++it) {
            if (it->id != id) continue;
            CMAFFragmentCompletion completion = std::move(it->completion);
            reads.erase(it);
            return completion;
        }
        return CMAFFragmentCompletion();
    });
    if (!expired) return;
    ORNXLog(this,
            QStringLiteral("WARNING: No CMAF muxer came for a data request; answering it with no data"));
    expired(QByteArray(), 0, 0, 0, 0);
}

std::optional<QByteArray> MirroringEngine::readDataSegmentOfDuration(double& duration)
{
    startDelivery(false);
    markDataRequest(QStringLiteral("Received the first HLS segment request asking for the duration of %1 sec")
                        .arg(duration, 0, 'f', 2));
    QByteArray segment;
    if (const auto provider = tsDataProvider()) {
        auto answer = std::make_shared<Rendezvous<std::pair<QByteArray, double>>>();
        provider->tsDataSegmentOfDuration(duration, [answer](std::optional<QByteArray> data, double seconds) {
            answer->put({data.value_or(QByteArray()), seconds});
        });
        if (const auto got = answer->wait(kBlockingReadLimitMs)) {
            segment = got->first;
            duration = got->second;
        }
    }
    if (segment.isEmpty() || duration <= 0)
        ORNXLog(this, QStringLiteral("WARNING: delivering a TS data segment of size %1 and duration %2 sec")
                          .arg(segment.size())
                          .arg(duration, 0, 'f', 6));
    return segment;
}

bool MirroringEngine::resetStream()
{
    ORNXLog(this, QStringLiteral("Got a TV GET request"));
    // The new reader starts at a fresh key frame: the encoders make the next picture one.
    const auto muxer = ffmpegMuxer();
    const auto provider = tsDataProvider();
    if (muxer) muxer->setForceKeyFrameOnce(true);
    if (provider) {
        provider->requestKeyFrame();
        // And more a moment later, for players that read the parameter sets only once they
        // have set up their streams, after the first key frame went by.
        std::weak_ptr<MPEG2TSDataProvider> weak = provider;
        for (const int64_t delay : kJoiningReaderLaterKeyFramesNs)
            postDelayedOnControlRunner(delay, [weak] {
                if (const auto stillThere = weak.lock()) stillThere->requestKeyFrame();
            });
    }
    return muxer || provider;
}

QByteArray MirroringEngine::nextTsPackets(uint64_t)
{
    return QByteArray();  // packets come through readDataOfLength
}

std::optional<uint32_t> MirroringEngine::deliverTSDataTo(uint8_t* buffer, uint32_t capacity,
                                                         uint64_t* startPTS)
{
    const int64_t started = orv::nowNs();
    startDelivery(false);
    markDataRequest(QString());
    uint32_t written = 0;
    if (const auto provider = tsDataProvider()) {
        auto answer = std::make_shared<Rendezvous<std::pair<QByteArray, uint64_t>>>();
        provider->deliverTSDataTo(capacity, [answer](QByteArray packets, uint64_t startTime) {
            answer->put({std::move(packets), startTime});
        });
        if (const auto got = answer->wait(kBlockingReadLimitMs)) {
            written = uint32_t(std::min<qsizetype>(got->first.size(), capacity));
            if (buffer && written) memcpy(buffer, got->first.constData(), written);
            if (startPTS) *startPTS = got->second;
        }
    }
    orv::platformLog(QStringLiteral("deliverDataFunc returns %1 bytes after %2 sec")
                         .arg(written)
                         .arg(double(orv::nowNs() - started) / 1e9, 0, 'f', 2));
    return written;
}

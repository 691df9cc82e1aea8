#include "capture/CaptureEngine.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "ORNXCommon/ORNXLog.h"
#include "capture/AudioCaptureRecovery.h"
#include "capture/AudioDriverManager.h"
#include "capture/DesktopSession.h"
#include "capture/MirroringEngine.h"
#include "capture/NV12Converter.h"
#include "capture/PipeWireScreenGrabber.h"
#include "capture/PulseAudioCapture.h"
#include "capture/PulseAudioConnection.h"
#include "capture/PulseAudioControl.h"
#include "capture/SampleProcessor.h"
#include "capture/ScreenCastSource.h"
#include "capture/StreamResolutionRules.h"
#include "capture/SystemAudioOutputRestorer.h"
#include "capture/X11DisplayList.h"
#include "capture/X11ScreenGrabber.h"
#include "capture/X11WindowGrabber.h"
#include "platform/Clock.h"
#include "platform/DetachedWork.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "platform/Settings.h"

namespace {

const QString kFillTvScreenKey = QStringLiteral("fillTvScreen");
const QString kEnableAudioKey = QStringLiteral("enableAudio");
const QString kVideoStreamHeightKey = QStringLiteral("videoStreamHeight");
// The frame pool of the display stream: the frame processor holds the newest frame and one
// being encoded, the stream makes the next.
constexpr size_t kFramePoolSize = 3;
// A grab ends this long before the frame clock's tick: timers wake a millisecond or two
// late, and a frame that misses the tick waits a whole period.
constexpr int64_t kFrameClockLeadNs = 4'000'000;
// The wait of a screen cast's start for its first picture (kCastPictureWaitMs unless set).
std::atomic<int> castPictureWaitMs{CaptureEngine::kCastPictureWaitMs};

// A restore of the user's sound output owed by the last stop gets this long at the process's
// end: a server that answers takes milliseconds; one that hangs is not waited for.
constexpr int kRestoreAtExitWaitMs = 500;
// An owed restore that waits for the user's output to come waits no longer at the process's
// end: the output goes to the server's choice, which takes a moment (PipeWire's session
// manager took a second on a machine at a load of 40) and gets this long at most: the
// manager's own bound for the choice, and the calls after it that bring our device back. A
// restore that is leaving the output to the server already gets the same.
constexpr int kLeaveToServerAtExitWaitMs = 3000;

void finishSoundAtExit();

// Whether this process made the restorer of the user's output (it used sound): an exit of a
// process that did not has nothing to wait for.
std::atomic<bool> restorerMade{false};

// A capture's start waits this long at most for the first try to give back an output an
// earlier run left owed: the try makes three calls to the server at most, each within its time
// limit. A server that does not answer is not waited for beyond it.
constexpr int kOwedGiveBackWaitMs = 3 * PulseAudioConnection::kDefaultTimeoutMs + 1000;

// The queue of every session's sound recovery: attempts to reach a sound server that may
// hang run here, never on a thread that delivers or controls anything; so do the restores of
// the user's output after a stop, in order with the attempts.
orv::SerialQueue& audioRecoveryQueue()
{
    static orv::SerialQueue* queue = [] {
        auto* made =
            new orv::SerialQueue(QStringLiteral("OrvantideAudioCaptureRecoveryQueue"));  // never freed
        made->endWithApplication();
        // Qt runs the routines of the application's end in the reverse order of their
        // addition: this one, added after the queue's own end, runs before it.
        qAddPostRoutine(finishSoundAtExit);
        return made;
    }();
    return *queue;
}

SystemAudioOutputRestorer& outputRestorer()
{
    static auto* restorer = [] {
        SystemAudioOutputRestorer::Hooks hooks;
        hooks.serverAnswers = &PulseAudioControl::isServerAvailable;
        hooks.restore = [] { return AudioDriverManager::sharedInstance().restoreSystemAudioOutputDevice(); };
        hooks.outputThere = [] { return AudioDriverManager::sharedInstance().isOriginalAudioDeviceThere(); };
        hooks.leaveToServer = [] { AudioDriverManager::sharedInstance().leaveSystemAudioOutputToServer(); };
        restorerMade.store(true);
        // Never freed, like its queue.
        return new std::shared_ptr(SystemAudioOutputRestorer::create(audioRecoveryQueue(), std::move(hooks)));
    }();
    return **restorer;
}

// The give-back at a program's start of an output an earlier run switched away from and left
// owed (the setting "originalAudioDevice"): tried again, like a restore after a stop, until the
// server answers. A capture's start takes it over (its stop gives the output back).
SystemAudioOutputRestorer& owedOutputRestorer()
{
    static auto* restorer = [] {
        SystemAudioOutputRestorer::Hooks hooks;
        hooks.serverAnswers = &PulseAudioControl::isServerAvailable;
        hooks.restore = [] {
            return AudioDriverManager::sharedInstance().changeAudioDriverToPreviousStart()
                       ? SystemAudioOutputRestorer::Outcome::Restored
                       : SystemAudioOutputRestorer::Outcome::Failed;
        };
        // Never freed, like its queue.
        return new std::shared_ptr(SystemAudioOutputRestorer::create(audioRecoveryQueue(), std::move(hooks)));
    }();
    return **restorer;
}

// The process ends without waiting for the sound server: the owed restore has its moment,
// one that waits for the user's output to come leaves the output to the server's choice at
// once, then every call still at the server gives up, so the recovery's queue ends at once.
// An output not given back stays remembered in the settings for the next start.
void finishSoundAtExit()
{
    const auto began = std::chrono::steady_clock::now();
    auto& restorer = outputRestorer();
    restorer.waitForFirstTry(kRestoreAtExitWaitMs);
    if (restorer.endWaitForOutput() || AudioDriverManager::sharedInstance().isLeavingOutputToServer())
        restorer.waitWhileOwed(kLeaveToServerAtExitWaitMs);
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began)
            .count();
    const QString left = PulseAudioConnection::abandonWaits();
    ORNXLogClass("CaptureEngine",
                 QStringLiteral("The end gives the sound server up after waiting %1 ms for it; %2")
                     .arg(waited)
                     .arg(left));
}

QString yesNo(bool flag)
{
    return flag ? QStringLiteral("YES") : QStringLiteral("NO");
}

QString installed(bool flag)
{
    return flag ? QStringLiteral("installed") : QStringLiteral("NOT installed");
}

}  // namespace

// The running display stream: its grabber, scaler and frame pool live on its queue; the
// flags cross to the stopping thread. Its tasks do not own it: the thread that lets go of it
// ends its queue first (the task in progress finishes) and then closes the grabber, so a
// stream left to end late ends on the thread that the exit waits for, never on its own queue.
struct CaptureEngine::DisplayStream {
    ~DisplayStream() { delete queue; }

    orv::SerialQueue* queue = nullptr;  // owned; kept while it ends, since its last task posts to it
    std::unique_ptr<ScreenGrabber> grabber;
    PixelBufferScaler scaler;
    std::vector<std::shared_ptr<PixelBuffer>> pool;
    int width = 0;
    int height = 0;
    PixelRect area;
    // A cast's pictures change size with the source (a resized window): the area follows.
    bool followsPictureSize = false;
    bool preserveAspectRatio = true;
    int pictureWidth = 0;
    int pictureHeight = 0;
    std::weak_ptr<SampleProcessor> processor;
    std::weak_ptr<CaptureEngine> engine;
    int64_t periodNs = 0;
    int64_t nextTickNs = 0;
    int64_t makeNs = 0;  // how long a grab with its scaling takes (moving average)
    std::atomic<bool> stopRequested{false};
    std::mutex stoppedMutex;
    std::condition_variable stoppedCondition;
    bool stopped = false;

    // The frame handler, on the queue: one frame per period on a fixed grid; the periods that
    // pass while a frame is still being made are skipped and counted.
    void tick()
    {
        if (stopRequested.load()) return;
        auto owner = engine.lock();
        const int64_t started = orv::nowNs();
        if (owner && !owner->terminateOperation_.load()) {
            if (auto picture = grabber->grab()) {
                if (followsPictureSize) fitPicture(*picture);
                auto frame = nextBuffer();
                if (frame && scaler.draw(*picture, *frame, area)) {
                    if (auto p = processor.lock()) p->updateCurrentVideoFrame(frame, 1);
                    owner->capturedFrames_.fetch_add(1);
                }
            }
        }
        const int64_t now = orv::nowNs();
        makeNs = makeNs == 0 ? now - started : (makeNs * 7 + (now - started)) / 8;
        nextTickNs += periodNs;
        if (now >= nextTickNs) {
            const int64_t missed = (now - nextTickNs) / periodNs + 1;
            if (owner) owner->droppedFrames_.fetch_add(uint64_t(missed));
            nextTickNs += missed * periodNs;
        }
        alignWithFrameClock(now);
        queue->postDelayed(nextTickNs - now, [this] { tick(); });
    }

    // A frame waits in the frame processor until its clock takes it: grabbed on a grid of
    // its own, that is half a period on average. The grabs are moved to end just before the
    // clock's ticks instead (the time a grab takes, plus a margin for timer jitter).
    void alignWithFrameClock(int64_t now)
    {
        const auto p = processor.lock();
        const int64_t clock = p ? int64_t(p->nextFrameClockTime()) : 0;
        if (clock == 0) return;
        int64_t aligned = clock - makeNs - kFrameClockLeadNs;
        aligned -= (aligned - now) / periodNs * periodNs;  // into one period around now
        while (aligned <= now) aligned += periodNs;
        while (aligned - periodNs > now) aligned -= periodNs;
        nextTickNs = aligned;
    }

    void fitPicture(const PixelBuffer& picture)
    {
        if (picture.width() == pictureWidth && picture.height() == pictureHeight) return;
        pictureWidth = picture.width();
        pictureHeight = picture.height();
        area = preserveAspectRatio
                   ? PixelBufferScaler::fitRect(pictureWidth, pictureHeight, width, height, true)
                   : PixelRect{0, 0, width, height};
        // The old picture's surroundings must not stay in the frames of the pool.
        for (auto& buffer : pool)
            if (buffer.use_count() == 1) buffer.reset();
        pool.erase(std::remove(pool.begin(), pool.end(), nullptr), pool.end());
    }

    // The stopped status: the last task of the stream.
    void markStopped()
    {
        {
            std::lock_guard<std::mutex> lock(stoppedMutex);
            stopped = true;
        }
        stoppedCondition.notify_all();
    }

    std::shared_ptr<PixelBuffer> nextBuffer()
    {
        for (auto& buffer : pool)
            if (buffer.use_count() == 1) return buffer;  // nobody else holds it any more
        auto buffer = PixelBuffer::create(PixelBuffer::Format::NV12, width, height);
        if (buffer && pool.size() < kFramePoolSize) pool.push_back(buffer);
        return buffer;
    }
};

std::shared_ptr<CaptureEngine> CaptureEngine::create(const QString& x11Display)
{
    return std::shared_ptr<CaptureEngine>(new CaptureEngine(x11Display));
}

CaptureEngine::CaptureEngine(const QString& x11Display) : x11Display_(x11Display) {}

CaptureEngine::~CaptureEngine()
{
    stopCapture();
}

bool CaptureEngine::isCapturing() const
{
    return isCapturing_.load();
}

uint64_t CaptureEngine::droppedFrameCount() const
{
    return droppedFrames_.load();
}

uint64_t CaptureEngine::capturedFrameCount() const
{
    return capturedFrames_.load();
}

// --- Start and stop

CaptureEngine::SoundAtStart CaptureEngine::askSoundAtStart()
{
    SoundAtStart sound;
    if (!orv::Settings::standard().boolValue(kEnableAudioKey)) return sound;  // nothing is asked
    auto& audio = AudioDriverManager::sharedInstance();
    sound.enabled = audio.systemAudioEnabled();
    // A server that did not answer is not asked again for the log's sake.
    if (!AudioDriverManager::isUnanswered(sound.enabled)) sound.driverIDs = audio.audioDriverIDs();
    return sound;
}

void CaptureEngine::startCapture(const SoundAtStart& sound, std::function<void(int32_t)> done)
{
    auto engine = MirroringEngine::sharedInstance();
    const uint32_t displayID = engine->capturedDisplayID();
    const int64_t windowNumber = engine->capturedWindowNumber();
    const bool enableAudio = orv::Settings::standard().boolValue(kEnableAudioKey);
    // No answer is no "silent": the stream's sound is silence until the server answers.
    const bool silent = sound.enabled == AudioDriverManager::DriverAnswer::No;
    auto version = [&](int32_t major, int32_t minor) {
        if (!sound.driverIDs) return QStringLiteral("unknown");
        return installed(AudioDriverManager::holdsAudioDriverVersion(*sound.driverIDs, major, minor));
    };
    ORNXLog(this, QStringLiteral(
                      "CaptureEngine starts capturing with the following settings: { displayID = %1, "
                      "windowNumber = %2, enableAudio = %3, generateSilentAudio = %4 }. The latest audio "
                      "driver \"%5\" (ID \"%6\") is %7. All audio driver versions: 2.3 is %8, 2.2 is %9, "
                      "2.1 is %10, 2.0 is %11, 1.0 is %12.")
                      .arg(displayID)
                      .arg(windowNumber)
                      .arg(yesNo(enableAudio), yesNo(silent), QLatin1String(AudioDriverManager::kDeviceName),
                           QLatin1String(AudioDriverManager::kUniqueIDv2_3), version(0, 0), version(2, 3),
                           version(2, 2))
                      .arg(version(2, 1), version(2, 0), version(1, 0)));
    terminateOperation_.store(false);
    if (windowNumber == -1 && !startScreenCapture()) {
        done(ScreenCaptureFailed);
        return;
    }
    isCapturing_.store(true);
    if (silent) {
        done(Started);
        return;
    }
    const bool serverAway = AudioDriverManager::isUnanswered(sound.enabled);
    runSoundControl([self = shared_from_this(), serverAway, done = std::move(done)] {
        done(self->startAudioCapture(serverAway) ? Started : AudioCaptureFailed);
    });
}

int32_t CaptureEngine::startCapture()
{
    auto result = std::make_shared<std::promise<int32_t>>();
    auto answer = result->get_future();
    startCapture(askSoundAtStart(), [result](int32_t r) { result->set_value(r); });
    return answer.get();
}

bool CaptureEngine::startScreenCapture()
{
    orv::MutexLock lock(activityLock_);
    ORNXLog(this, QStringLiteral("Start screen capture configuration"));
    auto engine = MirroringEngine::sharedInstance();
    auto processor = engine->sampleProcessor();
    const VideoSettings settings = processor ? processor->videoSettings() : VideoSettings{};
    const uint32_t displayID = engine->capturedDisplayID();
    const FrameSize raw =
        rawFrameResolutionForDisplay(displayID, processor && processor->isUsingX264Encoder());
    auto stream = std::make_shared<DisplayStream>();
    stream->width = int(raw.width);
    stream->height = int(raw.height);
    stream->processor = processor;
    stream->engine = weak_from_this();
    stream->periodNs = int64_t(1e9 / double(settings.framesPerSecond ? settings.framesPerSecond : 30));
    if (x11Display_.isEmpty() && DesktopSession::isWayland()) {
        // The X server of a Wayland session sees no Wayland window: only the portal casts.
        if (!startScreenCast(*stream, processor && processor->isUsingX264Encoder())) {
            ORNXLog(this, QStringLiteral("WARNING: failed to start display grabbing!"));
            return false;
        }
    }
    std::optional<DisplayDescription> display;
    if (!stream->grabber) display = X11DisplayList::find(displayID, x11Display_);
    if (display && stream->width > 0 && stream->height > 0) {
        stream->grabber = X11ScreenGrabber::create(*display, x11Display_);
        const bool preserveAspectRatio = !orv::Settings::standard().boolValue(kFillTvScreenKey);
        stream->area = preserveAspectRatio ? PixelBufferScaler::fitRect(display->width, display->height,
                                                                        stream->width, stream->height, true)
                                           : PixelRect{0, 0, stream->width, stream->height};
    }
    if (!stream->grabber) {
        // An X server asks no permission: its display is gone or cannot be read.
        ORNXLog(this, QStringLiteral("WARNING: failed to start display grabbing! Display %1 of the X server "
                                     "\"%2\" cannot be read.")
                          .arg(displayID)
                          .arg(x11Display_.isEmpty() ? qEnvironmentVariable("DISPLAY") : x11Display_));
        return false;
    }
    stream->queue = new orv::SerialQueue(QStringLiteral("OrvantideDisplayStreamSerialQueue"));
    castEndReported_.store(false);
    displayStream_ = stream;
    isDisplayStreamSerialQueueRunning_.store(true);

    stream->nextTickNs = orv::nowNs();
    stream->queue->post([s = stream.get()] { s->tick(); });
    ORNXLog(this,
            QStringLiteral("Screen capture configured successfully for display ID %1, resolution %2 x %3")
                .arg(displayID)
                .arg(stream->width)
                .arg(stream->height));
    return true;
}

void CaptureEngine::stopScreenCapture()
{
    orv::MutexLock lock(activityLock_);
    auto stream = std::move(displayStream_);
    if (!stream) return;
    ORNXLog(this, QStringLiteral("Stop screen capture"));
    stream->stopRequested.store(true);
    stream->queue->post([s = stream.get()] { s->markStopped(); });
    bool stoppedInTime;
    {
        std::unique_lock<std::mutex> wait(stream->stoppedMutex);
        stoppedInTime = stream->stoppedCondition.wait_for(wait, std::chrono::milliseconds(kStopWaitLimitMs),
                                                          [&] { return stream->stopped; });
    }
    isDisplayStreamSerialQueueRunning_.store(false);
    const bool screenCast = stream->followsPictureSize;
    if (stoppedInTime) {
        stream.reset();  // the queue is idle: its thread ends at once
    } else {
        // A grab that hangs (the X server stalls) must not hold the session's stop: the stream
        // ends on a thread of its own when the grab returns, which the process's exit waits for.
        ORNXLog(
            this,
            QStringLiteral("WARNING: the display stream did not stop within %1 ms").arg(kStopWaitLimitMs));
        orv::DetachedWork::run(QStringLiteral("the display stream"),
                               [stream = std::move(stream)]() mutable { stream.reset(); });
    }
    if (screenCast) {
        castEndReported_.store(true);  // the end of a cast we stop ourselves is no failure
        ScreenCastSource::shared().close();
    }
    ORNXLog(this, QStringLiteral("Screen capture stopped after %1 frames, %2 frame periods skipped")
                      .arg(capturedFrames_.load())
                      .arg(droppedFrames_.load()));
}

std::shared_ptr<AudioCaptureRecovery> CaptureEngine::makeAudioRecovery()
{
    std::weak_ptr<CaptureEngine> weak = weak_from_this();
    AudioCaptureRecovery::Hooks hooks;
    hooks.soundLost = [weak](AudioCaptureRecovery& recovery) {
        if (auto self = weak.lock()) self->audioCaptureLost(recovery);
    };
    hooks.reconnect = [weak](AudioCaptureRecovery& recovery) {
        auto self = weak.lock();
        return !self || self->reconnectAudioCapture(recovery);
    };
    return AudioCaptureRecovery::create(audioRecoveryQueue(), std::move(hooks));
}

bool CaptureEngine::startAudioCapture(bool serverAway)
{
    // An output left owed by an earlier run is the default again before the switch below
    // remembers the default it replaces.
    waitForOwedGiveBack();
    std::shared_ptr<AudioCaptureRecovery> recovery;
    bool tookOverRestore = false;
    {
        orv::MutexLock lock(activityLock_);
        // An attempt of an earlier capture still at the server may switch the output, and a
        // restore after a stop give it back: this start's switch comes after them, and takes
        // over a restore that has not been made (the output stays remembered for this
        // capture's stop).
        while (reconnecting_) reconnectEnded_.wait(lock.native());
        if (terminateOperation_.load()) return true;  // stopped before its sound started
        tookOverRestore = outputRestorer().isOwed();
        outputRestorer().takeOver();
        ORNXLog(this, QStringLiteral("Start audio capture configuration"));
        recovery = makeAudioRecovery();
        audioRecovery_ = recovery;
        reconnecting_ = true;  // the server is asked without the lock, so a stop never waits for it
    }
    auto& audio = AudioDriverManager::sharedInstance();
    bool switched = false;
    bool unanswered = false;
    std::optional<QString> device;
    if (!serverAway) {
        switched =
            audio.configureSystemAudioOutputDevice(AudioDriverManager::OutputSwitch::AtStart, &unanswered);
        if (switched) device = audio.currentAVCaptureDevice();
    }
    std::unique_ptr<PulseAudioCapture> capture;
    if (device && !stoppedMeanwhile(*recovery)) capture = startRecording(*device, recovery);
    // A server that did not answer is one that went away, even when it answers again by now
    // (it stood still for a moment): the recovery brings the sound in.
    const bool away = !device && (serverAway || unanswered || !PulseAudioControl::isServerAvailable());
    orv::MutexLock lock(activityLock_);
    const bool abandoned = isAbandoned(*recovery);
    reconnecting_ = false;
    reconnectEnded_.notify_all();
    if (abandoned) {
        // Stopped while the server was being asked: nothing is kept, and the output this start
        // switched, or whose restore it took over, goes back as after any stop.
        ORNXLog(this, QStringLiteral("Audio capture stopped while it was being started"));
        if (switched || tookOverRestore) outputRestorer().restoreSoon();
        return true;  // a recording made meanwhile ends after the lock is let go
    }
    audioOutputSwitched_ = switched;
    if (capture) {
        audioCaptureSession_ = std::move(capture);
    } else if (away) {
        setSilentAudioGeneration(true);
        recovery->captureNotStarted(QStringLiteral("the sound server does not answer"));
    } else if (!device) {
        // The session goes on without captured sound: the stream carries silence.
        ORNXLog(this, QStringLiteral(
                          "WARNING: Audio is enabled but the device is not present or connected. Proceeding "
                          "without audio!"));
        audioRecovery_.reset();
        recovery->stop();
        setSilentAudioGeneration(true);
    } else {
        audioRecovery_.reset();
        recovery->stop();
        ORNXLog(this, QStringLiteral("WARNING: Audio capture failed. Proceeding without audio!"));
        return false;
    }
    isAudioCaptureSerialQueueRunning_.store(true);
    ORNXLog(this, QStringLiteral("Audio capture configured successfully"));
    return true;
}

std::unique_ptr<PulseAudioCapture> CaptureEngine::startRecording(
    const QString& device, const std::shared_ptr<AudioCaptureRecovery>& recovery)
{
    std::weak_ptr<CaptureEngine> weak = weak_from_this();
    std::weak_ptr<AudioCaptureRecovery> watching = recovery;
    return PulseAudioCapture::start(
        device,
        [weak, watching](const AudioSampleBuffer& sample) {
            // A recording that outlives its capture's stop (made by an attempt the stop did
            // not wait for) hands nothing on.
            const auto r = watching.lock();
            if (!r || r->isStopped()) return;
            if (auto self = weak.lock()) self->deliverAudio(sample);
        },
        [watching](const QString& reason) {
            if (auto r = watching.lock()) r->captureLost(reason);
        });
}

void CaptureEngine::setSilentAudioGeneration(bool on)
{
    if (silentAudioGeneration_ == on) return;
    silentAudioGeneration_ = on;
    auto processor = MirroringEngine::sharedInstance()->sampleProcessor();
    if (!processor) return;
    if (on)
        processor->startSilentAudioGeneration();
    else
        processor->stopSilentAudioGeneration();
}

void CaptureEngine::audioCaptureLost(AudioCaptureRecovery& recovery)
{
    std::unique_ptr<PulseAudioCapture> gone;
    {
        orv::MutexLock lock(activityLock_);
        if (audioRecovery_.get() != &recovery || recovery.isStopped()) return;  // stopped meanwhile
        setSilentAudioGeneration(true);
        gone = std::move(audioCaptureSession_);
    }
    gone.reset();  // here, not on the recording's own thread, which reported the loss
}

bool CaptureEngine::isAbandoned(const AudioCaptureRecovery& recovery) const
{
    return audioRecovery_.get() != &recovery || recovery.isStopped();
}

bool CaptureEngine::stoppedMeanwhile(const AudioCaptureRecovery& recovery)
{
    orv::MutexLock lock(activityLock_);
    return isAbandoned(recovery);
}

bool CaptureEngine::reconnectAudioCapture(AudioCaptureRecovery& recovery)
{
    // Nothing is asked of the server before it answers: switching the output against no
    // server would forget which output was the user's.
    if (!PulseAudioControl::isServerAvailable()) return false;
    // A capture whose start got no answer from the server has switched nothing yet: this is
    // its start's switch, which remembers the output it replaces.
    auto kind = AudioDriverManager::OutputSwitch::AtReconnect;
    {
        orv::MutexLock lock(activityLock_);
        if (isAbandoned(recovery)) return true;  // nothing to bring back
        reconnecting_ = true;
        if (!audioOutputSwitched_) kind = AudioDriverManager::OutputSwitch::AtStart;
    }
    bool switched = false;
    std::unique_ptr<PulseAudioCapture> capture = recordAgain(recovery, kind, switched);
    {
        orv::MutexLock lock(activityLock_);
        if (!isAbandoned(recovery)) {
            reconnecting_ = false;
            reconnectEnded_.notify_all();
            if (switched) audioOutputSwitched_ = true;
            if (!capture) {
                setSilentAudioGeneration(true);  // the gap is filled on
                return false;
            }
            audioCaptureSession_ = std::move(capture);
            return true;
        }
    }
    // Stopped while the server was being asked: what this attempt made goes. The output it
    // may have switched goes back with the stop's restore, which follows on this queue.
    ORNXLog(this, QStringLiteral("Audio capture stopped while it was being resumed"));
    capture.reset();
    orv::MutexLock lock(activityLock_);
    reconnecting_ = false;
    reconnectEnded_.notify_all();
    return true;
}

std::unique_ptr<PulseAudioCapture> CaptureEngine::recordAgain(AudioCaptureRecovery& recovery,
                                                              AudioDriverManager::OutputSwitch kind,
                                                              bool& switched)
{
    // As at the start, the virtual device (made again when the server lost it) becomes the
    // system's output; the output to give back at the stop stays the one the start replaced,
    // whatever the server that came back has chosen (its placeholder, or another output while
    // the user's is not back yet).
    auto& audio = AudioDriverManager::sharedInstance();
    switched = audio.configureSystemAudioOutputDevice(kind);
    const auto device = switched ? audio.currentAVCaptureDevice() : std::nullopt;
    if (!device) return nullptr;
    {
        orv::MutexLock lock(activityLock_);
        if (isAbandoned(recovery)) return nullptr;  // nothing is started after a stop
        // The silence ends before the captured sound begins, so the two never overlap.
        setSilentAudioGeneration(false);
    }
    return startRecording(*device, recovery.shared_from_this());
}

void CaptureEngine::deliverAudio(const AudioSampleBuffer& sample)
{
    if (terminateOperation_.load() || !isCapturing_.load()) return;
    if (auto processor = MirroringEngine::sharedInstance()->sampleProcessor())
        processor->deliverAudioSample(sample);
}

void CaptureEngine::stopAudioCapture()
{
    orv::MutexLock lock(activityLock_);
    if (audioRecovery_) {
        audioRecovery_->stop();
        audioRecovery_.reset();
    }
    setSilentAudioGeneration(false);
    if (!audioCaptureSession_ && !audioOutputSwitched_ && !isAudioCaptureSerialQueueRunning_.load()) return;
    ORNXLog(this, QStringLiteral("Stop audio capture"));
    audioCaptureSession_.reset();  // no sound is handed on after this
    isAudioCaptureSerialQueueRunning_.store(false);
    // The stop never waits for the sound server (which may hang): the output goes back on the
    // recovery's queue, after an attempt to record again that may be under way there.
    outputRestorer().restoreSoon();
    audioOutputSwitched_ = false;
    ORNXLog(this, QStringLiteral("Audio capture stopped"));
}

void CaptureEngine::stopCapture()
{
    ORNXLog(this, QStringLiteral("%1 called on thread %2")
                      .arg(QLatin1String("-[CaptureEngine stopCapture]"))
                      .arg(quintptr(QThread::currentThreadId()), 0, 16));
    terminateOperation_.store(true);
    stopScreenCapture();
    stopAudioCapture();
    isCapturing_.store(false);
    ORNXLog(this, QStringLiteral("%1 finished on thread %2")
                      .arg(QLatin1String("-[CaptureEngine stopCapture]"))
                      .arg(quintptr(QThread::currentThreadId()), 0, 16));
}

// --- A Wayland session: the desktop portal's screen cast

namespace {
// The cast is over and error 106 follows: the user is told that the next start asks again,
// so the choice is not restored without asking.
void failScreenCast()
{
    ScreenCastSource::shared().close();
    ScreenCastSource::shared().forgetRestoreToken();
}
}  // namespace

void CaptureEngine::setCastPictureWaitMs(int ms)
{
    castPictureWaitMs.store(ms);
}

bool CaptureEngine::startScreenCast(DisplayStream& stream, bool usingX264Encoder)
{
    std::weak_ptr<CaptureEngine> weak = weak_from_this();
    auto ended = [weak](const QString& reason, bool unreadable) {
        if (auto self = weak.lock()) self->screenCastEnded(reason, unreadable);
    };
    auto cast = ScreenCastSource::shared().open(
        [ended] { ended(QStringLiteral("the portal closed the session"), false); });
    if (cast.outcome != ScreenCastPortal::Outcome::Started) {
        ORNXLog(
            this,
            QStringLiteral("WARNING: the desktop portal did not start a screen cast: %1").arg(cast.error));
        failScreenCast();
        return false;
    }
    auto grabber = PipeWireScreenGrabber::create(cast.pipewireFd, cast.nodeId, ended);
    // The cast counts as started with its first picture: a stream may agree on a format and
    // then send nothing. One whose buffers cannot be read here ends at once.
    if (!grabber || !grabber->waitForFirstPicture(castPictureWaitMs.load())) {
        if (const auto unreadable = grabber ? grabber->unreadableBuffers() : std::nullopt) {
            ORNXLog(this, QStringLiteral("WARNING: the screen cast's PipeWire stream %1 delivers no picture: "
                                         "the desktop shares the screen in a form this program cannot read "
                                         "here (%2)")
                              .arg(cast.nodeId)
                              .arg(*unreadable));
            ScreenCastSource::shared().noteUnreadableCast();
        } else {
            ORNXLog(this,
                    QStringLiteral("WARNING: the screen cast's PipeWire stream %1 delivers no picture%2")
                        .arg(cast.nodeId)
                        .arg(grabber && grabber->hasFormat()
                                 ? QStringLiteral(" (a format was agreed, but no buffer came)")
                                 : QString()));
        }
        grabber.reset();
        failScreenCast();
        return false;
    }
    auto& settings = orv::Settings::standard();
    const FrameSize raw = StreamResolutionRules::rawFrameResolution(
        settings.integerValue(kVideoStreamHeightKey), usingX264Encoder, settings.boolValue(kFillTvScreenKey),
        FrameSize{double(grabber->width()), double(grabber->height())});
    stream.width = int(raw.width);
    stream.height = int(raw.height);
    stream.followsPictureSize = true;
    stream.preserveAspectRatio = !settings.boolValue(kFillTvScreenKey);
    if (stream.width <= 0 || stream.height <= 0) {
        failScreenCast();
        return false;
    }
    ORNXLog(this, QStringLiteral("Screen cast of the desktop portal: PipeWire node %1, %2 x %3")
                      .arg(cast.nodeId)
                      .arg(grabber->width())
                      .arg(grabber->height()));
    stream.grabber = std::move(grabber);
    return true;
}

void CaptureEngine::screenCastEnded(const QString& reason, bool unreadable)
{
    if (unreadable) ScreenCastSource::shared().noteUnreadableCast();
    if (terminateOperation_.load() || castEndReported_.exchange(true)) return;
    ORNXLog(this, QStringLiteral("WARNING: the screen capture ended: %1").arg(reason));
    ScreenCastSource::shared().forgetRestoreToken();
    std::weak_ptr<CaptureEngine> weak = weak_from_this();
    orv::MainThread::post([weak] {
        auto self = weak.lock();
        auto engine = MirroringEngine::sharedInstance();
        if (!self || engine->captureEngine() != self || self->terminateOperation_.load()) return;
        const int32_t state = engine->currentState();
        if (state == MirroringEngine::MirroringEngineStateStarting ||
            state == MirroringEngine::MirroringEngineStateMirroring)
            engine->stopMirroringWithError(MirroringEngine::MirroringErrorScreenCaptureFailed);
    });
}

// --- One window

std::shared_ptr<PixelBuffer> CaptureEngine::currentWindowScreenshotInYUV(bool yuv)
{
    const int64_t windowNumber = MirroringEngine::sharedInstance()->capturedWindowNumber();
    std::shared_ptr<PixelBuffer> picture;
    {
        orv::MutexLock lock(windowMutex_);
        if (windowNumber < 0) return nullptr;
        if (!windowGrabber_ || windowGrabberNumber_ != windowNumber) {
            windowGrabber_ = X11WindowGrabber::create(uint64_t(windowNumber), x11Display_);
            windowGrabberNumber_ = windowNumber;
        }
        if (windowGrabber_) picture = windowGrabber_->grab();
    }
    if (!picture) {
        windowLost(windowNumber);
        return nullptr;
    }
    return createPixelBufferWithImage(*picture, yuv);
}

void CaptureEngine::windowLost(int64_t windowNumber)
{
    {
        orv::MutexLock lock(windowMutex_);
        // One stop per lost window: the session's stop takes a while, ticks go on meanwhile.
        if (windowLossReported_) return;
        windowLossReported_ = true;
    }
    ORNXLog(this, QStringLiteral("Cannot capture the application window %1. Probably the window was closed.")
                      .arg(windowNumber));
    orv::MainThread::post([] {
        auto engine = MirroringEngine::sharedInstance();
        engine->stopMirroringWithCompletionBlock([engine] { engine->setCapturedWindowNumber(-1); });
    });
}

std::shared_ptr<PixelBuffer> CaptureEngine::createPixelBufferWithImage(const PixelBuffer& image, bool yuv)
{
    auto processor = MirroringEngine::sharedInstance()->sampleProcessor();
    if (terminateOperation_.load() || !processor) return nullptr;
    const VideoSettings settings = processor->videoSettings();
    const int W = int(settings.width);
    const int H = int(settings.height);
    const bool fill = orv::Settings::standard().boolValue(kFillTvScreenKey);
    orv::MutexLock lock(windowMutex_);
    return windowScaler_.createFitted(image, yuv ? PixelBuffer::Format::NV12 : PixelBuffer::Format::BGRA, W,
                                      H, fill);
}

std::shared_ptr<PixelBuffer> CaptureEngine::createYUVPixelBufferFrom(const PixelBuffer& bgra)
{
    NV12Converter converter;  // one per conversion, as a transfer session made for it
    return converter.createYUVPixelBufferFrom(bgra);
}

bool CaptureEngine::isScreenRecordingAllowed(const QString& x11Display)
{
    const auto display = X11DisplayList::find(0, x11Display);
    if (!display) return false;
    auto grabber = X11ScreenGrabber::create(*display, x11Display);
    return grabber && grabber->grab() != nullptr;
}

// --- The capture size

std::optional<DisplayDescription> CaptureEngine::screenFromDisplayID(uint32_t displayID)
{
    if (DesktopSession::isWayland()) return ScreenCastSource::shared().chosenDisplay(displayID);
    return X11DisplayList::find(displayID);
}

FrameSize CaptureEngine::logicalScreenResolutionForDisplay(uint32_t displayID)
{
    const auto display = screenFromDisplayID(displayID);
    return display ? FrameSize{double(display->width), double(display->height)} : FrameSize{};
}

FrameSize CaptureEngine::nativeDeviceResolutionForDisplay(uint32_t displayID)
{
    const auto display = screenFromDisplayID(displayID);
    if (!display) {
        ORNXLogClass(
            "CaptureEngine",
            QStringLiteral("WARNING: Failed to detect the device pixel resolution for the display %1 !")
                .arg(displayID));
        return {};
    }
    return {display->width * display->scaleFactor, display->height * display->scaleFactor};
}

uint32_t CaptureEngine::maxCaptureResolutionForDisplay(uint32_t displayID)
{
    return StreamResolutionRules::maxCaptureResolution(displayID, screenFromDisplayID(displayID));
}

bool CaptureEngine::isHardwareSuitableFor1080pStream()
{
    static const bool suitable = [] {
        QFile file(QString::fromLatin1(kProductNamePath));
        const QString model =
            file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
        return StreamResolutionRules::isModelSuitableFor1080p(model);
    }();
    return suitable;
}

FrameSize CaptureEngine::rawFrameResolutionForDisplay(uint32_t displayID, bool usingX264Encoder)
{
    auto& settings = orv::Settings::standard();
    return StreamResolutionRules::rawFrameResolution(settings.integerValue(kVideoStreamHeightKey),
                                                     usingX264Encoder, settings.boolValue(kFillTvScreenKey),
                                                     logicalScreenResolutionForDisplay(displayID));
}

// --- The system's sound output, for the programs

void CaptureEngine::giveBackOwedOutputSoon()
{
    // The manager is made on the caller's thread, not on the queue: the download of its driver
    // list, which its making starts, answers on the thread that made it.
    AudioDriverManager::sharedInstance();
    owedOutputRestorer().restoreSoon();
}

void CaptureEngine::waitForOwedGiveBack()
{
    auto& restorer = owedOutputRestorer();
    // On the queue itself the first try, posted before this task, has been made.
    if (!audioRecoveryQueue().isCurrent() && !restorer.waitForFirstTry(kOwedGiveBackWaitMs))
        ORNXLogClass("CaptureEngine",
                     QStringLiteral("The system sound output device owed by an earlier run is "
                                    "not given back yet: this capture's stop gives it back"));
    restorer.takeOver();
}

void CaptureEngine::runSoundControl(std::function<void()> task)
{
    audioRecoveryQueue().post(std::move(task));
}

void CaptureEngine::changeAudioCapture(bool on)
{
    if (isCapturing()) stopAudioCapture();
    if (!on) return;
    startAudioCapture();
    // A stop of the capture that came meanwhile may have stopped the sound before this start:
    // it takes this sound too. (A stop sets the flag before it stops the sound.)
    if (terminateOperation_.load()) stopAudioCapture();
}

void CaptureEngine::finishSoundBeforeExit()
{
    if (restorerMade.load()) finishSoundAtExit();
}

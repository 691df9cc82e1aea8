// The mirroring session engine: runs one screen-mirroring session at a time, owns the
// per-session pipeline objects, and is the SDK's host delegate and a transport-stream source.
//
// A session: startMirroring (state 2) asks the sound server what the start needs on the
// sound queue (with sound on), then creates the data provider (MPEG-TS devices), the frame
// processor and the capture engine, starts capture (its sound on the sound queue again), asks
// the device-and-media API to play the live stream on the current device and starts the 1 s
// activity watch; a stop while the start is at the sound server tears down at once, and
// nothing is played. The device's Playing
// report moves it to state 3; stopMirroring (state 4) stops playback on the device and tears
// the pipeline down once the device reports Stopped or 6 s have passed (4 s later for devices
// that need time to let go of the stream), back to state 1. Errors 101-107 end a session and
// are posted as MirroringEngineErrorNotification on the default notification center.
//
// Per-session objects find each other through this singleton: the capture, encoder, muxer,
// audio and data-provider code read sampleProcessor(), tsDataProvider(), ffmpegMuxer() and
// captureEngine() (empty outside a session) instead of holding references to each other, and
// test for nullptr before use. The session's fields are one guarded group, so any thread gets
// a whole shared_ptr that keeps the object alive while it uses it.
//
// Threads: session control (start, stop, teardown, the watch and every delayed step) runs on
// the control runner, the main thread unless Options say otherwise. The stream-data hooks
// run on the caller's thread (the HTTP server's connection thread, relay pushers) and never
// wait there. The delegate callbacks and the API's change reports may come from any thread;
// what they start runs on the control runner.
#pragma once
#include <QDateTime>
#include <QObject>
#include <QUrl>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ORNXCommon/OrvantideDelegate.h"
#include "ORNXCommon/StreamSource.h"
#include "capture/CaptureEngine.h"
#include "platform/Guarded.h"
#include "platform/TaskRunner.h"

class FFmpegMuxer;
class MPEG2TSDataProvider;
class SampleProcessor;

class MirroringEngine : public QObject,
                        public OrvantideDelegate,
                        public StreamSource,
                        public std::enable_shared_from_this<MirroringEngine> {
    Q_OBJECT
public:
    enum State : int32_t {
        MirroringEngineStateIdle = 1,
        MirroringEngineStateStarting = 2,
        MirroringEngineStateMirroring = 3,
        MirroringEngineStateStopping = 4,
    };
    enum Error : int32_t {
        MirroringErrorTrackPositionTimeout = 101,
        MirroringErrorNewDataRequestsTimeout = 102,
        MirroringErrorNoDataRequestsTimeout = 103,
        MirroringErrorStartPlaybackTimeout = 104,
        MirroringErrorPlaybackFailed = 105,
        MirroringErrorScreenCaptureFailed = 106,
        MirroringErrorAudioCaptureFailed = 107,
    };

    // How a session's objects are made and started. Unset members make the real ones.
    struct Options {
        orv::TaskRunner* controlRunner = nullptr;  // else the main thread
        std::function<std::shared_ptr<MPEG2TSDataProvider>()> makeDataProvider;
        std::function<std::shared_ptr<SampleProcessor>()> makeSampleProcessor;
        std::function<std::shared_ptr<CaptureEngine>()> makeCaptureEngine;
        // Asks the sound server what a start needs (CaptureEngine::askSoundAtStart()) off the
        // control runner, nothing when "enableAudio" is off; the answer goes to `answered`,
        // on any thread.
        std::function<void(std::function<void(const CaptureEngine::SoundAtStart&)> answered)> askSoundServer;
        // Starts the session's capture with the server's answer; `done` gets 0 started, 1
        // screen capture failed, 2 audio failed, on any thread.
        std::function<void(const CaptureEngine::SoundAtStart& sound, std::function<void(int32_t)> done)>
            startCapture;
        // Chooses and stores the stream height (else defineTargetStreamResolution()).
        std::function<void()> defineTargetStreamResolution;
    };

    // The one engine, created on first use (thread-safe), never destroyed.
    static std::shared_ptr<MirroringEngine> sharedInstance();
    // An engine of its own (tests, tools); the pipeline objects still find sharedInstance().
    static std::shared_ptr<MirroringEngine> create(Options options);
    ~MirroringEngine() override;

    // --- Session control (control runner)
    void startMirroring();
    void stopMirroring();
    // Stores `completion` (replacing a stored one) and stops; it runs once on the control
    // runner after the teardown that ends this stop, when the state is already idle.
    void stopMirroringWithCompletionBlock(std::function<void()> completion);
    void restartMirroringOrStartIfIdle(bool startIfIdle);
    void restartMirroringDueToNodata();
    void prepareForMirroring();
    // Immediate teardown: every per-session object stopped and released, state 1.
    void stopStreamGeneration();
    // Teardown now, or 4 s later for the aliases that need it; a delayed one never ends a
    // session that started after it was scheduled.
    void stopStreamGenerationWithPossibleDelay();
    // Stops the session; once it is torn down, posts MirroringEngineErrorNotification with `code`.
    void stopMirroringWithError(int32_t code);

    // Session state, read and changed under the engine's lock.
    int32_t currentState() const;
    // Stores a different state and announces it (currentStateChanged, on the calling thread).
    void changeCurrentStateTo(int32_t state);
    bool isStartingMirroring() const;
    bool isMirroring() const;
    static QString transportStateString(int32_t state);

    // Observation of the device-and-media API.
    void enableKVO();
    void disableKVO();
    bool isDisabledKVO() const { return isDisabledKVO_.load(); }
    void observeValueForKeyPath(const QString& key);

    // --- The activity watch (control runner)
    void runActivityCheckTimer();
    void stopActivityCheckTimer();
    void checkActivityState();
    bool hasActivityCheckTimer() const { return activityCheckTimer_.load() != 0; }

    // Capture source: display id (0 at creation) and window number (-1: none, capture the display).
    uint32_t capturedDisplayID() const;
    void setCapturedDisplayID(uint32_t displayID);
    int64_t capturedWindowNumber() const;
    void setCapturedWindowNumber(int64_t windowNumber);

    // Per-session objects (nullptr outside a session). The session code sets them; the frame
    // processor sets ffmpegMuxer when it creates the muxer of a CMAF device, which also hands
    // the muxer the CMAF reads that arrived before it.
    std::shared_ptr<SampleProcessor> sampleProcessor() const;
    void setSampleProcessor(std::shared_ptr<SampleProcessor> processor);
    std::shared_ptr<MPEG2TSDataProvider> tsDataProvider() const;
    void setTsDataProvider(std::shared_ptr<MPEG2TSDataProvider> provider);
    std::shared_ptr<FFmpegMuxer> ffmpegMuxer() const;
    void setFfmpegMuxer(std::shared_ptr<FFmpegMuxer> muxer);
    std::shared_ptr<CaptureEngine> captureEngine() const;
    void setCaptureEngine(std::shared_ptr<CaptureEngine> engine);

    // Times (orv::nowNs()) of the last playback-position update and the last stream-data
    // request; none before the first in this session.
    std::optional<int64_t> lastTrackPositionUpdateTime() const;
    std::optional<int64_t> lastTvDataRequestTime() const;
    uint64_t trackPositionUpdatesCount() const;
    bool didTVStartPlaying() const;

    // Seconds since the session started; 0 outside a session.
    double mirroringDuration() const;
    void setMirroringDuration(double seconds);

    // Chooses the stream height for the captured source (720 or 1080) and stores it in
    // "videoStreamHeight".
    void defineTargetStreamResolution();

    // --- OrvantideDelegate (any thread)
    bool orvantideStatusChanged(int32_t status) override;
    bool playbackFailedWithError(int32_t code) override;
    std::optional<bool> showSDKAlertForType(int32_t type) override;
    bool alertFromSDK(const QString& title, const QString& message, int32_t errorType) override;
    bool rokuDeviceDidBecomeActive(const QString& uuid) override;
    // Stream-data hooks: the completion runs once, possibly later and on another thread.
    bool readDataOfLength(uint64_t length, TSDataCompletion completion) override;
    // Answered by the muxer; a read that comes before it is handed to the muxer when it
    // arrives, or answered with an empty fragment when the session ends, or when no CMAF
    // session is under way to make a muxer within kCMAFMuxerWaitLimitNs.
    bool readCMAFFragmentsOfMaxLength(uint64_t maxLength, int64_t afterSequenceNumber,
                                      CMAFFragmentCompletion completion) override;
    // Waits on the caller's thread (the HLS grabbing queue) for the provider's segment.
    std::optional<QByteArray> readDataSegmentOfDuration(double& duration) override;
    bool HLSInitialClear() override { return true; }
    bool resetStream() override;
    std::optional<bool> isIdle() override;

    // --- StreamSource
    QByteArray nextTsPackets(uint64_t maxBytes) override;
    std::optional<uint32_t> deliverTSDataTo(uint8_t* buffer, uint32_t capacity, uint64_t* startPTS) override;

    // The live stream's pseudo URLs handed to the device layer.
    static constexpr const char* kMirrorURL = "mirror://OurScreen";
    static constexpr const char* kMirrorURLNoHWEncoder = "mirror://OurScreen?noHWEncoder=true";
    // 100 null packets: what a read gets when there is no stream data.
    static constexpr uint64_t kNullPacketsAnswerBytes = 18'800;
    static constexpr int64_t kActivityCheckPeriodNs = 1'000'000'000;
    // Devices that report nothing after the stop command are torn down after this.
    static constexpr int64_t kStopFallbackDelayNs = 6'000'000'000;
    // The delayed aliases keep reading the stream for a while after they were told to stop.
    static constexpr int64_t kDelayedTeardownNs = 4'000'000'000;
    // A read with no CMAF session under way to make a muxer is answered empty after this; in
    // such a session the muxer comes with the first delivered frame, and its reads wait for it.
    static constexpr int64_t kCMAFMuxerWaitLimitNs = 5'000'000'000;
    // A blocking read (HLS segment, copy-out) gives up after this.
    static constexpr int64_t kBlockingReadLimitMs = 10'000;
    // A television that opens the stream gets a key frame at once and more at these times
    // after its request. Players that probe the stream and keep nothing of what they probed
    // (ffmpeg's -fflags nobuffer, players that set up their decoder afterwards) decode from the
    // first key frame after their probe; ffmpeg's probe of 32 KB ends 0.15 to 0.3 s after the
    // request (more on a busier machine), so the first later key frame comes just after. Kodi
    // probes the first half second of the stream from the first key frame, then opens its
    // demuxer again where the probe stopped and takes the parameter sets only from a key frame
    // after that point: the second later one comes just after it (half a second of stream, a
    // little more on a busy machine), the third in case the probe read further. Without them
    // the picture came with the encoder's next refresh point, 8 s on.
    static constexpr std::array<int64_t, 3> kJoiningReaderLaterKeyFramesNs = {350'000'000, 700'000'000,
                                                                              1'000'000'000};

signals:
    void currentStateChanged(int32_t state);
    void capturedDisplayIDChanged(uint32_t displayID);
    void capturedWindowNumberChanged(int64_t windowNumber);
    void sampleProcessorChanged();
    void tsDataProviderChanged();
    void captureEngineChanged();
    void mirroringDurationChanged(double seconds);

private:
    struct Session {
        int32_t currentState = MirroringEngineStateIdle;
        uint64_t sessionNumber = 0;  // grows with every start
        uint32_t capturedDisplayID = 0;
        int64_t capturedWindowNumber = -1;
        std::shared_ptr<SampleProcessor> sampleProcessor;
        std::shared_ptr<MPEG2TSDataProvider> tsDataProvider;
        std::shared_ptr<FFmpegMuxer> ffmpegMuxer;
        std::shared_ptr<CaptureEngine> captureEngine;
        std::optional<int64_t> startMirroringClickTime;
        std::optional<int64_t> lastTrackPositionUpdateTime;
        std::optional<int64_t> lastTvDataRequestTime;
        uint64_t trackPositionUpdatesCount = 0;
        bool didTVStartPlaying = false;
        double mirroringDuration = 0;
        std::function<void()> stopDLNAPlaybackCompletionBlock;
        // The start's frame processor streams captured sound (or silence while the server
        // does not answer) rather than being silent.
        bool systemAudioAtStart = false;
        // The start waits for the sound server: nothing has been played yet.
        bool startAtSoundServer = false;
    };
    struct PendingCMAFRead {
        uint64_t id;
        int64_t afterSequenceNumber;
        CMAFFragmentCompletion completion;
    };

    explicit MirroringEngine(Options options);
    void fillDefaults();
    // Stores `value` in the field; the old value is released outside the lock (its
    // destructor may stop queues).
    template <class T>
    void store(T Session::*field, T value)
    {
        session_.with([&](Session& s) { std::swap(s.*field, value); });
    }
    // The start's steps after each answer of the sound server; nothing when the session
    // was stopped, or another started, meanwhile.
    void startWithSound(uint64_t session, const CaptureEngine::SoundAtStart& sound);
    void captureStarted(uint64_t session, int32_t result);
    bool isStartOf(uint64_t session) const;
    void onControlRunner(std::function<void()> work);
    void postDelayedOnControlRunner(int64_t delayNs, std::function<void()> work);
    void activityTick(uint64_t timer);
    void startDelivery(bool onlyWhileWatching);
    void markDataRequest(const QString& firstRequestLine);
    void trackPositionChanged();
    void transportStateChanged();
    void answerPendingCMAFReads(const std::shared_ptr<FFmpegMuxer>& muxer);
    bool cmafSessionUnderWay() const;
    // `waitedOn`: the read has already waited past the limit for a session's muxer.
    void expireCMAFRead(uint64_t id, bool waitedOn);
    static bool currentDeviceIsSony();

    Options options_;
    orv::TaskRunner* control_ = nullptr;
    orv::Guarded<Session> session_;
    std::atomic<bool> isDisabledKVO_{true};
    std::atomic<uint64_t> kvoToken_{0};
    // The running watch timer's number; 0: none.
    std::atomic<uint64_t> activityCheckTimer_{0};
    std::atomic<uint64_t> nextTimerNumber_{1};
    orv::Guarded<std::vector<PendingCMAFRead>> pendingCMAFReads_;
    std::atomic<uint64_t> nextCMAFReadID_{1};
};

// The frame processor of one mirroring session. The capture hands it the newest display
// frame (updateCurrentVideoFrame) and every captured sound buffer (deliverAudioSample); from
// the first stream request of the TV on (setIsDeliveringMediaData) it runs a frame clock at
// the session's frame rate on its own queue: each tick takes the newest frame (or a fresh
// picture of the captured window), crops it to 16:9 when the dark-border analysis says so,
// fixes the stream's start at the first frame, starts the sound, and hands the frame to the
// H.264 encoder, fitted to the stream size.
//
// It owns the session's video settings (derived per device, VideoSettingsRules), its encoder
// (hardware first, software as the fallback) and its audio manager. Times are nanoseconds of
// Clock::current(); the clock keeps to a fixed grid and fills gaps of more than 200 ms with
// copies of the newest frame.
//
// Threads: the frame clock, the per-frame path and encoder re-creation run on the frame queue
// ("OrvantideVideoCaptureSerialQueue"); the border analysis on the analysis queue
// ("OrvantideVideoAnalysisQueue"); frames arrive on the capture's queue and sound on the
// audio capture's. Creation and stopOperation run on the session's control thread.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "capture/AdaptiveSettingsTiers.h"
#include "capture/AudioSampleBuffer.h"
#include "capture/FrameSize.h"
#include "capture/MediaPipelineLinks.h"
#include "capture/PixelBuffer.h"
#include "capture/PixelBufferScaler.h"
#include "capture/VideoSettings.h"
#include "platform/Guarded.h"
#include "platform/TaskRunner.h"

class AudioManager;
class H264Encoder;
class MPEG2TSEncoder;
namespace orv {
class SerialQueue;
class Settings;
}  // namespace orv

class SampleProcessor : public AudioSampleReceiver, public std::enable_shared_from_this<SampleProcessor> {
public:
    using EncoderFactory =
        std::function<std::shared_ptr<H264Encoder>(bool hardware, const VideoSettings& settings)>;

    // What the processor uses of the session around it. Every unset member takes the running
    // session's (the engine singleton, the device manager, the standard settings).
    struct Options {
        orv::TaskRunner* frameRunner = nullptr;     // else a queue of its own
        orv::TaskRunner* analysisRunner = nullptr;  // else a queue of its own
        std::shared_ptr<MediaPipelineLinks> links;
        EncoderFactory encoderFactory;
        // The raw frame size of the captured display for an encoder kind (x264 or not).
        std::function<FrameSize(bool usingX264Encoder)> rawFrameSize;
        // The window being captured, -1 for none.
        std::function<int64_t()> capturedWindowNumber;
        // A fresh picture of the captured window (NV12 when asked), none when there is none.
        std::function<std::shared_ptr<PixelBuffer>(bool yuv)> windowScreenshot;
        // Chooses and stores the stream height before the settings are derived.
        std::function<void()> defineTargetStreamResolution;
        // Whether captured sound is streamed (else the audio manager makes silence). A server
        // that does not answer counts as streamed: its sound comes once it answers, silence
        // filling the stream meanwhile.
        std::function<bool()> isSystemAudioEnabled;
        // The same for the audio manager made at creation, when the session's start asked the
        // sound server already (off the control thread); unset: isSystemAudioEnabled is asked.
        std::optional<bool> systemAudioAtStart;
        // The session engine's state and seconds of mirroring (the sender-buffer trigger
        // acts only while mirroring; tier changes move the margin only in the first minute).
        std::function<int32_t()> engineState;
        std::function<double()> mirroringDuration;
        // Makes the CMAF muxer of a CMAF session with the first delivered frame (else an
        // FFmpegMuxer handed to the session engine).
        std::function<void(const VideoSettings& settings, bool delayMuxedStream, int32_t maxFragmentMs,
                           int32_t minFragmentMs)>
            createMuxer;
        orv::Settings* settings = nullptr;
        // Called once a new audio manager has taken over from the one before it (tests: what
        // another thread does at that moment).
        std::function<void()> audioManagerReplaced;
    };

    static std::shared_ptr<SampleProcessor> create();
    static std::shared_ptr<SampleProcessor> create(Options options);
    ~SampleProcessor() override;
    SampleProcessor(const SampleProcessor&) = delete;
    SampleProcessor& operator=(const SampleProcessor&) = delete;

    // --- Frames and sound from the capture
    void updateCurrentVideoFrame(std::shared_ptr<PixelBuffer> frame, uint32_t orientation);
    void deliverAudioSample(const AudioSampleBuffer& sample) override;

    // --- Delivery
    void setIsDeliveringMediaData(bool delivering);
    bool isDeliveringMediaData() const { return isDeliveringMediaData_.load(); }
    // Host time (ns) of the frame clock's next tick; 0 while the clock does not run. The
    // display stream times its grabs to finish just before it.
    uint64_t nextFrameClockTime() const { return nextFrameClockTime_.load(); }
    // Delivery off, the encoder stopped, the frame queue dropped, the sound stopped.
    void stopOperation();
    // Stops the audio manager and starts a new one now (the sound was switched on or off).
    void restartAudio();
    // The captured sound stopped coming (the sound server went away): the audio manager fills
    // the stream's sound with silence until stopSilentAudioGeneration, and so does one made
    // meanwhile. Any thread.
    void startSilentAudioGeneration();
    void stopSilentAudioGeneration();

    // --- Settings and encoder
    VideoSettings videoSettings() const;
    static FrameSize targetVideoResolutionForFrameSize(FrameSize frame, bool usingX264Encoder);
    void initializeVideoSettingsForFrameSize(FrameSize frame);
    void setSamsungNativeQualityTier(int32_t tier, bool forceUpdate);
    void initializeH264EncoderForFrameSize(FrameSize frame);
    bool isUsingX264Encoder() const;
    static bool isDeviceGoodPerformer() { return true; }
    std::shared_ptr<H264Encoder> h264Encoder() const;
    std::shared_ptr<AudioManager> audioManager() const;

    // --- Stream time
    uint64_t startPlaybackTime() const { return startPlaybackTime_.load(); }
    void setStartPlaybackTime(uint64_t ns);
    uint64_t playbackAccelerationAccumulatedTime() const
    {
        return playbackAccelerationAccumulatedTime_.load();
    }
    void setPlaybackAccelerationAccumulatedTime(uint64_t ns);
    std::shared_ptr<MPEG2TSEncoder> mpeg2tsEncoder() const;

    // --- Playback acceleration: a window of stream time in which no frame is encoded and the
    // sound is skipped; its length is added to the accumulated time that every later
    // timestamp leaves out, so the TV's lag shrinks by that much.
    void increaseAccelerationMarginBy(double seconds);
    int64_t currentPlaybackAccelerationMargin() const { return currentPlaybackAccelerationMargin_.load(); }
    // The TV's playback position (seconds), from the engine's observer. A lag opens a window
    // only when two reports in a row show it (the smaller of the two counts): a single
    // outlier, a report that comes long after the one before it (a busy renderer answering
    // late), the position of a renderer that does not play, or its position 0 once it had
    // moved (it stopped or began again) opens nothing.
    void updateCurrentTrackPosition(double seconds);
    // The TV's lag at its last position report.
    void acceleratePlaybackForDelay(uint64_t delayNs);
    // Opens a window of `seconds` now.
    void acceleratePlaybackBy(double seconds);
    bool isAcceleratingAtTime(uint64_t captureTimeNs) const;
    uint64_t currentPlaybackAccelerationStartTime() const
    {
        return currentPlaybackAccelerationStartTime_.load();
    }
    uint64_t currentPlaybackAccelerationEndTime() const { return currentPlaybackAccelerationEndTime_.load(); }
    uint64_t lastPlaybackAccelerationEndTime() const { return lastPlaybackAccelerationEndTime_.load(); }
    uint64_t lastPlaybackDelay() const { return lastPlaybackDelay_.load(); }
    // The sender-buffer trigger: the window length (seconds) to open for `bufferedSec` of
    // stream data waiting on the sender, or none. `lastCloseNs` 0: no window closed yet.
    static std::optional<double> senderBufferAccelerationSec(const VideoSettings& settings,
                                                             double bufferedSec, uint64_t nowNs,
                                                             uint64_t lastCloseNs, bool usingX264Encoder,
                                                             bool windowOpen, int32_t engineState);

    // --- Quality tiers (transport-stream devices)
    void updateAdaptiveSettingsTiers();
    void updateStreamSettingsForTier(uint32_t tier, bool forceUpdate);
    void adaptStreamSettingsForTSBufferSize(uint64_t bytes);
    uint32_t currentAdaptiveSettingsTier() const { return tiers_.currentAdaptiveSettingsTier(); }
    const AdaptiveSettingsTiers& adaptiveSettingsTiers() const { return tiers_; }

    // A lag this much larger than the last one, or above the margin, is worth a window.
    static constexpr uint64_t kLagToleranceNs = 1'000'000'000;
    // Windows opened by a lag are at least this far apart; those for the sender buffer twice that.
    static constexpr uint64_t kLagWindowSpacingNs = 1'000'000'000;
    static constexpr uint64_t kBufferWindowSpacingNs = 2'000'000'000;
    // A position report that comes this much later after the one before it than that one did
    // after its own predecessor was late on its way: its lag is not acted on.
    static constexpr uint64_t kLatePositionReportSlackNs = 2'000'000'000;
    // Every window a lag opens lets the TV lag a little more before the next.
    static constexpr int64_t kMarginGrowthNs = 250'000'000;
    // What the sender keeps of its buffer when it accelerates for it.
    static constexpr double kBufferWindowKeepSec = 0.1;
    // Tier changes move the acceleration margin only in the session's first minute.
    static constexpr double kTierMarginPeriodSec = 60.0;

    // --- CMAF
    // The muxer's fragment durations for a device (ms): at most, and at least.
    struct FragmentDurations {
        int32_t maxMs;
        int32_t minMs;
    };
    static FragmentDurations fragmentDurationsForDevice(const QString& alias, bool mirroringWindow);

    // --- Dark-border analysis
    bool shouldCropFrameTo16x9() const { return shouldCropFrameTo16x9_.load(); }

    // --- The frame clock (on the frame queue)
    void grabVideoFrame();
    void scheduleNextGrabVideoFrameFromCaptureTime(uint64_t captureTimeNs);
    void deliverVideoFrame(const std::shared_ptr<PixelBuffer>& frame, uint64_t captureTimeNs);

    // Frames replaced by a newer one before any tick took them (counted, logged at stop).
    uint64_t framesReplacedUntaken() const { return framesReplacedUntaken_.load(); }

    // The clock's limits: a tick this late still counts as on time; gaps longer than the
    // filling interval are filled with copies; analyses are at least this far apart.
    static constexpr uint64_t kOnTimeToleranceNs = 10'000'000;
    static constexpr uint64_t kLateFillIntervalNs = 200'000'000;
    static constexpr uint64_t kAnalysisIntervalNs = 2'000'000'000;

private:
    explicit SampleProcessor(Options options);
    void setUp();
    // `systemAudio` when known already, else isSystemAudioEnabled is asked.
    void createAudioManager(std::optional<bool> systemAudio = std::nullopt);
    // The gap silence asked of the audio manager, now and for one made later. Decided and
    // started or stopped under the pipeline lock, as a new manager's silence is: the two
    // never interleave.
    void setSilentAudioGeneration(bool on);
    void offerFrameForAnalysis(const std::shared_ptr<PixelBuffer>& frame, uint32_t orientation);
    void updateAspectRatio(const PixelBuffer& frame);
    void runOnFrameQueue(std::function<void()> task, int64_t delayNs);
    double frameDurationNs() const;
    void openAccelerationWindow(uint64_t startNs, uint64_t lengthNs);
    // The window a lag of `delayNs` is worth on a device other than the LG receiver app (0:
    // none), given the margin and the previous lag.
    static uint64_t lagWindowLengthNs(int64_t delayNs, int64_t marginNs, int64_t previousNs,
                                      const VideoSettings& settings);
    void closeAccelerationWindowAt(uint64_t captureTimeNs);
    // The sender-buffer trigger and the tier measurement of a transport-stream frame; true
    // when a window was opened instead of encoding the frame.
    bool acceleratedForSenderBuffer();
    void createMuxer();

    Options options_;
    std::shared_ptr<MediaPipelineLinks> links_;
    orv::Settings& settings_;

    // Set from any thread.
    std::atomic<bool> isDeliveringMediaData_{false};
    std::atomic<bool> frameQueueRunning_{false};
    std::atomic<uint64_t> nextFrameClockTime_{0};
    std::atomic<uint64_t> startPlaybackTime_{0};
    std::atomic<uint64_t> playbackAccelerationAccumulatedTime_{0};
    std::atomic<int64_t> currentPlaybackAccelerationMargin_{-1};
    std::atomic<uint64_t> lastPlaybackDelay_{0};
    std::atomic<uint64_t> currentPlaybackAccelerationStartTime_{0};
    std::atomic<uint64_t> currentPlaybackAccelerationEndTime_{0};
    std::atomic<uint64_t> lastPlaybackAccelerationEndTime_{0};
    AdaptiveSettingsTiers tiers_;
    std::atomic<uint64_t> framesReplacedUntaken_{0};
    std::atomic<uint64_t> previousScreenUpdateTime_{0};
    std::atomic<bool> shouldCropFrameTo16x9_{false};
    std::atomic<bool> isAnalysingFrame_{false};
    std::atomic<uint64_t> previousFrameAnalysisEndTime_{0};

    // What the position reports have shown so far (the engine's observer thread).
    struct PositionReports {
        uint64_t lastAt = 0;                     // host time of the last report; 0: none yet
        uint64_t lastGap = 0;                    // from the report before it; 0: unknown
        bool moved = false;                      // a position above 0 has been reported
        std::optional<uint64_t> unconfirmedLag;  // the last report's lag, worth a window
    };
    orv::Guarded<PositionReports> positionReports_;

    struct LatestFrame {
        std::shared_ptr<PixelBuffer> frame;
        uint32_t orientation = 1;
        bool taken = false;
    };
    orv::Guarded<LatestFrame> latestVideoFrame_;

    struct Pipeline {
        VideoSettings videoSettings;
        int32_t lastSamsungTier = -1;
        std::shared_ptr<H264Encoder> h264Encoder;
        std::shared_ptr<AudioManager> audioManager;
        bool silentAudioGeneration = false;  // the captured sound is away
    };
    orv::Guarded<Pipeline> pipeline_;

    // On the frame queue only.
    uint64_t previousVideoFrameGenerationTime_ = 0;
    uint64_t hlsSegmentStartTime_ = 0;
    const PixelBuffer* lastAnalyzedFrame_ = nullptr;  // identity only, never read through
    QString lastAspectRatio_;
    PixelBufferScaler scaler_;

    std::unique_ptr<orv::SerialQueue> ownFrameQueue_;
    std::unique_ptr<orv::SerialQueue> ownAnalysisQueue_;
    orv::TaskRunner* frameRunner_ = nullptr;
    orv::TaskRunner* analysisRunner_ = nullptr;
};

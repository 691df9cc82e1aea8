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
        // Whether captured sound is streamed (else the audio manager makes silence).
        std::function<bool()> isSystemAudioEnabled;
        orv::Settings* settings = nullptr;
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
    // Delivery off, the encoder stopped, the frame queue dropped, the sound stopped.
    void stopOperation();
    // Stops the audio manager and starts a new one now (the sound was switched on or off).
    void restartAudio();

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

    // --- Acceleration and quality tiers, as far as the settings need them
    void increaseAccelerationMarginBy(double seconds);
    int64_t currentPlaybackAccelerationMargin() const { return currentPlaybackAccelerationMargin_.load(); }
    // No acceleration window is ever opened in this build, so no frame falls inside one.
    bool isAcceleratingAtTime(uint64_t captureTimeNs) const;
    void updateAdaptiveSettingsTiers();
    void updateStreamSettingsForTier(uint32_t tier, bool forceUpdate);
    uint32_t currentAdaptiveSettingsTier() const { return currentAdaptiveSettingsTier_.load(); }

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
    void createAudioManager();
    void offerFrameForAnalysis(const std::shared_ptr<PixelBuffer>& frame, uint32_t orientation);
    void updateAspectRatio(const PixelBuffer& frame);
    void runOnFrameQueue(std::function<void()> task, int64_t delayNs);
    double frameDurationNs() const;

    Options options_;
    std::shared_ptr<MediaPipelineLinks> links_;
    orv::Settings& settings_;

    // Set from any thread.
    std::atomic<bool> isDeliveringMediaData_{false};
    std::atomic<bool> frameQueueRunning_{false};
    std::atomic<uint64_t> startPlaybackTime_{0};
    std::atomic<uint64_t> playbackAccelerationAccumulatedTime_{0};
    std::atomic<int64_t> currentPlaybackAccelerationMargin_{-1};
    std::atomic<uint32_t> currentAdaptiveSettingsTier_{UINT32_MAX};
    std::atomic<uint64_t> framesReplacedUntaken_{0};
    std::atomic<uint64_t> previousScreenUpdateTime_{0};
    std::atomic<bool> shouldCropFrameTo16x9_{false};
    std::atomic<bool> isAnalysingFrame_{false};
    std::atomic<uint64_t> previousFrameAnalysisEndTime_{0};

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

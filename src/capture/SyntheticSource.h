// A synthetic screen and sound source for demos, tests and benchmarks: a moving test pattern
// with the frame number drawn as machine-readable black and white blocks, and a sine tone,
// fed through the real pipeline (BGRA -> NV12, the x264 encoder, the audio pipeline's PCM to
// AAC path) into the transport-stream encoder of a data provider, which readers pull from.
// The provider's key-frame request (a joining reader's) makes the next frame a key frame.
//
// Live: start() produces frames at the frame rate of Clock::current() on the source's own
// queue (or the task runner it was given), capture times on a fixed grid from the moment of
// the start. Offline: produceFrame() encodes one frame at a given capture time on the calling
// thread (faster than real time). The first frame fixes the start of the stream.
//
// Counter blocks: 16 bits of the frame number and their complement, as 32 square blocks in
// two rows of 16 (most significant bit first, white = 1) one block in from the top-left
// corner; readCounter() reads them back from a decoded luma plane.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "capture/PixelBuffer.h"
#include "capture/VideoSettings.h"
#include "platform/Mutex.h"

class AudioManager;
class DirectPipelineLinks;
class FFmpegMuxer;
class H264Encoder;
class MPEG2TSDataProvider;
class NV12Converter;
namespace orv {
class SerialQueue;
}  // namespace orv
namespace orv {
class TaskRunner;
}

class SyntheticSource : public std::enable_shared_from_this<SyntheticSource> {
public:
    struct Options {
        int width = 320;
        int height = 180;
        uint32_t framesPerSecond = 30;
        double toneHz = 440;  // concert A: easy to recognise by ear and by a frequency count
        // The CMAF muxer fed with the same frames and sound, asked at each one (none: none
        // now). Its key-frame requests reach the encoder.
        std::function<std::shared_ptr<FFmpegMuxer>()> muxer;
    };

    // None (logged) for a size the pipeline cannot take or a provider without an encoder.
    static std::shared_ptr<SyntheticSource> create(const Options& options,
                                                   std::shared_ptr<MPEG2TSDataProvider> provider);
    // Live production runs on `runner` (which outlives the source) instead of a queue of its own.
    static std::shared_ptr<SyntheticSource> create(const Options& options,
                                                   std::shared_ptr<MPEG2TSDataProvider> provider,
                                                   orv::TaskRunner& runner);
    ~SyntheticSource();  // stop()

    // Live production from now on; a second start does nothing. Call start() and stop() from
    // one thread (the owner's). Output blocks grow until read: start when a reader is there.
    void start();
    // Ends production (waits for a frame in progress) and stops the encoders. Final.
    void stop();
    // Offline: one frame and the sound up to it, at `captureTimeNs` (host ns, increasing);
    // returns once the audio pipeline has encoded that sound.
    void produceFrame(uint64_t captureTimeNs);
    // Waits until the audio pipeline has taken every sound buffer given to it so far.
    void flushAudio();

    uint64_t frameCount() const { return frameCount_.load(); }
    uint64_t startTime() const { return startTime_.load(); }  // capture time of frame 0; 0 before it
    const Options& options() const { return options_; }

    static void drawFrame(PixelBuffer& bgra, uint64_t index);
    // The frame number modulo 65,536 from a luma plane of a frame of this size; none when the
    // blocks do not hold a number and its complement.
    static std::optional<uint32_t> readCounter(const uint8_t* luma, int stride, int width, int height);
    // Interleaved stereo 16-bit samples of the tone at 44,100 Hz, from sample `firstSample` on.
    static void fillTone(int16_t* out, size_t frames, uint64_t firstSample, double hz);

    static constexpr int kCounterBits = 16;
    static constexpr uint32_t kSampleRate = 44'100;  // the audio pipeline's rate
    static constexpr uint32_t kChannels = 2;

private:
    SyntheticSource(const Options& options, std::shared_ptr<MPEG2TSDataProvider> provider);
    bool setUp();
    void tick();  // live, on runner_
    void encodeFrame(uint64_t captureTimeNs) ORNX_EXCLUDES(produceMutex_);
    void deliverSoundUpTo(uint64_t captureTimeNs) ORNX_REQUIRES(produceMutex_);

    const Options options_;
    const uint64_t frameDurationNs_;
    std::weak_ptr<MPEG2TSDataProvider> provider_;
    std::shared_ptr<DirectPipelineLinks> links_;
    std::shared_ptr<H264Encoder> encoder_;
    std::shared_ptr<AudioManager> audioManager_;
    std::unique_ptr<NV12Converter> converter_;
    std::shared_ptr<PixelBuffer> bgra_;
    std::shared_ptr<PixelBuffer> nv12_;

    // One frame at a time: live ticks on runner_ and offline calls on the caller's thread.
    orv::Mutex produceMutex_;
    std::atomic<uint64_t> frameCount_{0};
    std::atomic<uint64_t> startTime_{0};
    uint64_t nextSample_ ORNX_GUARDED_BY(produceMutex_) = 0;  // first sound sample not yet delivered
    uint64_t nextTickTime_ = 0;                               // live, on runner_: grid time of the next frame
    std::atomic<bool> running_{false};
    std::atomic<bool> stopped_{false};
    std::unique_ptr<orv::SerialQueue> queue_;  // live production's own, unless given a runner
    orv::TaskRunner* runner_ = nullptr;        // where live production runs; set before the first tick
};

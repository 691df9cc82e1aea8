// The sound of one mirroring session as AAC frames with ADTS headers, stamped with their
// capture time and their presentation time relative to the start of the video, handed to
// the session's CMAF muxer when it has one, else to the TS encoder's audio queue.
//
// Modes (fixed for the manager's life):
//   AMMODE_AAC_PASSTHROUGH  captured AAC packets get an ADTS header
//   AMMODE_PCM_DIRECT       captured 16-bit PCM is encoded to AAC as it arrives (the mode of a
//                           manager that streams sound: the capture delivers PCM here)
//   AMMODE_PCM_BUFFERED     PCM is placed on a time line of large buffers, encoded in order
//   AMMODE_SILENT           a stored silent frame repeats at the AAC frame rate
//
// Captured sound is pushed in with deliverAudioSample() (AudioSampleReceiver) on any thread;
// the manager's own serial queue does the encoding, the silent stream and the clean-up. The
// silent stream and the buffered mode's timers run on Clock::current().
#pragma once
#include <QByteArray>
#include <atomic>
#include <deque>
#include <memory>

#include "capture/AudioSampleBuffer.h"
#include "capture/MediaPipelineLinks.h"

class PCMToAACConverter;
class PCMDataBuffer;
namespace orv {
class SerialQueue;
}  // namespace orv

class AudioManager : public AudioSampleReceiver, public std::enable_shared_from_this<AudioManager> {
public:
    enum Mode : int {
        AMMODE_AAC_PASSTHROUGH = 1,
        AMMODE_PCM_DIRECT = 2,
        AMMODE_PCM_BUFFERED = 3,
        AMMODE_SILENT = 4,
    };

    // Silent: mode 4; otherwise the mode that takes what the capture delivers (PCM, mode 2).
    // Without links the manager serves the running mirroring session.
    static std::shared_ptr<AudioManager> createWithSilentAudio(
        bool silent, std::shared_ptr<MediaPipelineLinks> links = nullptr);
    // A manager in any of the four modes (1 to 4); none for another value.
    static std::shared_ptr<AudioManager> createWithMode(int mode,
                                                        std::shared_ptr<MediaPipelineLinks> links = nullptr);
    // Ends the manager as stopOperation() does and waits for the clean-up on its queue.
    ~AudioManager() override;

    int mode() const { return mode_; }
    uint32_t numberChannels() const { return numberChannels_; }
    double sampleRate() const { return sampleRate_; }
    bool terminateOperation() const { return terminateOperation_.load(); }
    // The manager's own queue ("OrvantideAudioManagerSerialQueue").
    orv::SerialQueue& audioManagerSerialQueue() { return *queue_; }

    // Starts the manager at the first video frame's capture time (host ns).
    void startAudioAtTime(uint64_t timeNs);
    void deliverAudioSample(const AudioSampleBuffer& sample) override;
    // Drops sound captured from `from` to `till` (both included): the acceleration window.
    void skipAudioFromTime(uint64_t from, uint64_t till);
    // Ends the manager at once; the clean-up follows on its queue (the encoder's held-back
    // tail is flushed, the time line's silence and drops are logged). Releasing the manager
    // right after still has it run.
    void stopOperation();

    // The one delivery step of every mode.
    void deliverAudioAACData(const uint8_t* aac, size_t size, uint64_t captureTime, bool addADTSHeader,
                             const AudioFormatDescriptionPtr& formatDescription);
    // One run of the silent stream, on the manager's queue; `t` is the capture time of the
    // next silent frame.
    void generateSilentAudioSinceCaptureTime(uint64_t t);
    // Silent mode, any thread: a consumer holds a picture of `captureTime` for sound of its
    // time. The silent frames up to the first that begins at or after it are delivered at
    // once instead of each one period after its time: silence need not be waited for. The
    // stream's frames and times stay the same; later runs go on after them. Ignored in the
    // other modes and before the silent stream started.
    void deliverSilentAudioThrough(uint64_t captureTime);

    // PCM direct mode: the sound's time line never skips time and never runs back. Captured
    // sound keeps its own time: a hole between the line's end and it is filled with silence,
    // what it holds of time already sent (captured or silence) is dropped (counted, logged at
    // the stop). From the start on, a capture that delivers nothing for kCaptureStallNs while
    // the clock goes on (a sound server that stands still or stops the recording without a
    // word) has the line carried on with silence up to that far behind the clock.
    //
    // Silence for gaps in the captured sound, every 300 ms, while the capture is away (any
    // thread): it carries the time line on from the last captured sound (or the stream's
    // start) up to the present.
    void startPCMDirectSilentAudioGeneration();
    void stopPCMDirectSilentAudioGeneration();

    // Sizes and periods of the PCM modes.
    static constexpr uint32_t kAacEncoderInputBufferSize = 4096;   // one chunk: 1024 stereo frames
    static constexpr uint32_t kAacEncoderOutputBufferSize = 2048;  // an AAC packet never needs more
    static constexpr uint64_t kPcmDirectSilentAudioChunkDurationNSec = 300'000'000;
    // How far behind the clock a stretch without captured sound becomes silence. Sound may
    // come this late and still be placed at its time: a server that hands over in bursts, or
    // what it kept while this process was held up. The capture's own time line lets sound
    // lag the clock less than that (AudioCaptureTimeline: 100 ms, for 250 ms at most); a
    // television's player buffers more.
    static constexpr int64_t kCaptureStallNs = 500'000'000;
    // The watch of the capture runs this often: the silence follows the clock closely.
    static constexpr int64_t kCaptureWatchIntervalNs = 100'000'000;
    // A watch run that comes this long after the one before was held up with the process.
    static constexpr int64_t kCaptureWatchHeldUpNs = 2 * kCaptureWatchIntervalNs;
    // Captured sound this close to the line's end keeps its own time: more than the rounding
    // of times to nanoseconds, less than five samples.
    static constexpr uint64_t kJoinToleranceNs = 100'000;

private:
    AudioManager(int mode, std::shared_ptr<MediaPipelineLinks> links);
    void setUpPcmToAacEncoder();
    // The stop's clean-up, on the manager's queue; once.
    void endOperation();
    // PCM modes, on the manager's queue.
    void handleCapturedPCM(const AudioSampleBuffer& sample);
    void encodePCMPacketToAACAndDeliverWithCaptureTime(const uint8_t* chunk, uint64_t t);
    void encodeAndDeliverPCMData(const QByteArray& pcm, uint64_t captureTime);
    void generatePCMDirectSilentAudio(uint64_t generation);
    // Silence from the end of the time line (the bytes still waiting for a whole chunk first)
    // in whole chunks up to `until`.
    void fillTimeLineWithSilence(uint64_t until);
    // Captured PCM joins the time line at its end: `pcm` and `captureTime` are moved to start
    // there (silence before it, or its covered front dropped). False when nothing of it is left.
    bool joinTimeLine(QByteArray& pcm, uint64_t& captureTime, uint32_t bytesPerFrame);
    // Before any captured sound, the line starts with the stream.
    void startTimeLineWithTheStream();
    // One run of the watch of the capture (see kCaptureStallNs); schedules the next.
    void watchCapturedSound();
    void runSilentStream();                    // delivers what is due, schedules the next run
    void deliverSilentFrames(uint64_t count);  // from nextSilentCaptureTime_ on
    void enqueuePCMData(const QByteArray& pcm);
    void enqueueCurrentPCMDataBufferOfByteSize(uint64_t n);
    void deliverPCMDataTillTime(uint64_t t);
    void deliverPCMDataBuffersQueue();
    void testForDeliveryTimeout();
    void deliverInitialSilentAudio(double seconds);
    uint64_t bytesDuration(uint64_t bytes, uint32_t channels) const;
    uint64_t durationBytes(uint64_t ns, uint32_t channels) const;

    const int mode_;
    const std::shared_ptr<MediaPipelineLinks> links_;
    const uint32_t numberChannels_ = 2;
    const double sampleRate_ = 44'100;
    const double startupSilenceDuration_ = 0;  // seconds of silence the buffered mode begins with
    const double deliveryTimeoutSec_ = 0;      // how far the buffered mode's delivery lags the present
    std::atomic<bool> terminateOperation_{false};
    std::atomic<uint64_t> startSkipTime_{0};
    std::atomic<uint64_t> endSkipTime_{0};
    std::unique_ptr<orv::SerialQueue> queue_;

    // Below: touched only on the manager's queue (checked).
    bool operationEnded_ = false;
    std::unique_ptr<PCMToAACConverter> pcmToAacConverter_;
    AudioFormatDescriptionPtr pcmToAacConverterFormatDescription_;
    AudioStreamDescription pcmDirectASBD_;
    std::atomic<bool> isGeneratingPCMDirectSilentAudio_{false};
    // Each start of the gap silence begins one chain of runs; a chain of an earlier start ends.
    std::atomic<uint64_t> pcmDirectSilenceGeneration_{0};
    uint64_t nextPCMDirectCaptureTimeNSec_ = 0;
    bool pcmArrivedSinceCaptureWatch_ = false;
    int64_t lastCaptureWatchNs_ = 0;
    int64_t captureQuietSinceNs_ = 0;        // 0: the watch has not run yet
    uint64_t framesOfSilenceOnTheLine_ = 0;  // where no sound was captured
    uint64_t framesDroppedOnTheLine_ = 0;    // captured sound that lay on sound already sent
    uint64_t nextSilentCaptureTime_ = 0;     // silent mode: the next frame's capture time (0: not started)
    QByteArray leftoverPCMBytes_;
    bool warnedAboutPCMLayout_ = false;
    std::unique_ptr<PCMDataBuffer> currentPCMDataBuffer_;
    std::deque<std::unique_ptr<PCMDataBuffer>> pcmDataBuffersQueue_;  // the closed buffers
};

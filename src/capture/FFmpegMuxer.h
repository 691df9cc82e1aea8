// The CMAF muxer of a mirroring session: feeds the session's H.264 access units and AAC frames
// into FFmpeg's mp4 muxer in fragmented mode (empty moov, a new fragment at each video key
// frame or at the maximum fragment duration, offsets relative to the moof) and captures the
// output in memory. The output is cut into hand-outs: the first is the initial segment
// (ftyp + moov) with the first media fragment, each later one what was written since the
// previous hand-out. The newest 30 hand-outs are kept for every reader: a reader names the
// last hand-out it received and gets the next one; a new reader begins live, with the initial
// segment and the first hand-out that starts with a key frame (the encoder is asked for one),
// then the ones after it. A read with nothing to hand over waits for the next hand-out.
//
// The fields of a hand-out are read from the output's own boxes: `sequenceNumber` is the
// newest moof's mfhd sequence number, `startCTS` the video traf's tfdt and `duration` the
// video track's decode time at the end of that fragment (tfdt plus the trun's sample
// durations) counted from its first sample, in the video time scale (1,000,000 per second).
//
// Video arrives on two roads: pushVideoFrame(frame) for the hardware encoder's output (muxed
// at once; a key-frame watchdog asks for a key frame when none came for 1.5 s) and the
// bytes road for the software encoder (parked for 0.5 s in delayed mode and muxed as audio
// arrives). Audio arrives as ADTS frames with the format description of their stream.
// Nothing is muxed before both streams' codec data is known and the first video key frame
// after the header; frames before that are dropped.
//
// Threads: every push returns at once; all muxing runs on the input queue
// ("FFMpegMuxerInDataQueue"). Reads may come from any thread; a read's completion runs on the
// reader's thread or on the input queue, never under the muxer's locks, and must return
// quickly. forceKeyFrameOnce is read and cleared by the encoders on their threads.
#pragma once
#include <QByteArray>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "capture/AudioDataChunk.h"
#include "capture/AudioFormat.h"
#include "capture/CompressedVideoFrame.h"
#include "capture/VideoSettings.h"
#include "platform/Mutex.h"

namespace orv {
class SerialQueue;
class TaskRunner;
}  // namespace orv
class CMAFBoxReader;
struct AVFormatContext;
struct AVIOContext;
struct AVBSFContext;
struct AVStream;

class FFmpegMuxer : public std::enable_shared_from_this<FFmpegMuxer> {
public:
    // Flag bits of a hand-out.
    enum FragmentFlag : int64_t {
        FragmentFlagKeyFrame = 1,        // a key frame was muxed since the previous completed fragment
        FragmentFlagInitialSegment = 4,  // the hand-out begins with the initial segment
    };

    // One hand-out. An empty `data` answers a read that nothing will come for any more.
    struct CMAFFragment {
        QByteArray data;
        int64_t startCTS = 0;
        int64_t duration = 0;
        int64_t sequenceNumber = 0;
        int64_t flags = 0;
        bool startsWithKeyFrame = false;  // a new reader can begin here
    };
    using FragmentCompletion = std::function<void(const QByteArray& data, int64_t startCTS, int64_t duration,
                                                  int64_t sequenceNumber, int64_t flags)>;

    // Where the muxing runs (tests pass a fake runner; the runner must outlive the muxer's
    // work). Unset: a serial queue of the muxer's own.
    struct Options {
        orv::TaskRunner* inRunner = nullptr;
    };

    // Sets everything up; of the settings only width and height are used. `delayMuxedStream`
    // parks bytes-road video and audio for 0.5 s (the software encoder's stream). Fragments
    // end at a key frame or at `maxFragmentDurationInMiliSec`, never before
    // `minFragmentDurationInMiliSec`. A muxer whose set-up failed (logged) muxes nothing and
    // never hands anything out.
    static std::shared_ptr<FFmpegMuxer> initWithVideoSettings(const VideoSettings& settings,
                                                              bool delayMuxedStream,
                                                              int32_t maxFragmentDurationInMiliSec,
                                                              int32_t minFragmentDurationInMiliSec);
    static std::shared_ptr<FFmpegMuxer> initWithVideoSettings(const VideoSettings& settings,
                                                              bool delayMuxedStream,
                                                              int32_t maxFragmentDurationInMiliSec,
                                                              int32_t minFragmentDurationInMiliSec,
                                                              Options options);
    ~FFmpegMuxer();
    FFmpegMuxer(const FFmpegMuxer&) = delete;
    FFmpegMuxer& operator=(const FFmpegMuxer&) = delete;

    bool isSetUp() const { return setUp_; }

    // Hardware encoder's road: an Annex B access unit with its parameter sets in `extradata`;
    // muxed at once, never delayed; the muxer is held weakly until then.
    void pushVideoFrame(CompressedVideoFrame&& frame);
    // Software encoder's road: `data` (Annex B, `size` bytes) passes to the muxer; times in
    // ns (capture time on the host clock, pts relative to the start of playback).
    void pushVideoFrame(std::unique_ptr<uint8_t[]> data, uint64_t size, uint64_t captureTime, uint64_t pts,
                        std::vector<uint8_t> extradata, bool isKeyframe);
    // One ADTS frame; `formatDescription` carries the stream's AudioSpecificConfig.
    void pushAudioDataChunk(std::unique_ptr<uint8_t[]> data, uint64_t size, uint64_t captureTime,
                            uint64_t pts, AudioFormatDescriptionPtr formatDescription);
    void pushAudioDataChunk(AudioDataChunk&& chunk);

    // The CMAF read of one reader: `afterSequenceNumber` is the sequence number of the last
    // hand-out this reader received, kNewReader for a reader that has received none (or one
    // of another muxer's). `completion` is called exactly once: at once with the oldest kept
    // hand-out after that one, else with the next hand-out; a new reader gets the initial
    // segment with the newest hand-out when that starts with a key frame (flags 4 added),
    // else waits for the next that does and asks the encoder for one (forceKeyFrameOnce).
    // Reads of any number of readers wait side by side. After the
    // finalisation a read with nothing kept for it is answered with an empty hand-out.
    void returnFragmentsWithBlock(int64_t afterSequenceNumber, FragmentCompletion completion);
    static constexpr int64_t kNewReader = 0;  // hand-outs are numbered from 1

    // The encoders' one-shot key-frame request.
    bool forceKeyFrameOnce() const { return forceKeyFrameOnce_.load(); }
    void setForceKeyFrameOnce(bool force) { forceKeyFrameOnce_.store(force); }
    // Reads the request and clears it in one step.
    bool takeForceKeyFrameOnce() { return forceKeyFrameOnce_.exchange(false); }

    // Ends muxing for good: pushes and queued work are dropped (their data freed); waiting
    // reads are answered with an empty hand-out. Kept hand-outs can still be read.
    void finilizeFile();

    // The sequence and picture parameter sets (with their start codes) of an Annex B access
    // unit, for a stream whose encoder sends them in band; empty when it has none.
    static std::vector<uint8_t> parameterSetsOf(const uint8_t* annexB, size_t size);

    // Hand-outs kept for the readers (at most kMaxQueuedFragments).
    size_t queuedFragmentCount() const;
    // Reads waiting for a hand-out.
    size_t waitingReadCount() const;
    // The sequence number of the newest hand-out; 0 before the first.
    int64_t newestSequenceNumber() const;

    static constexpr size_t kMaxQueuedFragments = 30;             // about 6 s of 200 ms fragments
    static constexpr uint64_t kDelayedModeDelayNs = 500'000'000;  // the software encoder's stream lag
    static constexpr int64_t kKeyFrameWatchdogDelayNs = 1'600'000'000;
    static constexpr int64_t kKeyFrameWatchdogLimitNs = 1'500'000'000;
    static constexpr int kOutputBufferSize = 1'048'576;  // FFmpeg's write buffer
    static constexpr int kVideoTimeScale = 1'000'000;    // µs
    static constexpr int kAudioSampleRate = 44'100;

private:
    struct Private;
    FFmpegMuxer(bool delayMuxedStream, Options options);
    bool setUp(const VideoSettings& settings, int32_t maxFragmentMs, int32_t minFragmentMs);
    void postIn(std::function<void()> task);

    // On the input queue.
    void muxVideoFrame(CompressedVideoFrame&& frame);
    void muxVideoFrame(std::unique_ptr<uint8_t[]> data, uint64_t size, uint64_t pts,
                       const std::vector<uint8_t>& extradata, bool isKeyframe);
    void muxAudioDataChunk(std::unique_ptr<uint8_t[]> data, uint64_t size, uint64_t captureTime, uint64_t pts,
                           const AudioFormatDescriptionPtr& formatDescription);
    void muxMaturedFrames();
    bool setVideoExtradata(const std::vector<uint8_t>& extradata);
    int write_header();
    void writeVideoPacket(const uint8_t* data, uint64_t size, uint64_t pts, bool isKeyframe);
    void checkKeyFrameWatchdog();
    void processOutputDataStream(const uint8_t* buf, int size);
    static int writeOutput(void* opaque, uint8_t* buf, int size);

    // The fragment queue.
    struct WaitingRead {
        int64_t afterSequenceNumber;
        FragmentCompletion completion;
    };
    void handOut(CMAFFragment fragment);
    std::optional<CMAFFragment> answerLocked(int64_t afterSequenceNumber) const ORNX_REQUIRES(outMutex_);

    const bool delayed_;
    const uint64_t streamMuxingDelayNSec_;
    bool setUp_ = false;
    std::atomic<bool> finalized_{false};
    std::atomic<bool> forceKeyFrameOnce_{false};
    std::atomic<bool> keyFrameStartWanted_{false};  // a joining reader waits for a key-frame fragment

    std::unique_ptr<orv::SerialQueue> ownInQueue_;
    orv::TaskRunner* inRunner_ = nullptr;
    std::unique_ptr<Private> d_;  // FFmpeg state and counters; input queue only

    mutable orv::Mutex outMutex_;
    QByteArray initialSegment_ ORNX_GUARDED_BY(outMutex_);                        // ftyp + moov
    std::deque<CMAFFragment> consumableFragmentData_ ORNX_GUARDED_BY(outMutex_);  // oldest first
    int64_t newestSequenceNumber_ ORNX_GUARDED_BY(outMutex_) = 0;
    std::vector<WaitingRead> returnBlocks_ ORNX_GUARDED_BY(outMutex_);
};

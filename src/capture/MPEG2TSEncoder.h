// The live MPEG-2 transport-stream packetiser of a mirroring session. It takes H.264 access
// units and ADTS AAC frames from its FrameManager in capture-time order, wraps each chunk in
// one PES packet, cuts the PES packets into 188-byte packets with the program tables (PAT,
// PMT, SDT) between them and collects the packets in output blocks that a reader takes whole.
//
//   PID 0x0000 PAT, 0x0011 SDT, 0x1000 PMT of program 1,
//   PID 0x0100 H.264 (stream id 0xE0, carries the PCR), 0x0101 AAC/ADTS (stream id 0xC0).
//
// With audio, a video frame waits for audio of its own time, so that the stream stays
// interleaved, but never past one AAC frame after its capture (kMaxAudioWaitNs): by then
// every sample of the frame's time has been captured, and captured sound leaves its encoder
// a few AAC frames later, which the picture must not wait for. A frame held for sound gets a
// generation run of its own when its wait is over.
//
// Readers park in awaitDelivery() and are woken by the run that writes their data: nobody
// polls. A run that cannot start (another run in progress, a hand-out pending) is not lost:
// the run in progress, or the hand-out, runs again for it.
//
// Threads: pushers reach the queues through frameManager(); generation runs come from the
// video encoder's thread (after each push), from the audio pushes of a session, from the
// data provider's queue and from the wake runner; statistics are read from the frame
// clock's queue. Held by shared_ptr: whoever uses it keeps it alive.
#pragma once
#include <QByteArray>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "capture/FrameManager.h"
#include "platform/Mutex.h"

namespace orv {
class SerialQueue;
class TaskRunner;
}  // namespace orv

// CRC-32/MPEG-2: polynomial 0x04C11DB7, MSB first, no reflection, no final XOR.
uint32_t crc32MPEG2(const uint8_t* data, size_t length, uint32_t initial);
// Writes size / 188 null packets (PID 0x1FFF) and returns their count; a remainder of the
// buffer stays untouched.
uint32_t fillWithNullPackets(uint8_t* buffer, size_t size);

class MPEG2TSEncoder {
public:
    static constexpr uint32_t kTSPacketSize = 188;
    // 2,000 packets: few hand-outs and allocations at mirroring data rates.
    static constexpr uint32_t MAX_TS_OUTPUT_BUFFER_BYTES = 2000 * kTSPacketSize;

    // How long after its capture a video frame may wait for sound: one AAC frame (1024 samples
    // at 44.1 kHz), the span in which the sound of the frame's own time is captured.
    static constexpr uint64_t kMaxAudioWaitNs = 23'219'954;

    struct Options {
        // A frame held for sound gets a generation run when its wait is over. Without it the
        // frame leaves with the first run after that (runs come with each pushed frame and
        // each read).
        bool wakeHeldVideo = false;
        // Where that run happens (it must outlive the encoder); unset: a queue of the
        // encoder's own, started when first needed.
        orv::TaskRunner* wakeRunner = nullptr;
    };

    explicit MPEG2TSEncoder(bool enableAudio) : MPEG2TSEncoder(enableAudio, Options{}) {}
    MPEG2TSEncoder(bool enableAudio, Options options);
    ~MPEG2TSEncoder();
    MPEG2TSEncoder(const MPEG2TSEncoder&) = delete;
    MPEG2TSEncoder& operator=(const MPEG2TSEncoder&) = delete;

    FrameManager& frameManager() { return frameManager_; }
    bool enableAudio() const { return enableAudio_; }

    // YES (and a hand-out becomes pending, pausing generation) when the oldest output block
    // holds at least `minRequiredBytes` (at most MAX_TS_OUTPUT_BUFFER_BYTES).
    bool requestDelivery(uint32_t minRequiredBytes);
    // requestDelivery() that waits: blocks until the oldest block holds `minRequiredBytes`
    // (true, a hand-out pending) or the encoder is terminated (false). The run that writes
    // the bytes wakes it.
    bool awaitDelivery(uint32_t minRequiredBytes);
    // Removes the oldest non-empty block and returns its bytes (size = its length), or a null
    // array. The block may be the one being written; writing continues in a new block.
    QByteArray deliverAvailableMPEG2TSData(uint64_t& earliestCaptureTime, uint64_t& latestVideoCaptureTime);
    // One generation run: writes every packet that can be written now (maxPackets 0: no limit).
    // Returns at once when a run is in progress or a hand-out is pending; that run, or the
    // hand-out, then makes a run for this call.
    void generateMPEG2TSPackets(uint32_t maxPackets = 0);
    // Resets the stream and writes exactly one HLS segment; blocks the calling thread while it
    // waits for the start time and for frames (ends when the encoder is terminated).
    void generateSegment();
    // Drops the output and the chunks in progress and restarts packet counting (tables first).
    void resetStream();
    // Writes one null packet into the output (a facility; nothing in the pipeline needs it).
    void deliverNullPacket();

    uint64_t bufferedStreamBytes() const;
    uint64_t earliestBufferedCaptureTime() const;  // 0 when nothing is buffered

    uint64_t startPlaybackTime() const { return startPlaybackTime_.load(); }
    void setStartPlaybackTime(uint64_t ns) { startPlaybackTime_.store(ns); }
    uint64_t playbackAccelerationAccumulatedTime() const
    {
        return playbackAccelerationAccumulatedTime_.load();
    }
    void setPlaybackAccelerationAccumulatedTime(uint64_t ns)
    {
        playbackAccelerationAccumulatedTime_.store(ns);
    }

    bool isGenerating() const { return isGenerating_.load(); }
    // Readers asleep in awaitDelivery().
    int waitingReaders() const { return waitingReaders_.load(); }
    bool isTerminated() const { return isTerminated_.load(); }
    // Ends every loop and run at once; the queues refuse further pushes.
    void setIsTerminated();

private:
    struct TSOutputBlock {
        QByteArray data;  // MAX_TS_OUTPUT_BUFFER_BYTES long while queued
        uint32_t length = 0;
        uint64_t earliestCaptureTime = 0;
        uint64_t earliestVideoCaptureTime = 0;
        uint64_t latestVideoCaptureTime = 0;
    };
    enum class Kind { None, Video, Audio };
    struct Selection {
        Kind kind = Kind::None;
        uint64_t captureTime = 0;
        bool isNewHLSSegment = false;
    };

    bool deliverMPEG2TSPacket(bool* metNewSegment) ORNX_REQUIRES(mutex_);
    bool deliverMediaPacket(uint8_t* packet, uint64_t* time, bool* isVideo, bool* metNewSegment)
        ORNX_REQUIRES(mutex_);
    Selection selectNextChunk() ORNX_REQUIRES(mutex_);
    // Whether video frame `v`, held for sound, has waited long enough; starts its wait.
    bool audioWaitIsOver(uint64_t v) ORNX_REQUIRES(mutex_);
    // After a run: a run at the end of the held frame's wait, once per frame.
    void scheduleAudioWaitEnd() ORNX_REQUIRES(mutex_);
    void writePAT(uint8_t* packet) ORNX_REQUIRES(mutex_);
    void writePMT(uint8_t* packet) ORNX_REQUIRES(mutex_);
    void writeSDT(uint8_t* packet) ORNX_REQUIRES(mutex_);
    void writePCR(uint8_t* field) ORNX_REQUIRES(mutex_);
    void writePESHeader(uint8_t* out, const DataChunk& chunk, bool isVideo) const;
    uint8_t* reserveNextPacket() ORNX_REQUIRES(mutex_);
    void updateStatistics() ORNX_REQUIRES(mutex_);
    void resetStreamLocked() ORNX_REQUIRES(mutex_);

    FrameManager frameManager_;
    const bool enableAudio_;

    std::atomic<bool> isGenerating_{false};
    std::atomic<int> waitingReaders_{0};
    std::atomic<bool> runRequested_{false};  // a run was asked for that could not start
    std::atomic<bool> isTerminated_{false};
    std::atomic<bool> isDeliveryPending_{false};
    std::atomic<uint64_t> startPlaybackTime_{0};
    std::atomic<uint64_t> playbackAccelerationAccumulatedTime_{0};

    // The stream being written: one generation run, hand-out or reset at a time.
    mutable orv::Mutex mutex_;
    // Signalled when packets were written and at termination; awaitDelivery() waits on it.
    std::condition_variable outputWritten_;
    std::unique_ptr<DataChunk> currentVideoChunk_ ORNX_GUARDED_BY(mutex_);
    uint64_t videoChunkPosition_ ORNX_GUARDED_BY(mutex_) = 0;
    std::unique_ptr<DataChunk> currentAudioChunk_ ORNX_GUARDED_BY(mutex_);
    uint64_t audioChunkPosition_ ORNX_GUARDED_BY(mutex_) = 0;
    uint64_t latestAudioCaptureTime_ ORNX_GUARDED_BY(mutex_) = 0;
    std::deque<TSOutputBlock> outputBlocks_ ORNX_GUARDED_BY(mutex_);
    uint32_t writeCursor_ ORNX_GUARDED_BY(mutex_) = 0;  // offset of the next packet inside the newest block
    uint64_t packetCount_ ORNX_GUARDED_BY(mutex_) = 0;
    uint64_t videoPacketCount_ ORNX_GUARDED_BY(mutex_) = 0;
    uint32_t videoCounter_ ORNX_GUARDED_BY(mutex_) = 0;
    uint32_t audioCounter_ ORNX_GUARDED_BY(mutex_) = 0;
    uint32_t patCounter_ ORNX_GUARDED_BY(mutex_) = 0;
    uint32_t pmtCounter_ ORNX_GUARDED_BY(mutex_) = 0;
    uint32_t sdtCounter_ ORNX_GUARDED_BY(mutex_) = 0;
    uint64_t lastPCRTime_ ORNX_GUARDED_BY(mutex_) = 0;
    bool collectSegmentFlag_ ORNX_GUARDED_BY(mutex_) = false;  // segment mode of generateSegment
    // The video frame held for sound (capture time), and whether its wake-up run is scheduled.
    uint64_t audioWaitFrameTime_ ORNX_GUARDED_BY(mutex_) = 0;
    bool audioWaitWakeScheduled_ ORNX_GUARDED_BY(mutex_) = false;
    const bool wakeHeldVideo_;
    orv::TaskRunner* wakeRunner_ ORNX_GUARDED_BY(mutex_) = nullptr;
    std::unique_ptr<orv::SerialQueue> ownWakeQueue_;  // created under mutex_, ended first at destruction

    std::atomic<uint64_t> bufferedOutputBytes_{0};
    std::atomic<uint64_t> earliestOutputCaptureTime_{0};
};

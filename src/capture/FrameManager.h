// The two first-in, first-out queues of compressed chunks that feed the transport-stream
// packetiser: H.264 access units from the video encoder and ADTS AAC frames from the audio
// pipeline. Pushers (the encoders' threads) and the packetiser (the TS encoder's callers)
// meet here: each queue has its own lock; the values published for the packetiser and the
// statistics (front capture time, counts, byte totals) are atomics read without the locks.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "platform/Mutex.h"

// One queued chunk; ownership of `data` passes with it (push -> queue -> pop -> caller).
struct DataChunk {
    std::unique_ptr<uint8_t[]> data;
    uint64_t size = 0;
    uint64_t captureTime = 0;      // host-clock ns at which the content was captured
    uint64_t pts = 0;              // ns relative to the start of playback, set by the pusher
    bool isNewHLSSegment = false;  // video only: the frame opens a new HLS segment
};

class FrameManager {
public:
    FrameManager() = default;
    ~FrameManager();  // terminates and discards whatever is still queued
    FrameManager(const FrameManager&) = delete;
    FrameManager& operator=(const FrameManager&) = delete;

    // Queue a chunk; the queue owns `data` from here on. After termination the chunk is
    // refused and its data freed.
    void pushVideoFrame(std::unique_ptr<uint8_t[]> data, uint64_t size, uint64_t captureTime, uint64_t pts,
                        bool isNewHLSSegment);
    void pushAudioDataChunk(std::unique_ptr<uint8_t[]> data, uint64_t size, uint64_t captureTime,
                            uint64_t pts);

    // The oldest chunk (ownership to the caller), or null when the queue is empty or terminated.
    std::unique_ptr<DataChunk> popVideoFrame();
    std::unique_ptr<DataChunk> popAudioDataChunk();

    // Empties both queues and refuses every later push and pop.
    void terminate();
    bool isTerminated() const { return isTerminated_.load(); }

    uint64_t frontVideoCaptureTime() const { return frontVideoCaptureTime_.load(); }  // 0 when empty
    bool frontVideoIsNewHLSSegment() const { return frontVideoIsNewHLSSegment_.load(); }
    uint64_t frontAudioCaptureTime() const { return frontAudioCaptureTime_.load(); }  // 0 when empty
    uint64_t videoChunkCount() const { return videoChunkCount_.load(); }
    uint64_t audioChunkCount() const { return audioChunkCount_.load(); }
    uint64_t bufferedVideoBytes() const { return bufferedVideoBytes_.load(); }
    uint64_t bufferedAudioBytes() const { return bufferedAudioBytes_.load(); }

private:
    void publishVideoFront() ORNX_REQUIRES(videoMutex_);
    void publishAudioFront() ORNX_REQUIRES(audioMutex_);

    // terminate() takes both, the video lock first.
    orv::Mutex videoMutex_;
    orv::Mutex audioMutex_;
    std::deque<std::unique_ptr<DataChunk>> videoChunks_ ORNX_GUARDED_BY(videoMutex_);
    std::deque<std::unique_ptr<DataChunk>> audioChunks_ ORNX_GUARDED_BY(audioMutex_);
    std::atomic<bool> isTerminated_{false};
    std::atomic<uint64_t> frontVideoCaptureTime_{0};
    std::atomic<bool> frontVideoIsNewHLSSegment_{false};
    std::atomic<uint64_t> frontAudioCaptureTime_{0};
    std::atomic<uint64_t> videoChunkCount_{0};
    std::atomic<uint64_t> audioChunkCount_{0};
    std::atomic<uint64_t> bufferedVideoBytes_{0};
    std::atomic<uint64_t> bufferedAudioBytes_{0};
};

// A large zero-filled block of 16-bit PCM placed on the host-clock time line: silence where
// no sound arrived. Used by the audio manager's buffered PCM mode.
#pragma once
#include <QByteArray>
#include <cstdint>
#include <memory>

class PCMDataBuffer {
public:
    // 409,600 16-bit samples per channel (about 9.3 s at 44,100 Hz).
    static constexpr uint64_t kBytesPerChannel = 819'200;

    // A zeroed block for `numberChannels` (1 to 8) starting and ending at `startCaptureTime`.
    PCMDataBuffer(uint64_t startCaptureTime, int numberChannels);
    // As above, then `data` (cut to maxSize()) at the start, the end time after its bytes.
    PCMDataBuffer(uint64_t startCaptureTime, double sampleRate, int numberChannels, const QByteArray& data);

    uint8_t* data() { return data_.get(); }
    const uint8_t* data() const { return data_.get(); }
    uint64_t maxSize() const { return maxSize_; }
    uint64_t startCaptureTime() const { return startCaptureTime_; }
    void setStartCaptureTime(uint64_t t) { startCaptureTime_ = t; }
    uint64_t endCaptureTime() const { return endCaptureTime_; }
    void setEndCaptureTime(uint64_t t) { endCaptureTime_ = t; }

    // Duration of `bytes` of PCM (a whole number of frames) at the rate, truncated to ns.
    static uint64_t durationNSecRepresentedByBytes(uint64_t bytes, int numberChannels, double sampleRate);
    // Bytes of PCM in a span of `durationNs`: the nearest whole number of frames.
    static uint64_t bytesRepresentingDurationNSec(uint64_t durationNs, int numberChannels, double sampleRate);

private:
    static constexpr int kMaxChannels = 8;
    uint64_t maxSize_ = 0;
    std::unique_ptr<uint8_t[]> data_;
    uint64_t startCaptureTime_ = 0;
    uint64_t endCaptureTime_ = 0;
};

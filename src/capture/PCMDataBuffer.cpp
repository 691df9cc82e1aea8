#include "capture/PCMDataBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr double kNanosecondsPerSecond = 1e9;
constexpr int kBytesPerSample = 2;  // 16-bit PCM
}  // namespace

PCMDataBuffer::PCMDataBuffer(uint64_t startCaptureTime, int numberChannels)
    : maxSize_(uint64_t(std::clamp(numberChannels, 1, kMaxChannels)) * kBytesPerChannel),
      data_(new uint8_t[maxSize_]),
      startCaptureTime_(startCaptureTime),
      endCaptureTime_(startCaptureTime)
{
    std::memset(data_.get(), 0, maxSize_);
}

PCMDataBuffer::PCMDataBuffer(uint64_t startCaptureTime, double sampleRate, int numberChannels,
                             const QByteArray& data)
    : PCMDataBuffer(startCaptureTime, numberChannels)
{
    const int channels = std::clamp(numberChannels, 1, kMaxChannels);
    uint64_t bytes = std::min<uint64_t>(uint64_t(data.size()), maxSize_);
    bytes -= bytes % uint64_t(channels * kBytesPerSample);
    std::memcpy(data_.get(), data.constData(), bytes);
    endCaptureTime_ = startCaptureTime + durationNSecRepresentedByBytes(bytes, channels, sampleRate);
}

uint64_t PCMDataBuffer::durationNSecRepresentedByBytes(uint64_t bytes, int numberChannels, double sampleRate)
{
    const double rate = std::trunc(sampleRate);
    if (numberChannels <= 0 || rate <= 0) return 0;
    // Only whole frames have a duration; a partial frame would be a caller's mistake.
    const uint64_t frames = bytes / uint64_t(numberChannels * kBytesPerSample);
    return uint64_t(double(frames) / rate * kNanosecondsPerSecond);
}

uint64_t PCMDataBuffer::bytesRepresentingDurationNSec(uint64_t durationNs, int numberChannels,
                                                      double sampleRate)
{
    const double rate = std::trunc(sampleRate);
    if (numberChannels <= 0 || rate <= 0) return 0;
    // Nearest whole frame: durations are truncated to nanoseconds, so a span made of whole
    // frames must give those frames back, not one less.
    const uint64_t frames = uint64_t(std::llround(rate * double(durationNs) / kNanosecondsPerSecond));
    return uint64_t(numberChannels) * frames * kBytesPerSample;
}

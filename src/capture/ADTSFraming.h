// ADTS framing of AAC LC at 44,100 Hz, and the stored silent frame that keeps an audio track
// alive when no sound is streamed.
#pragma once
#include <array>
#include <cstdint>

#include "capture/AudioFormat.h"

namespace ADTSFraming {
constexpr size_t kHeaderSize = 7;  // no CRC
// Writes the header of a frame of `frameLength` bytes, header included (at most 8191, the
// 13-bit field), for `channels` channels.
void writeHeader(uint8_t* destination, uint32_t frameLength, uint32_t channels);
std::array<uint8_t, kHeaderSize> header(uint32_t frameLength, uint32_t channels);
// The largest frame the 13-bit length field can describe.
constexpr uint32_t kMaxFrameLength = 0x1FFF;

// One ADTS frame (header included) that decodes to 1024 samples of stereo silence.
constexpr size_t kSilentFrameSize = 261;
const std::array<uint8_t, kSilentFrameSize>& silentFrame();
// 1024 samples at 44,100 Hz last 23,219,954.6 ns; the period is whole nanoseconds.
constexpr uint64_t kSilentFramePeriodNs = 23'219'954;
// The format description of the silent stream: AAC, `sampleRate`, 1024 frames per packet,
// `channels`, with the elementary-stream descriptor of AAC LC 44,100 Hz stereo at 128 kbit/s.
AudioFormatDescriptionPtr silentFormatDescription(double sampleRate, uint32_t channels);
}  // namespace ADTSFraming

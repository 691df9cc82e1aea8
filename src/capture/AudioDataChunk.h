// One AAC frame with its ADTS header as the audio pipeline hands it to the stream generators.
// The bytes are allocated once; ownership passes with the chunk.
#pragma once
#include <cstdint>
#include <memory>

#include "capture/AudioFormat.h"

struct AudioDataChunk {
    std::unique_ptr<uint8_t[]> data;  // one whole ADTS frame (7-byte header, no CRC)
    uint64_t size = 0;
    uint64_t captureTimeNs = 0;                   // host-clock time of the frame's first sample
    uint64_t ptsNs = 0;                           // relative to the start of playback
    AudioFormatDescriptionPtr formatDescription;  // for the muxer; the TS route ignores it
};

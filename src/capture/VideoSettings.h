// The stream settings of one mirroring session: a plain value record, copied whole into
// the encoders and the muxer. The frame processor derives it per device.
#pragma once
#include <cstdint>

// Data rates of the hardware encoder, bytes per second. The two minimums are the floor the
// encoder pads the stream up to with filler data (the second while the TV is not playing).
struct DataRateSettings {
    uint64_t maxBytesPerSecond = 0;
    uint64_t minBytesPerSecond = 0;
    uint64_t minBytesPerSecondWhenNotPlaying = 0;

    bool operator==(const DataRateSettings&) const = default;
};

// Rate control of the software encoder, in x264's terms.
struct X264RateSettings {
    bool intraRefresh = false;   // periodic intra refresh instead of key frames
    bool useCRF = false;         // constant quality instead of an average bit rate
    uint32_t vbvBufferSize = 0;  // x264 kilobits
    uint32_t bitrateFactor = 0;  // multiplier of the average bit rate

    bool operator==(const X264RateSettings&) const = default;
};

struct VideoSettings {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t framesPerSecond = 30;                 // the frame clock's rate before any derivation
    uint32_t maxKeyFrameInterval = 0;              // frames; 0 leaves the encoder's default
    double playbackAccelerationMargin = -1;        // seconds; negative: no acceleration
    double bufferDurationAccelerationMargin = -1;  // seconds; 0 or less: check off
    DataRateSettings dataRateVT;
    X264RateSettings dataRateX264;
    uint64_t maxPlaybackAccelerationSec = 4;  // largest single acceleration step

    bool operator==(const VideoSettings&) const = default;
};

// One compressed H.264 access unit as the encoders hand it to the stream generators. The
// bytes are allocated once by the encoder; ownership passes with the frame (the TS frame
// queue takes the pointer as it is).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

struct CompressedVideoFrame {
    // Annex B byte stream of the access unit (start codes, access-unit delimiter, on key frames
    // the parameter sets, slices, and for the hardware encoder optional filler data).
    std::unique_ptr<uint8_t[]> data;
    uint64_t size = 0;
    uint64_t captureTimeNs = 0;  // host-clock time the picture was captured
    // Stream times relative to the start of playback. The encoders never reorder frames,
    // so the decoding time always equals the presentation time.
    uint64_t ptsNs = 0;
    uint64_t dtsNs = 0;
    bool isKeyFrame = false;
    bool isNewHLSSegment = false;
    // Muxer route only: the sequence and picture parameter sets, each with its start code.
    std::vector<uint8_t> extradata;
};

// The codec codes the media-file check hands to the device manager when it asks whether the
// current device plays a stream. The numbers are fixed: they are stored and compared as
// plain integers.
#pragma once
#include <cstdint>

enum MediaCodec : int32_t {
    MediaCodecUnknown = 0,
    MediaCodecH263 = 1,
    MediaCodecH264 = 2,
    MediaCodecHEVC = 3,
    MediaCodecMPEG1 = 4,
    MediaCodecMPEG2 = 5,
    MediaCodecMPEG4 = 6,  // MPEG-4 Part 2
    MediaCodecVP6 = 7,
    MediaCodecVP8 = 8,
    MediaCodecVP9 = 9,
    MediaCodecVC1 = 10,
    MediaCodecMSMPEG4V3 = 11,  // Microsoft MPEG-4 version 3
    MediaCodecRV40 = 12,       // RealVideo 4
    MediaCodecAAC = 13,
    MediaCodecMP3 = 14,
    MediaCodecAC3 = 15,
    MediaCodecMP2 = 16,  // MPEG audio layer 2
    MediaCodecPCM = 17,
    MediaCodecVorbis = 18,
    MediaCodecWMAV1 = 19,
    MediaCodecWMAV2 = 20,
    MediaCodecDTS = 21,
    MediaCodecFLAC = 22,
    MediaCodecSpeex = 23,
    MediaCodecCook = 24,
    MediaCodecAMR = 25,
};

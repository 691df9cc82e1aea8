// The x264 settings of a session's stream as x264's own parameter string (the names of
// `x264 --fullhelp`, as ffmpeg's -x264-params and GStreamer's x264enc option-string take them),
// so that a benchmark's peer encodes with our rate control: the constant bit rate with filler,
// the VBV buffer, intra refresh, one access unit delimiter and the parameter sets in every
// picture, CAVLC, full-range BT.709. Besides these, both sides use the ultrafast preset, the
// zerolatency tune and the main profile.
#pragma once

#include <QString>
#include <cstdio>
#include <string>

#include "capture/VideoSettings.h"
#include "capture/VideoSettingsRules.h"

namespace bench {

// The settings of a session for a television without rules of its own (what orvantide-serve
// streams), or for the television of `alias`.
inline VideoSettings sessionSettings(int width, int height, const QString& alias = {})
{
    return VideoSettingsRules::derive({}, FrameSize{double(width), double(height)}, {alias}, -1).settings;
}

// Empty for the constant-quality mode (no peer setting given).
inline std::string x264Parameters(const VideoSettings& settings)
{
    const X264RateSettings& rate = settings.dataRateX264;
    if (rate.useCRF) return {};
    const unsigned kbitPerSecond = rate.vbvBufferSize * settings.framesPerSecond * rate.bitrateFactor;
    char text[256];
    std::snprintf(text, sizeof text,
                  "bitrate=%u:vbv-maxrate=%u:vbv-bufsize=%u:filler=1:intra-refresh=%d:aud=1:repeat-headers=1:"
                  "cabac=0:fullrange=on:colorprim=bt709:transfer=bt709:colormatrix=bt709",
                  kbitPerSecond, kbitPerSecond, rate.vbvBufferSize, rate.intraRefresh ? 1 : 0);
    return text;
}

}  // namespace bench

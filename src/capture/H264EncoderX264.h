// The software H.264 encoder on libx264: the fastest zero-latency configuration, x264's own
// Annex B output (delimiter on every frame, parameter sets before every key frame), one
// access unit out per frame in. NV12 frames must have exactly the stream size; they are
// full range, and the stream says so in its VUI. A key-frame interval in the settings is kept;
// without one x264 uses its own.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "capture/H264Encoder.h"

struct x264_t;
struct x264_param_t;
struct x264_picture_t;

class H264EncoderX264 : public H264Encoder {
public:
    // Always returns an encoder; when x264 cannot be opened it logs and encodes nothing.
    static std::shared_ptr<H264EncoderX264> create(const VideoSettings& videoSettings,
                                                   std::shared_ptr<MediaPipelineLinks> links = nullptr);
    ~H264EncoderX264() override;

    bool initializeEncoder();
    void unInitializeEncoder();
    bool isOpen() const { return encoder_ != nullptr; }

    uint32_t streamWidth() const override { return videoSettings_.width; }
    uint32_t streamHeight() const override { return videoSettings_.height; }
    uint32_t maxKeyFrameInterval() const override { return videoSettings_.maxKeyFrameInterval; }
    void encodeFrameWithPixelBuffer(const std::shared_ptr<const PixelBuffer>& frame, uint64_t captureTimeNs,
                                    bool isNewHLSSegment) override;

    // The configuration handed to x264 (valid after initializeEncoder()).
    const x264_param_t& parameters() const { return *parameters_; }

private:
    H264EncoderX264(const VideoSettings& videoSettings, std::shared_ptr<MediaPipelineLinks> links);
    // Fills `picture` with the planes of `frame` in place; false for a frame that is not
    // NV12 of the stream size.
    bool x264PictureFromPixelBuffer(x264_picture_t& picture, const PixelBuffer& frame) const;
    std::vector<uint8_t> parameterSets();

    const VideoSettings videoSettings_;
    std::unique_ptr<x264_param_t> parameters_;
    x264_t* encoder_ = nullptr;
    std::vector<uint8_t> parameterSets_;  // SPS and PPS with start codes, read once per open
    uint64_t encodeFailures_ = 0;         // frames x264 gave nothing for (frame queue only)
};

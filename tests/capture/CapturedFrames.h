// What the capture tests read off the frames the capture side hands to its encoder: an
// encoder that keeps the last frame, and one pixel of an NV12 frame.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "capture/H264Encoder.h"
#include "capture/PixelBuffer.h"

namespace capture_test {

// Y, U and V of the pixel at (x, y).
inline std::array<uint8_t, 3> nv12At(const PixelBuffer& f, int x, int y)
{
    const uint8_t* chroma = f.planeData(1) + size_t(y / 2) * f.bytesPerRow(1) + size_t(x / 2) * 2;
    return {f.planeData(0)[size_t(y) * f.bytesPerRow(0) + x], chroma[0], chroma[1]};
}

// An encoder that keeps the last frame it was given.
class LastFrameEncoder : public H264Encoder {
public:
    explicit LastFrameEncoder(std::shared_ptr<MediaPipelineLinks> links) : H264Encoder(std::move(links)) {}
    bool isHWAccelerated() const override { return true; }
    void encodeFrameWithPixelBuffer(const std::shared_ptr<const PixelBuffer>& frame, uint64_t, bool) override
    {
        std::lock_guard lock(mutex_);
        last_ = frame;
    }
    std::shared_ptr<const PixelBuffer> last() const
    {
        std::lock_guard lock(mutex_);
        return last_;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const PixelBuffer> last_;
};

}  // namespace capture_test

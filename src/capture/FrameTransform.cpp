#include "capture/FrameTransform.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double kStreamAspect = 16.0 / 9.0;
constexpr double kRatioTolerance = 0.01;

// Where the pixel (x, y) of the upright picture comes from in a w x h source stored with the
// given EXIF orientation.
inline void sourceOf(uint32_t orientation, int x, int y, int w, int h, int& sx, int& sy)
{
    switch (orientation) {
        case 2:
            sx = w - 1 - x;
            sy = y;
            break;
        case 3:
            sx = w - 1 - x;
            sy = h - 1 - y;
            break;
        case 4:
            sx = x;
            sy = h - 1 - y;
            break;
        case 5:
            sx = y;
            sy = x;
            break;
        case 6:
            sx = y;
            sy = h - 1 - x;
            break;
        case 7:
            sx = w - 1 - y;
            sy = h - 1 - x;
            break;
        case 8:
            sx = w - 1 - y;
            sy = x;
            break;
        default:
            sx = x;
            sy = y;
            break;
    }
}

}  // namespace

PixelRect FrameTransform::centred16x9(int width, int height)
{
    if (double(width) / double(height) > kStreamAspect) {
        const int w = int(height * kStreamAspect);
        return {((width - w) / 2) & ~1, 0, w, height};
    }
    const int h = int(width / kStreamAspect);
    return {0, ((height - h) / 2) & ~1, width, h};
}

std::shared_ptr<PixelBuffer> FrameTransform::crop(const PixelBuffer& frame, const PixelRect& area)
{
    if (frame.format() != PixelBuffer::Format::NV12 || area.isEmpty() || (area.x & 1) || (area.y & 1) ||
        area.x + area.width > frame.width() || area.y + area.height > frame.height())
        return nullptr;
    auto out = PixelBuffer::create(PixelBuffer::Format::NV12, area.width, area.height);
    if (!out) return nullptr;
    for (int y = 0; y < area.height; ++y)
        std::memcpy(out->planeData(0) + size_t(y) * out->bytesPerRow(0),
                    frame.planeData(0) + size_t(area.y + y) * frame.bytesPerRow(0) + area.x,
                    size_t(area.width));
    const int chromaBytes = (area.width + 1) / 2 * 2;
    for (int y = 0; y < out->planeHeight(1); ++y)
        std::memcpy(out->planeData(1) + size_t(y) * out->bytesPerRow(1),
                    frame.planeData(1) + size_t(area.y / 2 + y) * frame.bytesPerRow(1) + area.x,
                    size_t(chromaBytes));
    return out;
}

std::shared_ptr<PixelBuffer> FrameTransform::orient(const PixelBuffer& frame, uint32_t orientation)
{
    if (frame.format() != PixelBuffer::Format::NV12) return nullptr;
    const bool swap = DarkBorderAnalyzer::swapsSides(orientation);
    const int w = frame.width();
    const int h = frame.height();
    auto out = PixelBuffer::create(PixelBuffer::Format::NV12, swap ? h : w, swap ? w : h);
    if (!out) return nullptr;
    int sx = 0, sy = 0;
    for (int y = 0; y < out->height(); ++y) {
        uint8_t* row = out->planeData(0) + size_t(y) * out->bytesPerRow(0);
        for (int x = 0; x < out->width(); ++x) {
            sourceOf(orientation, x, y, w, h, sx, sy);
            row[x] = frame.planeData(0)[size_t(sy) * frame.bytesPerRow(0) + sx];
        }
    }
    // Chroma: the same turn on the half-size grid of Cb Cr pairs.
    const int cw = (w + 1) / 2;
    const int ch = (h + 1) / 2;
    const int outCw = (out->width() + 1) / 2;
    for (int y = 0; y < out->planeHeight(1); ++y) {
        uint8_t* row = out->planeData(1) + size_t(y) * out->bytesPerRow(1);
        for (int x = 0; x < outCw; ++x) {
            sourceOf(orientation, x, y, cw, ch, sx, sy);
            const uint8_t* pair = frame.planeData(1) + size_t(sy) * frame.bytesPerRow(1) + size_t(sx) * 2;
            row[2 * x] = pair[0];
            row[2 * x + 1] = pair[1];
        }
    }
    return out;
}

std::shared_ptr<PixelBuffer> FrameTransform::createProcessedVideoFrame(
    const std::shared_ptr<PixelBuffer>& frame, uint32_t orientation, bool shouldRotate, bool cropTo16x9)
{
    if (!frame || frame->format() != PixelBuffer::Format::NV12) return nullptr;
    std::shared_ptr<PixelBuffer> image = frame;
    if (shouldRotate && orientation != 1) {
        image = orient(*image, orientation);
        if (!image) return nullptr;
    }
    if (cropTo16x9 &&
        std::abs(double(image->width()) / double(image->height()) - kStreamAspect) > kRatioTolerance) {
        image = crop(*image, centred16x9(image->width(), image->height()));
        if (!image) return nullptr;
    }
    return image;
}

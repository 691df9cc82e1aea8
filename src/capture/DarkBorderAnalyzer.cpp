#include "capture/DarkBorderAnalyzer.h"

#include <algorithm>
#include <cmath>

#include "ORNXCommon/ORNXLog.h"

namespace {

constexpr double kStreamAspect = 16.0 / 9.0;
// A frame this close to the target ratio needs no crop.
constexpr double kRatioTolerance = 0.01;
// The strips start this far outside the target area, so its own edge does not count...
constexpr int kStripGap = 6;
// ...and are tested this far inside their own bounds, so a thin frame line does not either.
constexpr int kStripInset = 2;
// A strip this thin or thinner tells nothing.
constexpr int kMinBorder = 2;

// Full-range BT.709 YCbCr to RGB in 16.16 fixed point (the inverse of the capture's NV12
// conversion).
constexpr int kFix = 1 << 16;
constexpr int kCrToR = int(1.5748 * kFix);
constexpr int kCbToG = int(0.1873 * kFix);
constexpr int kCrToG = int(0.4681 * kFix);
constexpr int kCbToB = int(1.8556 * kFix);

inline int clampByte(int v)
{
    return std::clamp(v, 0, 255);
}

}  // namespace

double DarkBorderAnalyzer::cropAspectRatioForFrame(const PixelBuffer& frame, uint32_t orientation)
{
    const bool rotated = swapsSides(orientation);
    const double target = rotated ? 9.0 / 16.0 : kStreamAspect;
    const int w = frame.width();
    const int h = frame.height();
    const bool candidate = (w > h && !rotated) || (w < h && rotated);
    if (!candidate) return -1;
    if (std::abs(double(w) / double(h) - target) <= kRatioTolerance) return -1;
    return target;
}

DarkBorderAnalyzer::Strips DarkBorderAnalyzer::testStrips(int width, int height, double target)
{
    const double W = width;
    const double H = height;
    Strips strips;
    if (W / H > target) {
        const int border = int(std::floor((W - target * H) * 0.5)) - kStripGap;
        if (border > kMinBorder) {
            strips.first = {0, 0, border, height};
            strips.second = {width - border, 0, border, height};
        }
    } else {
        const int border = int(std::floor((H - W / target) * 0.5)) - kStripGap;
        if (border > kMinBorder) {
            strips.first = {0, height - border, width, border};
            strips.second = {0, 0, width, border};
        }
    }
    return strips;
}

int32_t DarkBorderAnalyzer::shouldCropFrameTo16x9(const PixelBuffer& frame, uint32_t orientation)
{
    const double target = cropAspectRatioForFrame(frame, orientation);
    if (target < 0) return -1;
    const Strips strips = testStrips(frame.width(), frame.height(), target);
    if (strips.first.isEmpty()) return -1;
    auto shrink = [](PixelRect r) {
        return PixelRect{r.x + kStripInset, r.y + kStripInset, r.width - 2 * kStripInset,
                         r.height - 2 * kStripInset};
    };
    const int32_t first = isRectDark(shrink(strips.first), &frame);
    const int32_t second = isRectDark(shrink(strips.second), &frame);
    if (first < 0 || second < 0) {
        ORNXLogClass("SampleProcessor",
                     QStringLiteral("WARNING: Failed to analyze whether a (%1 x %2) frame has dark borders. "
                                    "Will skip analysis.")
                         .arg(frame.width())
                         .arg(frame.height()));
        return -1;
    }
    return first == 1 && second == 1 ? 1 : 0;
}

int32_t DarkBorderAnalyzer::isRectDark(const PixelRect& rect, const PixelBuffer* frame)
{
    if (!frame || rect.isEmpty() || rect.x < 0 || rect.y < 0 || rect.x + rect.width > frame->width() ||
        rect.y + rect.height > frame->height())
        return -1;
    uint64_t sumR = 0, sumG = 0, sumB = 0;
    if (frame->format() == PixelBuffer::Format::BGRA) {
        for (int y = rect.y; y < rect.y + rect.height; ++y) {
            const uint8_t* px = frame->planeData(0) + size_t(y) * frame->bytesPerRow(0) + size_t(rect.x) * 4;
            for (int x = 0; x < rect.width; ++x, px += 4) {
                sumB += px[0];
                sumG += px[1];
                sumR += px[2];
            }
        }
    } else {
        for (int y = rect.y; y < rect.y + rect.height; ++y) {
            const uint8_t* luma = frame->planeData(0) + size_t(y) * frame->bytesPerRow(0);
            const uint8_t* chroma = frame->planeData(1) + size_t(y / 2) * frame->bytesPerRow(1);
            for (int x = rect.x; x < rect.x + rect.width; ++x) {
                const int Y = luma[x] * kFix;
                const int cb = chroma[(x / 2) * 2] - 128;
                const int cr = chroma[(x / 2) * 2 + 1] - 128;
                sumR += clampByte((Y + kCrToR * cr + kFix / 2) >> 16);
                sumG += clampByte((Y - kCbToG * cb - kCrToG * cr + kFix / 2) >> 16);
                sumB += clampByte((Y + kCbToB * cb + kFix / 2) >> 16);
            }
        }
    }
    const uint64_t count = uint64_t(rect.width) * uint64_t(rect.height);
    const bool dark = sumR < kDarkChannelLimit * count && sumG < kDarkChannelLimit * count &&
                      sumB < kDarkChannelLimit * count;
    return dark ? 1 : 0;
}

#include "capture/PixelBufferScaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

#include "ORNXCommon/ORNXLog.h"

namespace {

AVPixelFormat avFormat(PixelBuffer::Format format)
{
    return format == PixelBuffer::Format::NV12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_BGRA;
}

// Full-range BT.709 on both sides of the scaler, so its colours match the NV12 converter's.
void useFullRangeBT709(SwsContext* context)
{
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(context, coefficients, 1, coefficients, 1, 0, 1 << 16, 1 << 16);
}

}  // namespace

PixelBufferScaler::PixelBufferScaler() = default;

PixelBufferScaler::~PixelBufferScaler()
{
    sws_freeContext(context_);
}

PixelRect PixelBufferScaler::fitRect(int w, int h, int W, int H, bool enlarge)
{
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return {};
    double s = std::min(double(W) / w, double(H) / h);
    if (s > 1 && !enlarge) s = 1;
    const int tw = std::min(W, int(float(s * w)));
    const int th = std::min(H, int(float(s * h)));
    return {(W - tw) / 2, (H - th) / 2, tw, th};
}

bool PixelBufferScaler::draw(const PixelBuffer& source, PixelBuffer& destination, const PixelRect& requested)
{
    PixelRect area = requested;
    const bool nv12 = destination.format() == PixelBuffer::Format::NV12;
    if (nv12) {
        area.x &= ~1;
        area.y &= ~1;
        area.width &= ~1;
        area.height &= ~1;
    }
    if (area.isEmpty() || area.x < 0 || area.y < 0 || area.x + area.width > destination.width() ||
        area.y + area.height > destination.height() ||
        (source.format() == PixelBuffer::Format::NV12 && !nv12)) {
        ORNXLog(this, QStringLiteral(
                          "ERROR: cannot draw a %1 x %2 picture into (%3, %4, %5 x %6) of a %7 x %8 frame")
                          .arg(source.width())
                          .arg(source.height())
                          .arg(area.x)
                          .arg(area.y)
                          .arg(area.width)
                          .arg(area.height)
                          .arg(destination.width())
                          .arg(destination.height()));
        return false;
    }
    const bool wholeFrame = area.width == destination.width() && area.height == destination.height();
    const bool sameSize = source.width() == area.width && source.height() == area.height;
    if (sameSize && wholeFrame && source.format() == PixelBuffer::Format::BGRA && nv12)
        return converter_.convert(source, destination);

    context_ = sws_getCachedContext(context_, source.width(), source.height(), avFormat(source.format()),
                                    area.width, area.height, avFormat(destination.format()), SWS_BILINEAR,
                                    nullptr, nullptr, nullptr);
    if (!context_) {
        ORNXLog(this, QStringLiteral("ERROR: cannot create a scaling context"));
        return false;
    }
    useFullRangeBT709(context_);
    const uint8_t* srcPlanes[2] = {source.planeData(0), source.planeData(1)};
    const int srcStrides[2] = {source.bytesPerRow(0), source.bytesPerRow(1)};
    uint8_t* dstPlanes[2] = {nullptr, nullptr};
    int dstStrides[2] = {destination.bytesPerRow(0), destination.bytesPerRow(1)};
    if (nv12) {
        dstPlanes[0] = destination.planeData(0) + size_t(area.y) * dstStrides[0] + area.x;
        dstPlanes[1] = destination.planeData(1) + size_t(area.y / 2) * dstStrides[1] + area.x;
    } else {
        dstPlanes[0] = destination.planeData(0) + size_t(area.y) * dstStrides[0] + size_t(area.x) * 4;
    }
    return sws_scale(context_, srcPlanes, srcStrides, 0, source.height(), dstPlanes, dstStrides) > 0;
}

std::shared_ptr<PixelBuffer> PixelBufferScaler::createFitted(const PixelBuffer& source,
                                                             PixelBuffer::Format format, int width,
                                                             int height, bool enlarge)
{
    auto out = PixelBuffer::create(format, width, height);
    if (!out) return nullptr;
    if (format == PixelBuffer::Format::BGRA) {
        // Opaque black around the picture.
        for (int y = 0; y < height; ++y) {
            uint8_t* row = out->planeData(0) + size_t(y) * out->bytesPerRow(0);
            for (int x = 0; x < width; ++x) row[4 * x + 3] = 255;
        }
    }
    if (!draw(source, *out, fitRect(source.width(), source.height(), width, height, enlarge))) return nullptr;
    return out;
}

#include "capture/PixelBufferScaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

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

    // libswscale may write past a row's end up to its vector width, so an area inside a larger
    // frame is scaled into a picture of its own and copied in.
    std::shared_ptr<PixelBuffer> target;
    PixelBuffer* out = &destination;
    if (!wholeFrame) {
        target = PixelBuffer::create(destination.format(), area.width, area.height);
        if (!target) return false;
        out = target.get();
    }
    if (sameSize && source.format() == PixelBuffer::Format::BGRA && nv12) {
        if (!converter_.convert(source, *out)) return false;
    } else if (!scale(source, *out)) {
        return false;
    }
    if (!target) return true;
    const int bytesPerPixel = nv12 ? 1 : 4;
    for (int y = 0; y < area.height; ++y)
        std::memcpy(destination.planeData(0) + size_t(area.y + y) * destination.bytesPerRow(0) +
                        size_t(area.x) * bytesPerPixel,
                    target->planeData(0) + size_t(y) * target->bytesPerRow(0),
                    size_t(area.width) * bytesPerPixel);
    if (nv12)
        for (int y = 0; y < area.height / 2; ++y)
            std::memcpy(
                destination.planeData(1) + size_t(area.y / 2 + y) * destination.bytesPerRow(1) + area.x,
                target->planeData(1) + size_t(y) * target->bytesPerRow(1), size_t(area.width));
    return true;
}

bool PixelBufferScaler::scale(const PixelBuffer& source, PixelBuffer& out)
{
    // A BGRA picture shrunk or enlarged into an NV12 frame is converted at its own size first
    // (our vector converter) and then scaled from NV12 to NV12: libswscale's planar 8-bit
    // scaler is several times faster than its packed-RGB input path, and the picture is
    // filtered the same way (bilinear, in YUV). The conversion goes band by band, each band
    // handed to the scaler as a slice while it is still in the cache.
    const bool convert =
        source.format() == PixelBuffer::Format::BGRA && out.format() == PixelBuffer::Format::NV12;
    const AVPixelFormat inputFormat = convert ? AV_PIX_FMT_NV12 : avFormat(source.format());
    context_ =
        sws_getCachedContext(context_, source.width(), source.height(), inputFormat, out.width(),
                             out.height(), avFormat(out.format()), SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!context_) {
        ORNXLog(this, QStringLiteral("ERROR: cannot create a scaling context"));
        return false;
    }
    useFullRangeBT709(context_);
    uint8_t* dstPlanes[4] = {out.planeData(0), out.planeData(1), nullptr, nullptr};
    int dstStrides[4] = {out.bytesPerRow(0), out.bytesPerRow(1), 0, 0};
    // libswscale reads four plane pointers and strides on each side.
    auto scaleSlice = [&](const PixelBuffer& slice, int firstRow) {
        const uint8_t* srcPlanes[4] = {slice.planeData(0), slice.planeData(1), nullptr, nullptr};
        const int srcStrides[4] = {slice.bytesPerRow(0), slice.bytesPerRow(1), 0, 0};
        return sws_scale(context_, srcPlanes, srcStrides, firstRow, slice.height(), dstPlanes, dstStrides);
    };
    if (!convert) return scaleSlice(source, 0) > 0;
    int written = 0;
    for (int row = 0; row < source.height(); row += kBandRows) {
        const int rows = std::min(kBandRows, source.height() - row);
        auto& band = rows == kBandRows ? band_ : lastBand_;
        if (!band || band->width() != source.width() || band->height() != rows)
            band = PixelBuffer::create(PixelBuffer::Format::NV12, source.width(), rows);
        if (!band || !converter_.convertRows(source, row, *band)) return false;
        const int scaled = scaleSlice(*band, row);
        if (scaled < 0) return false;
        written += scaled;
    }
    return written == out.height();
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

#include "capture/NV12Converter.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "ORNXCommon/ORNXLog.h"

namespace {
// Full-scale fixed-point factors of sws_setColorspaceDetails: neutral brightness, contrast
// and saturation.
constexpr int kUnitFactor = 1 << 16;
}  // namespace

NV12Converter::~NV12Converter()
{
    sws_freeContext(context_);
}

std::shared_ptr<PixelBuffer> NV12Converter::createYUVPixelBufferFrom(const PixelBuffer& source)
{
    auto destination = PixelBuffer::create(PixelBuffer::Format::NV12, source.width(), source.height());
    if (!destination) {
        ORNXLog(this, QStringLiteral("ERROR: cannot create a %1 x %2 NV12 pixel buffer")
                          .arg(source.width())
                          .arg(source.height()));
        return nullptr;
    }
    return convert(source, *destination) ? destination : nullptr;
}

bool NV12Converter::convert(const PixelBuffer& source, PixelBuffer& destination)
{
    if (source.format() != PixelBuffer::Format::BGRA || destination.format() != PixelBuffer::Format::NV12 ||
        source.width() != destination.width() || source.height() != destination.height()) {
        ORNXLog(this, QStringLiteral("ERROR: cannot convert a %1 x %2 picture into a %3 x %4 NV12 buffer")
                          .arg(source.width())
                          .arg(source.height())
                          .arg(destination.width())
                          .arg(destination.height()));
        return false;
    }
    const int w = source.width();
    const int h = source.height();
    if (!context_ || contextWidth_ != w || contextHeight_ != h) {
        sws_freeContext(context_);
        context_ = sws_getContext(w, h, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr,
                                  nullptr, nullptr);
        contextWidth_ = w;
        contextHeight_ = h;
        if (!context_) {
            ORNXLog(this, QStringLiteral("ERROR: cannot create the BGRA to NV12 conversion"));
            return false;
        }
        // Full range on both sides, BT.709 colours (what the encoders state in their VUI).
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(context_, bt709, 1, bt709, 1, 0, kUnitFactor, kUnitFactor);
    }
    const uint8_t* srcPlanes[4] = {source.planeData(0), nullptr, nullptr, nullptr};
    const int srcStrides[4] = {source.bytesPerRow(0), 0, 0, 0};
    uint8_t* dstPlanes[4] = {destination.planeData(0), destination.planeData(1), nullptr, nullptr};
    const int dstStrides[4] = {destination.bytesPerRow(0), destination.bytesPerRow(1), 0, 0};
    const int rows = sws_scale(context_, srcPlanes, srcStrides, 0, h, dstPlanes, dstStrides);
    if (rows <= 0) {
        ORNXLog(this, QStringLiteral("ERROR: the BGRA to NV12 conversion failed (%1)").arg(rows));
        return false;
    }
    return true;
}

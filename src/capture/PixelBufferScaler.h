// Scales a picture into an area of another (libswscale, bilinear), converting BGRA to NV12
// on the way when the formats differ (our converter first, at the picture's own size); the
// stand-in of the display stream's scaling and of drawing a window picture into the stream
// frame. Full-range BT.709 colours, as the rest of
// the pipeline. A picture of the area's own size is converted without scaling. One scaler per
// thread (it keeps its scaling context between calls).
#pragma once
#include <memory>

#include "capture/DarkBorderAnalyzer.h"
#include "capture/NV12Converter.h"
#include "capture/PixelBuffer.h"

struct SwsContext;

class PixelBufferScaler {
public:
    PixelBufferScaler();
    ~PixelBufferScaler();
    PixelBufferScaler(const PixelBufferScaler&) = delete;
    PixelBufferScaler& operator=(const PixelBufferScaler&) = delete;

    // Draws `source` scaled into `area` of `destination`; the rest of it is left as it is. For
    // an NV12 destination the area's corner and size are taken down to even pixels. False
    // (logged) for an area outside the destination or formats it cannot pair.
    bool draw(const PixelBuffer& source, PixelBuffer& destination, const PixelRect& area);

    // A new black `format` picture of width x height with `source` fitted into it keeping its
    // aspect ratio and centred (enlarged only with `enlarge`); none when it cannot be made.
    std::shared_ptr<PixelBuffer> createFitted(const PixelBuffer& source, PixelBuffer::Format format,
                                              int width, int height, bool enlarge);

    // The centred area a w x h picture takes in a W x H frame when fitted keeping its ratio.
    static PixelRect fitRect(int w, int h, int W, int H, bool enlarge);

private:
    // Scales the whole of `source` into the whole of `out`.
    bool scale(const PixelBuffer& source, PixelBuffer& out);
    SwsContext* context_ = nullptr;
    NV12Converter converter_;
    // Rows of a BGRA source converted to NV12 at a time before they are scaled: a band stays in
    // the cache between the two (a whole 1080-line picture in NV12 is 3 MB). Even.
    static constexpr int kBandRows = 32;
    std::shared_ptr<PixelBuffer> band_;      // kBandRows of the source in NV12
    std::shared_ptr<PixelBuffer> lastBand_;  // the rows left below the last whole band
};

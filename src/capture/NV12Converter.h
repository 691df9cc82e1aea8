// Converts BGRA pictures to full-range NV12 (BT.709 colours) of the same size; the stand-in
// of a pixel-transfer session. Luma is computed per pixel, chroma from the average of each
// 2 x 2 block (an odd last column or row averages the pixels it has). Fixed-point arithmetic,
// with SSE2 on x86-64. Alpha is ignored. Use one converter per thread.
#pragma once
#include <memory>

#include "capture/PixelBuffer.h"

class NV12Converter {
public:
    NV12Converter() = default;
    ~NV12Converter() = default;
    NV12Converter(const NV12Converter&) = delete;
    NV12Converter& operator=(const NV12Converter&) = delete;

    // A new NV12 buffer with the picture; none (logged) for a source that is not BGRA or a
    // conversion that fails.
    std::shared_ptr<PixelBuffer> createYUVPixelBufferFrom(const PixelBuffer& source);
    // Converts into an existing NV12 buffer of the same size; false on failure.
    bool convert(const PixelBuffer& source, PixelBuffer& destination);
    // Converts the rows of `source` from `firstRow` (even) on into `destination`, a band as
    // wide as the source with an even number of rows (or the source's last rows); false on
    // failure.
    bool convertRows(const PixelBuffer& source, int firstRow, PixelBuffer& destination);

private:
    bool refuse(const PixelBuffer& source, const PixelBuffer& destination);  // logs, false
};

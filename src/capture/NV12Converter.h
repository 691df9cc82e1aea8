// Converts BGRA pictures to full-range NV12 (BT.709 colours) of the same size with
// libswscale; the stand-in of a pixel-transfer session. The scaling context is kept between
// calls of the same size. Use one converter per thread.
#pragma once
#include <memory>

#include "capture/PixelBuffer.h"

struct SwsContext;

class NV12Converter {
public:
    NV12Converter() = default;
    ~NV12Converter();
    NV12Converter(const NV12Converter&) = delete;
    NV12Converter& operator=(const NV12Converter&) = delete;

    // A new NV12 buffer with the picture; none (logged) for a source that is not BGRA or a
    // conversion that fails.
    std::shared_ptr<PixelBuffer> createYUVPixelBufferFrom(const PixelBuffer& source);
    // Converts into an existing NV12 buffer of the same size; false on failure.
    bool convert(const PixelBuffer& source, PixelBuffer& destination);

private:
    SwsContext* context_ = nullptr;
    int contextWidth_ = 0;
    int contextHeight_ = 0;
};

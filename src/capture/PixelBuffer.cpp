#include "capture/PixelBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {
int alignUp(int value, int alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}
void freeAligned(uint8_t* p)
{
    std::free(p);
}
}  // namespace

std::shared_ptr<PixelBuffer> PixelBuffer::create(Format format, int width, int height)
{
    if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension) return nullptr;
    std::shared_ptr<PixelBuffer> buffer(new (std::nothrow) PixelBuffer());
    if (!buffer) return nullptr;
    buffer->format_ = format;
    buffer->width_ = width;
    buffer->height_ = height;
    if (format == Format::BGRA) {
        buffer->strides_[0] = alignUp(width * 4, kRowAlignment);
        buffer->heights_[0] = height;
    } else {
        // Chroma is subsampled 2 x 2; an odd size keeps its last column and row.
        buffer->strides_[0] = alignUp(width, kRowAlignment);
        buffer->heights_[0] = height;
        buffer->strides_[1] = alignUp((width + 1) / 2 * 2, kRowAlignment);
        buffer->heights_[1] = (height + 1) / 2;
    }
    const size_t lumaSize = buffer->planeSize(0);
    const size_t total = lumaSize + (format == Format::NV12 ? buffer->planeSize(1) : 0);
    buffer->offsets_[0] = 0;
    buffer->offsets_[1] = lumaSize;
    auto* memory = static_cast<uint8_t*>(std::aligned_alloc(kRowAlignment, total));
    if (!memory) return nullptr;
    buffer->memory_ = std::unique_ptr<uint8_t[], void (*)(uint8_t*)>(memory, freeAligned);
    std::memset(memory, 0, lumaSize);
    if (format == Format::NV12)
        std::memset(memory + lumaSize, 128, buffer->planeSize(1));  // neutral chroma
    else
        std::memset(memory + lumaSize, 0, total - lumaSize);
    return buffer;
}

std::shared_ptr<PixelBuffer> PixelBuffer::wrapBGRA(uint8_t* data, int width, int height, int bytesPerRow)
{
    if (!data || width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension ||
        bytesPerRow < width * 4)
        return nullptr;
    std::shared_ptr<PixelBuffer> buffer(new (std::nothrow) PixelBuffer());
    if (!buffer) return nullptr;
    buffer->format_ = Format::BGRA;
    buffer->width_ = width;
    buffer->height_ = height;
    buffer->strides_[0] = bytesPerRow;
    buffer->heights_[0] = height;
    buffer->memory_ = std::unique_ptr<uint8_t[], void (*)(uint8_t*)>(data, [](uint8_t*) {});
    return buffer;
}

uint8_t* PixelBuffer::planeData(int plane)
{
    return plane >= 0 && plane < planeCount() ? memory_.get() + offsets_[plane] : nullptr;
}

const uint8_t* PixelBuffer::planeData(int plane) const
{
    return plane >= 0 && plane < planeCount() ? memory_.get() + offsets_[plane] : nullptr;
}

int PixelBuffer::bytesPerRow(int plane) const
{
    return plane >= 0 && plane < planeCount() ? strides_[plane] : 0;
}

int PixelBuffer::planeHeight(int plane) const
{
    return plane >= 0 && plane < planeCount() ? heights_[plane] : 0;
}

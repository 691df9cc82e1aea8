// A picture in memory: BGRA (one plane) or NV12 (a luma plane and an interleaved chroma
// plane, full range). Shared by reference like a retained pixel buffer: hold it in a
// std::shared_ptr; whoever holds one may read it, only its creator writes it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

class PixelBuffer {
public:
    enum class Format { BGRA, NV12 };

    // A zero-filled buffer (NV12: black, i.e. Y 0 and chroma 128); none for sizes of 0 or
    // above kMaxDimension, or when memory runs out.
    static std::shared_ptr<PixelBuffer> create(Format format, int width, int height);
    // A BGRA picture over memory the caller owns (a captured image), without copying. The
    // memory must outlive the returned object and stay unchanged while it is read.
    static std::shared_ptr<PixelBuffer> wrapBGRA(uint8_t* data, int width, int height, int bytesPerRow);

    Format format() const { return format_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int planeCount() const { return format_ == Format::NV12 ? 2 : 1; }
    // Plane 0: BGRA pixels or NV12 luma; plane 1: NV12 interleaved Cb Cr (half height).
    uint8_t* planeData(int plane);
    const uint8_t* planeData(int plane) const;
    int bytesPerRow(int plane) const;
    int planeHeight(int plane) const;
    size_t planeSize(int plane) const { return size_t(bytesPerRow(plane)) * size_t(planeHeight(plane)); }

    // Larger than any display this system streams (8K), small enough that sizes never overflow.
    static constexpr int kMaxDimension = 8192;

private:
    PixelBuffer() = default;
    // Rows start on 64-byte boundaries, which the SIMD paths of libswscale and x264 prefer.
    static constexpr int kRowAlignment = 64;

    Format format_ = Format::BGRA;
    int width_ = 0;
    int height_ = 0;
    int strides_[2] = {0, 0};
    int heights_[2] = {0, 0};
    size_t offsets_[2] = {0, 0};
    std::unique_ptr<uint8_t[], void (*)(uint8_t*)> memory_{nullptr, nullptr};
};

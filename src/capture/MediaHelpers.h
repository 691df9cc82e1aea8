// Small free functions beside the capture pipeline: rectangle fitting, bitmap contexts, a
// base64 encoder for byte buffers and conversions of host-clock time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class PixelBuffer;

struct MediaRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const MediaRect&) const = default;
};

// Places `source` inside `target` keeping its aspect ratio: with `scaleUp` it fills the
// target along one axis and is centred along the other; without it a smaller source keeps
// its size. An empty source or target gives the source unchanged.
MediaRect aspectFitRect(const MediaRect& source, const MediaRect& target, bool scaleUp);

// A bitmap over memory it owns: width x 4 bytes per row, 8 bits per component, device RGB,
// premultiplied alpha first (`hasAlpha`) or the first byte skipped; cleared to transparent
// black.
struct BitmapContext {
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    bool hasAlpha = false;
    std::unique_ptr<uint8_t[]> data;
};
// None for sizes of 0 or larger than PixelBuffer::kMaxDimension, or when memory runs out.
std::unique_ptr<BitmapContext> createBitmapContext(int width, int height, bool hasAlpha);
// The pixels of a BGRA picture drawn into a new bitmap context of its size (alpha first,
// i.e. bytes A R G B); the caller owns the memory. None on failure.
std::unique_ptr<uint8_t[]> copyImagePixels(const PixelBuffer& image, bool hasAlpha);

// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks); empty for no bytes.
std::string base64EncodeBytes(const uint8_t* bytes, uint32_t length);

struct MediaTimeval {
    int64_t seconds = 0;
    int32_t microseconds = 0;  // 0 to 999,999 after normalisation
    bool operator==(const MediaTimeval&) const = default;
};
// Host-clock ticks are nanoseconds on this platform (time base 1/1); the conversion still
// goes through the time base, read once.
uint64_t hostTimeToNanoseconds(uint64_t hostTicks);
MediaTimeval hostTimeToTimeval(uint64_t hostTicks);
void timevalAddMicroseconds(MediaTimeval& time, int64_t microseconds);
int64_t timevalDiffMicroseconds(const MediaTimeval& a, const MediaTimeval& b);

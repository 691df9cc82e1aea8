// Whether a display frame shows 16:9 content between dark bars: the candidate ratio of a frame,
// the two strips outside the centred target area, and their darkness. Pure functions over one
// picture (NV12 or BGRA); the frame processor runs them on its analysis queue and keeps the
// answer as its crop flag.
#pragma once
#include <cstdint>

#include "capture/PixelBuffer.h"

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool operator==(const PixelRect&) const = default;
};

class DarkBorderAnalyzer {
public:
    // Image orientations 1 to 8 (the EXIF numbering); 5 to 8 swap width and height.
    static bool swapsSides(uint32_t orientation) { return orientation >= 5 && orientation <= 8; }

    // The ratio to test the frame against (16/9, or 9/16 for a turned frame), or -1 when the
    // frame is no candidate: square, of the wrong orientation, or already within 0.01 of it.
    static double cropAspectRatioForFrame(const PixelBuffer& frame, uint32_t orientation);
    // 1: the strips outside the centred target area are dark (crop); 0: they are not; -1:
    // cannot tell (no candidate, strips too thin, a strip that cannot be read; logged).
    static int32_t shouldCropFrameTo16x9(const PixelBuffer& frame, uint32_t orientation);
    // 1 when the rectangle's average red, green and blue are each below 40; 0 when not; -1
    // without a frame, for an empty rectangle or one reaching outside the frame.
    static int32_t isRectDark(const PixelRect& rect, const PixelBuffer* frame);

    // The two strips shouldCropFrameTo16x9 tests (before shrinking), empty when too thin.
    struct Strips {
        PixelRect first;
        PixelRect second;
    };
    static Strips testStrips(int width, int height, double targetRatio);

    // Below this average a colour channel counts as dark.
    static constexpr int kDarkChannelLimit = 40;
};

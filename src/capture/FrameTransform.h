// Turning and cropping of NV12 frames in plain code: the frame processor's processing step
// before a display frame is encoded (the upright orientation, and the centred 16:9 area when
// the dark-border analysis asked for the crop).
#pragma once
#include <cstdint>
#include <memory>

#include "capture/DarkBorderAnalyzer.h"
#include "capture/PixelBuffer.h"

class FrameTransform {
public:
    // The frame turned upright (`shouldRotate` and an orientation other than 1) and cropped to
    // its centred 16:9 area (`cropTo16x9` and a ratio more than 0.01 away from 16:9). The input
    // itself when nothing changes; none when the frame is not NV12 or memory runs out.
    static std::shared_ptr<PixelBuffer> createProcessedVideoFrame(const std::shared_ptr<PixelBuffer>& frame,
                                                                  uint32_t orientation, bool shouldRotate,
                                                                  bool cropTo16x9);
    // The centred 16:9 area of a width x height picture: full height and centred across when
    // too wide, full width and centred down when too tall. Its corner lies on even pixels so
    // the chroma samples stay aligned.
    static PixelRect centred16x9(int width, int height);
    // A copy of one area of an NV12 frame (the area's corner on even pixels).
    static std::shared_ptr<PixelBuffer> crop(const PixelBuffer& frame, const PixelRect& area);
    // The frame turned upright from an EXIF orientation (2 to 8).
    static std::shared_ptr<PixelBuffer> orient(const PixelBuffer& frame, uint32_t orientation);
};

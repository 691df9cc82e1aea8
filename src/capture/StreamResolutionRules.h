// How large the mirrored picture is: the stream height a session aims at and the size of the
// raw frames a display is captured at. Pure rules over the display's description, the
// computer model and the stored settings; CaptureEngine and the session engine feed them the
// real values.
#pragma once
#include <QString>
#include <cstdint>
#include <optional>

#include "capture/DisplayDescription.h"
#include "capture/FrameSize.h"

class StreamResolutionRules {
public:
    // The stream size of a stored "videoStreamHeight": 720 -> 1280 x 720, 2160 -> 3840 x 2160,
    // anything else 1920 x 1080.
    static FrameSize streamSizeForHeight(int64_t height);

    // 2160 for a display with more than one backing pixel per point, else 1080 when the
    // display is larger than 1280 x 800 (both strictly), 720 when it is not, and 1080 when
    // its size cannot be read. `display` is none when no display has the id.
    static uint32_t maxCaptureResolution(uint32_t displayID,
                                         const std::optional<DisplayDescription>& display);

    // Whether a computer of this model (the firmware's product name) can carry a 1080p
    // stream: false for the listed older models (case-insensitive prefix) and when the model
    // cannot be read (empty).
    static bool isModelSuitableFor1080p(const QString& model);

    // The stream height to store: 1080, capped by the display limit when a display (not a
    // window) is mirrored, and at 720 on an unsuitable computer.
    static uint32_t targetStreamHeight(bool mirroringWindow, uint32_t displayLimit, bool hardwareSuitable);

    // The raw frame size for a stored stream height. The software encoder takes the stream
    // size (4K is cut to 1080p); the hardware encoder takes it too with `fillTvScreen`,
    // otherwise the size with the display's aspect ratio that fits the stream height or width.
    // A display whose size reads as zero gets the stream size (logged), never a division by it.
    static FrameSize rawFrameResolution(int64_t storedHeight, bool usingX264Encoder, bool fillTvScreen,
                                        FrameSize displayPixels);
};

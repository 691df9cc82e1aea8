#include "capture/StreamResolutionRules.h"

#include <QStringList>
#include <algorithm>
#include <array>

#include "ORNXCommon/ORNXLog.h"

namespace {

const char* const kClassName = "CaptureEngine";

// Computers too slow for a 1080p stream. The comma ends a family number, so "iMac1," does
// not match iMac10,1; "MacBook8,1" names one model.
constexpr std::array<const char*, 32> kModelsNotSuitableFor1080p = {
    "MacBookAir1,", "MacBookAir2,", "MacBookAir3,", "MacBook1,",    "MacBook2,",    "MacBook3,",
    "MacBook4,",    "MacBook5,",    "MacBook6,",    "MacBook7,",    "MacBook8,1",   "MacBookPro1,",
    "MacBookPro2,", "MacBookPro3,", "MacBookPro4,", "MacBookPro5,", "MacBookPro6,", "MacBookPro7,",
    "Macmini1,",    "Macmini2,",    "Macmini3,",    "Macmini4,",    "iMac1,",       "iMac2,",
    "iMac3,",       "iMac4,",       "iMac5,",       "iMac6,",       "iMac7,",       "iMac8,",
    "iMac9,",       "iMac10,",
};

// A display larger than this (both sides strictly) carries a 1080p stream.
constexpr double kMin1080pDisplayWidth = 1280;
constexpr double kMin1080pDisplayHeight = 800;

// Each caller keeps its own log budget.
void log(const QString& message, ORNXLogSite site = ORNXLogSite::current())
{
    ORNXLogClass(kClassName, message, false, site);
}

}  // namespace

FrameSize StreamResolutionRules::streamSizeForHeight(int64_t height)
{
    if (height == 720) return {1280, 720};
    if (height == 2160) return {3840, 2160};
    return {1920, 1080};
}

uint32_t StreamResolutionRules::maxCaptureResolution(uint32_t displayID,
                                                     const std::optional<DisplayDescription>& display)
{
    if (display && display->scaleFactor > 1) {
        log(QStringLiteral("Retina display %1 with scale factor %2, suitable for 4K")
                .arg(displayID)
                .arg(display->scaleFactor, 0, 'f', 2));
        return 2160;
    }
    if (!display)
        log(QStringLiteral("WARNING: cannot find NSScreen for display %1! Assuming it is NOT Retina.")
                .arg(displayID));
    const double width = display ? display->width : 0;
    const double height = display ? display->height : 0;
    if (width > 0 && height > 0) {
        const bool sufficient = width > kMin1080pDisplayWidth && height > kMin1080pDisplayHeight;
        log(QStringLiteral("Non-Retina display %1 with resolution %2 x %3, %4 for 1080p stream")
                .arg(displayID)
                .arg(width, 0, 'f', 1)
                .arg(height, 0, 'f', 1)
                .arg(sufficient ? QStringLiteral("sufficient") : QStringLiteral("NOT sufficient")));
        return sufficient ? 1080 : 720;
    }
    log(QStringLiteral("WARNING: Failed to detect the display %1 resolution. Assuming it is sufficient for "
                       "1080p stream.")
            .arg(displayID));
    return 1080;
}

bool StreamResolutionRules::isModelSuitableFor1080p(const QString& model)
{
    if (model.isEmpty()) {
        log(QStringLiteral("ERROR: cannot retrieve the computer model"));
        return false;
    }
    const QString upper = model.toUpper();
    for (const char* entry : kModelsNotSuitableFor1080p) {
        if (upper.startsWith(QString::fromLatin1(entry).toUpper())) {
            log(QStringLiteral("Computer model: \"%1\" - NOT suitable for 1080p").arg(model));
            return false;
        }
    }
    log(QStringLiteral("Computer model: \"%1\" - suitable for 1080p").arg(model));
    return true;
}

uint32_t StreamResolutionRules::targetStreamHeight(bool mirroringWindow, uint32_t displayLimit,
                                                   bool hardwareSuitable)
{
    uint32_t height = 1080;
    if (!mirroringWindow) height = std::min<uint32_t>(height, displayLimit);
    if (!hardwareSuitable) height = std::min<uint32_t>(height, 720);
    return height;
}

FrameSize StreamResolutionRules::rawFrameResolution(int64_t storedHeight, bool usingX264Encoder,
                                                    bool fillTvScreen, FrameSize displayPixels)
{
    const FrameSize stream = streamSizeForHeight(storedHeight);
    log(QStringLiteral("Target video stream resolution: %1 x %2")
            .arg(stream.width, 0, 'f', 1)
            .arg(stream.height, 0, 'f', 1));
    if (usingX264Encoder) {
        if (stream.width > 1920 || stream.height > 1080) {
            log(QStringLiteral("WARNING: 4K stream with the x264 encoder! Forcing 1080p."));
            return {1920, 1080};
        }
        return stream;
    }
    if (fillTvScreen) return stream;
    if (displayPixels.isEmpty()) {
        // A display that has gone away reads as 0 x 0: its ratio is unknown, keep the stream's.
        log(QStringLiteral("WARNING: The display size reads as %1 x %2, keeping the stream resolution")
                .arg(displayPixels.width, 0, 'f', 1)
                .arg(displayPixels.height, 0, 'f', 1));
        return stream;
    }
    const double screenRatio = displayPixels.width / displayPixels.height;
    const double streamRatio = stream.width / stream.height;
    if (screenRatio == streamRatio) return stream;
    const FrameSize result = screenRatio < streamRatio ? FrameSize{screenRatio * stream.height, stream.height}
                                                       : FrameSize{stream.width, stream.width / screenRatio};
    log(QStringLiteral("Raw frame resolution adapted to preserve the screen aspect ratio %1: %2 x %3")
            .arg(screenRatio, 0, 'f', 2)
            .arg(result.width, 0, 'f', 1)
            .arg(result.height, 0, 'f', 1));
    return result;
}

// The per-device video settings of a mirroring session: the stream size for a raw frame
// size, the base values, the alias rules in their fixed order, and the Samsung receiver-app
// quality tiers. Pure functions over their inputs (plus log lines); the frame processor
// applies their side effects (the device's margin, the data provider's waiting flag).
#pragma once
#include <QString>
#include <optional>

#include "capture/FrameSize.h"
#include "capture/VideoSettings.h"

class VideoSettingsRules {
public:
    // The 16:9 stream size (always landscape, widened or heightened, never cropped) for a raw
    // frame, capped at 1920 x 1080 for the software encoder and at 3840 x 2160 otherwise.
    static FrameSize targetVideoResolution(FrameSize rawFrame, bool usingX264Encoder);

    struct Device {
        QString alias;
        bool takesCMAF = false;
        bool mirroringWindow = false;  // a window is captured, not a display
    };
    struct Derivation {
        VideoSettings settings;
        // The Samsung receiver-app tier applied inside the rules (none for other devices).
        std::optional<int32_t> samsungTierApplied;
        // The transport-stream data provider stops waiting for stream data ("PhilipsTV", "TCLTV").
        bool stopWaitingForStreamData = false;
    };
    // The whole record for a stream size and device. `previous` supplies what the derivation
    // keeps (`maxPlaybackAccelerationSec`); `lastSamsungTier` is the tier last applied (-1: none).
    static Derivation derive(const VideoSettings& previous, FrameSize target, const Device& device,
                             int32_t lastSamsungTier);

    static bool isSamsungReceiverApp(const QString& alias);
    // The settings after a Samsung receiver-app quality tier (1 to 4); none (logged) for another
    // tier. A CMAF device always gets 1920 x 1080 at 30 frames per second and 1,000,000 bytes/s.
    static std::optional<VideoSettings> applySamsungTier(const VideoSettings& settings, int32_t tier,
                                                         bool takesCMAF);
    // The adaptive tier a session starts at: 0 for the devices that start at full quality, else 2.
    static uint32_t startingAdaptiveTier(const QString& alias);

    // The log line of a derived record.
    static QString describe(const VideoSettings& settings);
};

#include "facade/ORNXTransportStateMapping.h"

#include <cmath>
#include <limits>

#include "cast/OCMediaStatus.h"

namespace {
constexpr int32_t kUndefined = 0, kPlaying = 1, kPaused = 2, kStopped = 3, kNoMedia = 5, kBuffering = 6;
constexpr int32_t kLastRendererCode = 5;  // buffering
}  // namespace

int32_t ORNXTransportStateMapping::stateForRendererCode(int32_t code)
{
    return code >= 0 && code <= kLastRendererCode ? code + 1 : kUndefined;
}

bool ORNXTransportStateMapping::rendererCodeRequestsPlayback(int32_t code)
{
    return code == 0 || code == 1 || code == 3 || code == 5;
}

int32_t ORNXTransportStateMapping::stateForCastPlayerState(int64_t playerState, int64_t idleReason)
{
    switch (playerState) {
        case OCMediaStatus::kPlayerStateIdle:
            return idleReason != OCMediaStatus::kIdleReasonNone ? kStopped : kUndefined;
        case OCMediaStatus::kPlayerStatePlaying:
            return kPlaying;
        case OCMediaStatus::kPlayerStatePaused:
            return kPaused;
        case OCMediaStatus::kPlayerStateBuffering:
            return kBuffering;
        default:
            return kUndefined;
    }
}

int32_t ORNXTransportStateMapping::stateForStatusText(const QString& status)
{
    if (status == QLatin1String("playing")) return kPlaying;
    if (status == QLatin1String("paused")) return kPaused;
    if (status == QLatin1String("stopped") || status == QLatin1String("finished") ||
        status == QLatin1String("error"))
        return kStopped;
    if (status == QLatin1String("buffering")) return kBuffering;
    if (status == QLatin1String("none")) return kNoMedia;
    return kUndefined;
}

int32_t ORNXTransportStateMapping::relativePlaybackPosition(double position, double duration)
{
    if (duration == 0) return 0;
    const double percent = std::trunc(100 * position / duration);
    // A device's report is outside input: a NaN or huge quotient must not overflow the cast.
    if (!std::isfinite(percent)) return 0;
    if (percent > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (percent < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(percent);
}

#include "tvclients/lg/LGReceiverLatency.h"

#include <algorithm>

bool LGReceiverLatency::applyStall(Delays& d, int64_t nowNs, bool takesCMAF)
{
    if (takesCMAF || nowNs <= d.lastStalledTimeNs + kStallSpacingNs) return false;
    // Earlier allowed delays weigh twice the stall count against the old bound.
    const uint64_t weight = 2 * d.totalBufferCount;
    uint64_t bound =
        (d.minAcceptableDelayNs + weight * d.acceptableDelayNs) / (weight + 1) + kStallBoundExtraNs;
    d.minAcceptableDelayNs = std::min(bound, kMaxMinAcceptableDelayNs);
    d.totalBufferCount += 1;
    d.acceptableDelayNs += kStallStepNs;
    d.lastStalledTimeNs = d.lastDelayModificationTimeNs = nowNs;
    return true;
}

uint64_t LGReceiverLatency::cmafSkipBudget(const SkipInput& in)
{
    if (in.fps == 0) return 0;
    // How far the television played behind the live stream at its last position report.
    const int64_t delay = in.lastPositionUpdateTimeNs - int64_t(in.startPlaybackTimeNs) -
                          int64_t(in.accumulatedSkippedFrameTimeNs) - int64_t(in.lastKnownPositionNs);
    const int64_t frame = int64_t(1e9 / double(in.fps));
    const int64_t gop = int64_t(in.maxKeyFrameInterval) * frame;
    const int64_t need = gop + 1'000'000'000;
    const int64_t acceptable = int64_t(in.acceptableDelayNs);
    if (in.bufferNs < need || delay < acceptable) return 0;
    int64_t m = in.bufferNs - need;
    m = std::min({m, delay - acceptable, gop});
    return uint64_t(std::clamp<int64_t>(m, 0, int64_t(kMaxSkipNs)));
}

bool LGReceiverLatency::isAlive(int64_t nowNs, int64_t lastHearingTimeNs, int64_t secondsBetweenHeartBeat,
                                double version)
{
    if (lastHearingTimeNs == 0) return false;  // a launch is under way
    const int64_t seconds = (nowNs - lastHearingTimeNs) / 1'000'000'000;
    const int64_t beats = seconds / std::max<int64_t>(secondsBetweenHeartBeat, 1);
    return beats < (isOldWebOS(version) ? kOldWebOSLivenessBeats : kLivenessBeats);
}

bool LGReceiverLatency::relax(Delays& d, int64_t nowNs)
{
    if (nowNs <= d.lastStalledTimeNs + 10'000'000'000 ||
        nowNs <= d.lastDelayModificationTimeNs + 5'000'000'000 ||
        d.acceptableDelayNs <= d.minAcceptableDelayNs)
        return false;
    d.acceptableDelayNs -= (d.acceptableDelayNs - d.minAcceptableDelayNs) >> 2;
    d.lastDelayModificationTimeNs = nowNs;
    return true;
}

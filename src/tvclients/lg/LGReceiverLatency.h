// The latency arithmetic of the LG receiver app: how far the television may play behind the
// live stream, how the allowed delay grows with every stall, how much of the stream the
// encoder may skip to catch up, and when the app counts as gone. Plain functions of their
// inputs, all times in nanoseconds of the host clock.
#pragma once
#include <cstdint>

class LGReceiverLatency {
public:
    // Allowed delay behind the live stream and its lower bound, at creation.
    static constexpr uint64_t kInitialAcceptableDelayNs = 2'000'000'000;
    static constexpr uint64_t kInitialMinAcceptableDelayNs = kInitialAcceptableDelayNs / 2;
    // Old webOS (below kCMAFVersion) buffers more: it gets more room and a lower bound.
    static constexpr uint64_t kOldWebOSAcceptableDelayNs = 4'000'000'000;
    static constexpr uint64_t kOldWebOSMinAcceptableDelayNs = 500'000'000;
    // webOS releases above this play the framed CMAF stream; below it the old-version rules.
    static constexpr double kCMAFVersion = 3.49;
    // A stall counts only this long after the last one (or after PLAY).
    static constexpr int64_t kStallSpacingNs = 2'000'000'000;
    // Each counted stall allows one more second, and the bound moves up by a sixth more.
    static constexpr uint64_t kStallStepNs = 1'000'000'000;
    static constexpr uint64_t kStallBoundExtraNs = 166'666'666;
    static constexpr uint64_t kMaxMinAcceptableDelayNs = 6'000'000'000;
    // The encoder never skips more than a quarter second at once.
    static constexpr uint64_t kMaxSkipNs = 250'000'000;
    // Silent heartbeat periods after which the app counts as gone.
    static constexpr int64_t kLivenessBeats = 8;
    static constexpr int64_t kOldWebOSLivenessBeats = 22;

    struct Delays {
        uint64_t acceptableDelayNs = kInitialAcceptableDelayNs;
        uint64_t minAcceptableDelayNs = kInitialMinAcceptableDelayNs;
        uint64_t totalBufferCount = 0;
        int64_t lastStalledTimeNs = 0;
        int64_t lastDelayModificationTimeNs = 0;
    };

    static bool isOldWebOS(double version) { return version != 0 && version < kCMAFVersion; }
    static bool takesCMAF(double version) { return version != 0 && version > kCMAFVersion; }

    // A "buffering" report at `nowNs`: counts the stall (raising the delays) when it comes
    // more than kStallSpacingNs after the last one on a device that does not take CMAF.
    // Returns whether it counted.
    static bool applyStall(Delays& delays, int64_t nowNs, bool takesCMAF);

    // How much of the stream the encoder may skip now. `bufferNs` (buffered media past the
    // position) and the delay are signed: a television that reports its buffer end behind its
    // position, or a position ahead of our clock, has nothing to give.
    struct SkipInput {
        int64_t lastPositionUpdateTimeNs = 0;
        uint64_t lastKnownPositionNs = 0;
        int64_t bufferNs = 0;
        uint64_t acceptableDelayNs = kInitialAcceptableDelayNs;
        uint64_t startPlaybackTimeNs = 0;
        uint64_t accumulatedSkippedFrameTimeNs = 0;
        uint32_t fps = 0;
        uint32_t maxKeyFrameInterval = 0;
    };
    static uint64_t cmafSkipBudget(const SkipInput& input);

    // Whether the receiver app still counts as there: heard from within the allowed number
    // of heartbeat periods. Never while nothing was heard since the launch (0).
    static bool isAlive(int64_t nowNs, int64_t lastHearingTimeNs, int64_t secondsBetweenHeartBeat,
                        double version);

    // The slow return of the allowed delay towards its bound while playback runs smoothly.
    static bool relax(Delays& delays, int64_t nowNs);
};

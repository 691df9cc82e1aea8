// The LG receiver app's latency figures: the delays after successive stalls, the encoder's
// skip budget and the receiver's liveness, as tables.
#include <gtest/gtest.h>

#include "tvclients/lg/LGReceiverLatency.h"

namespace {

constexpr int64_t kSecond = 1'000'000'000;

TEST(LGReceiverLatencyTest, EachStallRaisesTheDelayAndPullsTheBoundTowardsIt)
{
    struct Step {
        int64_t atNs;
        bool counts;
        uint64_t acceptable;
        uint64_t minimum;
    };
    // PLAY at 10 s; stalls more than 2 s apart count, a stall within 2 s of the last does not.
    const Step steps[] = {
        {11 * kSecond, false, 2'000'000'000, 1'000'000'000},  // within 2 s of PLAY
        {13 * kSecond, true, 3'000'000'000, 1'166'666'666},
        {14 * kSecond, false, 3'000'000'000, 1'166'666'666},  // within 2 s of the last
        {16 * kSecond, true, 4'000'000'000, 2'555'555'554},
        {19 * kSecond, true, 5'000'000'000, 3'877'777'776},
    };
    LGReceiverLatency::Delays delays;
    delays.lastStalledTimeNs = delays.lastDelayModificationTimeNs = 10 * kSecond;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.atNs);
        EXPECT_EQ(LGReceiverLatency::applyStall(delays, step.atNs, /*takesCMAF=*/false), step.counts);
        EXPECT_EQ(delays.acceptableDelayNs, step.acceptable);
        EXPECT_EQ(delays.minAcceptableDelayNs, step.minimum);
    }
    EXPECT_EQ(delays.totalBufferCount, 3u);
}

TEST(LGReceiverLatencyTest, StallsNeverMoveTheDelaysOfACMAFTelevisionAndTheBoundStopsAtSixSeconds)
{
    LGReceiverLatency::Delays cmaf;
    EXPECT_FALSE(LGReceiverLatency::applyStall(cmaf, 100 * kSecond, true));
    EXPECT_EQ(cmaf.acceptableDelayNs, LGReceiverLatency::kInitialAcceptableDelayNs);

    LGReceiverLatency::Delays delays;
    for (int i = 1; i <= 20; ++i) LGReceiverLatency::applyStall(delays, i * 3 * kSecond, false);
    EXPECT_EQ(delays.minAcceptableDelayNs, LGReceiverLatency::kMaxMinAcceptableDelayNs);
    EXPECT_EQ(delays.acceptableDelayNs, 22'000'000'000u);
}

TEST(LGReceiverLatencyTest, SkipBudget)
{
    // 30 frames per second (33,333,333 ns a frame), a key frame every 60: gop 1,999,999,980 ns,
    // so 2,999,999,980 ns must stay buffered.
    struct Case {
        const char* name;
        int64_t bufferNs;
        int64_t delayNs;
        uint64_t budget;
    };
    const Case cases[] = {
        {"far behind with plenty buffered: capped", 4'000'000'000, 3'000'000'000, 250'000'000},
        {"just past the allowed delay", 3'100'000'000, 2'050'000'000, 50'000'000},
        {"buffer below a gop and a second", 2'900'000'000, 9'000'000'000, 0},
        {"within the allowed delay", 9'000'000'000, 1'999'999'999, 0},
        {"buffer end behind the position", -1'000'000'000, 9'000'000'000, 0},
        {"position ahead of our clock", 9'000'000'000, -5'000'000'000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LGReceiverLatency::SkipInput in;
        in.startPlaybackTimeNs = 100 * kSecond;
        in.accumulatedSkippedFrameTimeNs = 1 * kSecond;
        in.lastKnownPositionNs = 20 * kSecond;
        // delay = last report − (start + skipped) − position
        in.lastPositionUpdateTimeNs = 121 * kSecond + c.delayNs;
        in.bufferNs = c.bufferNs;
        in.acceptableDelayNs = 2'000'000'000;
        in.fps = 30;
        in.maxKeyFrameInterval = 60;
        EXPECT_EQ(LGReceiverLatency::cmafSkipBudget(in), c.budget);
    }
}

TEST(LGReceiverLatencyTest, Liveness)
{
    struct Case {
        double version;
        int64_t silentNs;
        bool alive;
    };
    const Case cases[] = {
        {4.0, 7 * kSecond, true},   {4.0, 8 * kSecond, false}, {0, 7 * kSecond + 999'999'999, true},
        {0, 8 * kSecond, false},    {3.0, 21 * kSecond, true}, {3.0, 22 * kSecond, false},
        {3.49, 8 * kSecond, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " " << c.silentNs);
        EXPECT_EQ(LGReceiverLatency::isAlive(1000 * kSecond + c.silentNs, 1000 * kSecond, 1, c.version),
                  c.alive);
    }
    EXPECT_FALSE(LGReceiverLatency::isAlive(5 * kSecond, 0, 1, 4.0)) << "nothing heard since the launch";
}

TEST(LGReceiverLatencyTest, VersionBoundaries)
{
    struct Case {
        double version;
        bool old;
        bool cmaf;
    };
    const Case cases[] = {{0, false, false},    {3.0, true, false}, {3.48, true, false},
                          {3.49, false, false}, {3.5, false, true}, {4.0, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(LGReceiverLatency::isOldWebOS(c.version), c.old);
        EXPECT_EQ(LGReceiverLatency::takesCMAF(c.version), c.cmaf);
    }
}

}  // namespace

// The stall rules of a mirroring session: each threshold on its exact edge, the rule that
// needs five position updates, and the last matching rule deciding the code.
#include <gtest/gtest.h>

#include "capture/ActivityWatch.h"

namespace {

constexpr int64_t kS = 1'000'000'000;
constexpr int64_t kMs = 1'000'000;
constexpr int64_t kStart = 100 * kS;

struct WatchCase {
    const char* name;
    int64_t sinceStart;
    std::optional<int64_t> requestAgo;   // since the last data request; none: never
    std::optional<int64_t> positionAgo;  // since the last position update
    uint64_t positionUpdates;
    bool playing;
    const char* alias;
    const char* productCap;
    int32_t code;
    int loggedErrors;
};

class ActivityWatchTest : public ::testing::TestWithParam<WatchCase> {};

TEST_P(ActivityWatchTest, TakesTheCodeOfTheLastMatchingRule)
{
    const WatchCase& c = GetParam();
    ActivityWatch::Observed o;
    o.nowNs = kStart + c.sinceStart;
    o.sessionStartNs = kStart;
    if (c.requestAgo) o.lastDataRequestNs = o.nowNs - *c.requestAgo;
    if (c.positionAgo) o.lastPositionUpdateNs = o.nowNs - *c.positionAgo;
    o.positionUpdates = c.positionUpdates;
    o.didTVStartPlaying = c.playing;
    o.deviceAlias = QString::fromLatin1(c.alias);
    if (c.productCap) o.deviceProductCap = QString::fromLatin1(c.productCap);
    const auto verdict = ActivityWatch::check(o);
    EXPECT_EQ(verdict.errorCode, c.code);
    EXPECT_EQ(verdict.logLines.filter(QStringLiteral("ERROR ")).size(), c.loggedErrors)
        << verdict.logLines.join('\n').toStdString();
    EXPECT_DOUBLE_EQ(verdict.mirroringDuration, double(c.sinceStart) / 1e9);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ActivityWatchTest,
    ::testing::Values(WatchCase{"requests30000msAgoAreNotYetATimeout", 45 * kS, 30 * kS, std::nullopt, 0,
                                true, "GenericTV", nullptr, 0, 0},
                      WatchCase{"requests30001msAgoAre102", 45 * kS, 30 * kS + kMs, std::nullopt, 0, true,
                                "GenericTV", nullptr, 102, 1},
                      WatchCase{"fourPositionUpdatesNeverGive101", 500 * kS, kS, 400 * kS, 4, true,
                                "GenericTV", nullptr, 0, 0},
                      WatchCase{"fivePositionUpdatesGive101After30s", 500 * kS, kS, 30 * kS + kMs, 5, true,
                                "GenericTV", nullptr, 101, 1},
                      WatchCase{"fivePositionUpdates30sAgoAreNoTimeout", 500 * kS, kS, 30 * kS, 5, true,
                                "GenericTV", nullptr, 0, 0},
                      WatchCase{"silentPositionsAndRequestsGive102", 500 * kS, 31 * kS, 31 * kS, 9, true,
                                "GenericTV", nullptr, 102, 2},
                      WatchCase{"playingWithoutRequestsGives103After40s", 40 * kS + kMs, std::nullopt,
                                std::nullopt, 0, true, "GenericTV", nullptr, 103, 1},
                      WatchCase{"noRequestsFor40sIsNotYet103", 40 * kS, std::nullopt, std::nullopt, 0, true,
                                "GenericTV", nullptr, 0, 0},
                      WatchCase{"requestsWithoutPlayingGive104After40s", 41 * kS, kS, std::nullopt, 0, false,
                                "GenericTV", nullptr, 104, 1},
                      WatchCase{"neitherRequestsNorPlayingGive104", 41 * kS, std::nullopt, std::nullopt, 0,
                                false, "GenericTV", nullptr, 104, 2},
                      WatchCase{"samsung2013GetsSixtySecondsToPlay", 41 * kS, std::nullopt, std::nullopt, 0,
                                false, "SamsungTV", "DMR,Y2013", 103, 1},
                      WatchCase{"samsung2013StillGives104After60s", 61 * kS, kS, std::nullopt, 0, false,
                                "SamsungTV", "Y2013", 104, 1},
                      WatchCase{"samsungOfAnotherYearHas40s", 41 * kS, kS, std::nullopt, 0, false,
                                "SamsungTV", "Y2014", 104, 1},
                      WatchCase{"otherAliasWithY2013Has40s", 41 * kS, kS, std::nullopt, 0, false, "LGDLNATV",
                                "Y2013", 104, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ActivityWatchBufferTest, WarnsAboveTenMillionUnconsumedBytesOnly)
{
    ActivityWatch::Observed o;
    o.nowNs = kStart;
    o.bufferedBytes = 10'000'000;
    EXPECT_TRUE(ActivityWatch::check(o).logLines.isEmpty());
    o.bufferedBytes = 10'000'001;
    const auto verdict = ActivityWatch::check(o);
    ASSERT_EQ(verdict.logLines.size(), 1);
    EXPECT_EQ(verdict.logLines.first(),
              QStringLiteral("WARNING: 10000001 bytes (10 MB) of TS data are generated but not consumed"));
    EXPECT_EQ(verdict.errorCode, 0);
    EXPECT_EQ(verdict.mirroringDuration, 0);  // no session
}

}  // namespace

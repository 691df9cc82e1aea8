// The quality tiers: their figures, and the stepping rule fed with buffered-byte counts on a
// clock of the test's own.
#include <gtest/gtest.h>

#include "capture/AdaptiveSettingsTiers.h"

namespace {

constexpr int64_t kMs = 1'000'000;

TEST(AdaptiveSettingsTiersTest, TiersStepDownToAThirtiethOfTheMaximum)
{
    AdaptiveSettingsTiers tiers;
    const QStringList lines = tiers.updateAdaptiveSettingsTiers({1'500'000, 0, 0}, 1.5);
    const uint64_t max[] = {1'500'000, 1'016'667, 533'334, 50'001};
    const double margin[] = {1.5, 1.5 + 5.0 / 3, 1.5 + 10.0 / 3, 6.5};
    for (uint32_t i = 0; i < 4; ++i) {
        const auto t = tiers.tier(i);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->dataRate.maxBytesPerSecond, max[i]) << i;
        EXPECT_EQ(t->dataRate.minBytesPerSecond, 0u);
        EXPECT_DOUBLE_EQ(t->playbackAccelerationMargin, margin[i]) << i;
    }
    EXPECT_EQ(lines.value(2),
              QStringLiteral("  Tier 1: max 1016667, min 0, minWhenNotPlaying 0, acceleration margin 3.17"));
    EXPECT_EQ(lines.value(3).right(4), QStringLiteral("4.83"));
    EXPECT_FALSE(tiers.tier(4));

    tiers.updateAdaptiveSettingsTiers({900'000, 300'000, 90'000}, -1);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(tiers.tier(i)->playbackAccelerationMargin, -1) << i;
    EXPECT_EQ(tiers.tier(3)->dataRate.minBytesPerSecond, 0u);
    EXPECT_EQ(tiers.tier(3)->dataRate.minBytesPerSecondWhenNotPlaying, 0u);
    EXPECT_EQ(tiers.tier(1)->dataRate.minBytesPerSecond, 200'000u);
}

struct Step {
    int64_t atMs;
    uint64_t bytes;
    std::optional<int64_t> move;
};
struct SteppingCase {
    const char* name;
    uint32_t startTier;
    std::vector<Step> steps;
    bool windowCleared;  // after the last step
};

class AdaptiveSettingsSteppingTest : public ::testing::TestWithParam<SteppingCase> {};

TEST_P(AdaptiveSettingsSteppingTest, MovesOneTierAfterTheHoldTime)
{
    const SteppingCase& c = GetParam();
    AdaptiveSettingsTiers tiers;
    tiers.updateAdaptiveSettingsTiers({1'500'000, 0, 0}, 1.5);
    ASSERT_TRUE(tiers.setCurrentTier(c.startTier, true, 0));
    for (const Step& step : c.steps) {
        const auto move = tiers.adaptStreamSettingsForTSBufferSize(step.bytes, step.atMs * kMs);
        EXPECT_EQ(move, step.move) << "at " << step.atMs << " ms";
        // A move into 0..3 is applied as the frame processor does.
        if (move && *move >= 0 && *move <= 3) tiers.setCurrentTier(uint32_t(*move), false, step.atMs * kMs);
    }
    EXPECT_EQ(tiers.averagebufferSampleSize() == 0, c.windowCleared);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, AdaptiveSettingsSteppingTest,
    ::testing::Values(
        // Above tier 0's 1,500,000 bytes for more than 2 s: tier 1, the window cleared.
        SteppingCase{"aboveTheTopRateStepsDownAfterTwoSeconds",
                     0,
                     {{0, 1'600'000, {}}, {1000, 1'600'000, {}}, {2000, 1'600'000, {}}, {2001, 1'600'000, 1}},
                     true},
        // Below tier 1's lower bound (677,778) for more than 3 s: tier 0, the window kept.
        SteppingCase{"belowTwoThirdsStepsUpAfterThreeSeconds",
                     1,
                     {{0, 600'000, {}}, {3000, 600'000, {}}, {3001, 600'000, 0}},
                     false},
        // Between the bounds nothing is pending.
        SteppingCase{"betweenTheBoundsStaysPut", 1, {{0, 700'000, {}}, {9000, 700'000, {}}}, false},
        // A change of side restarts the hold time.
        SteppingCase{"aChangeOfSideRestartsTheHold",
                     0,
                     {{0, 1'600'000, {}},
                      {1500, 100, {}},
                      {1600, 3'000'000, {}},
                      {3000, 3'000'000, {}},
                      {3601, 3'000'000, 1}},
                     true},
        // At tier 3 the move down is asked for at every later measurement and never applied.
        SteppingCase{"tierThreeGoesNoLower",
                     3,
                     {{0, 1'600'000, {}}, {2001, 1'600'000, 4}, {2500, 1'600'000, 4}},
                     false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AdaptiveSettingsTiersWindowTest, KeepsTheSixtyNewestSamples)
{
    AdaptiveSettingsTiers tiers;
    for (int i = 0; i < 60; ++i) tiers.placeBufferSizeSample(100);
    EXPECT_EQ(tiers.averagebufferSampleSize(), 100);
    for (int i = 0; i < 60; ++i) tiers.placeBufferSizeSample(40);
    EXPECT_EQ(tiers.averagebufferSampleSize(), 40);
    tiers.resetStatistics();
    EXPECT_EQ(tiers.averagebufferSampleSize(), 0);
}

}  // namespace

// The per-device video settings: the stream size for a raw frame, the alias rules in order,
// and the Samsung receiver-app tiers.
#include <gtest/gtest.h>

#include "capture/VideoSettingsRules.h"

namespace {

struct TargetCase {
    const char* name;
    FrameSize raw;
    bool x264;
    FrameSize target;
};
void PrintTo(const TargetCase& c, std::ostream* os)
{
    *os << c.name;
}

class TargetResolutionTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(TargetResolutionTest, IsSixteenByNineInsideTheEncodersBox)
{
    const auto& c = GetParam();
    const FrameSize got = VideoSettingsRules::targetVideoResolution(c.raw, c.x264);
    EXPECT_EQ(uint32_t(got.width), uint32_t(c.target.width));
    EXPECT_EQ(uint32_t(got.height), uint32_t(c.target.height));
}

INSTANTIATE_TEST_SUITE_P(
    Table, TargetResolutionTest,
    ::testing::Values(TargetCase{"Widened", {1728, 1080}, false, {1920, 1080}},
                      TargetCase{"HwBox", {2560, 1600}, false, {2844, 1600}},
                      TargetCase{"SwBox", {2560, 1600}, true, {1920, 1080}},
                      TargetCase{"Hw4kCapped", {3840, 2400}, false, {3840, 2160}},
                      TargetCase{"PortraitTurnsLandscape", {1080, 1920}, false, {1920, 1080}},
                      TargetCase{"UltraWideHeightened", {1920, 810}, false, {1920, 1080}}),
    [](const auto& info) { return std::string(info.param.name); });

// The fields an alias rule changes, compared as a whole.
struct Expected {
    uint32_t width = 1920, height = 1080, fps = 30, keyFrameInterval = 0;
    double margin = 1.5, bufferMargin = -1;
    uint64_t max = 1'500'000, min = 0, minIdle = 0;
    bool intraRefresh = true, crf = false;
    uint32_t vbv = 300, bitrateFactor = 1;
    uint64_t maxAccel = 4;
    bool stopWaiting = false;
};

struct AliasCase {
    const char* name;
    const char* alias;
    bool cmaf;
    bool window;
    uint32_t height;
    Expected e;
};
void PrintTo(const AliasCase& c, std::ostream* os)
{
    *os << c.name;
}

Expected with(std::function<void(Expected&)> change)
{
    Expected e;
    change(e);
    return e;
}

class AliasRulesTest : public ::testing::TestWithParam<AliasCase> {};

TEST_P(AliasRulesTest, DeriveTheSettings)
{
    const auto& c = GetParam();
    const FrameSize target = c.height == 720    ? FrameSize{1280, 720}
                             : c.height == 2160 ? FrameSize{3840, 2160}
                                                : FrameSize{1920, 1080};
    const auto d = VideoSettingsRules::derive(VideoSettings{}, target,
                                              {QString::fromLatin1(c.alias), c.cmaf, c.window}, -1);
    const VideoSettings& s = d.settings;
    EXPECT_EQ(s.width, c.e.width);
    EXPECT_EQ(s.height, c.e.height);
    EXPECT_EQ(s.framesPerSecond, c.e.fps);
    EXPECT_EQ(s.maxKeyFrameInterval, c.e.keyFrameInterval);
    EXPECT_DOUBLE_EQ(s.playbackAccelerationMargin, c.e.margin);
    EXPECT_DOUBLE_EQ(s.bufferDurationAccelerationMargin, c.e.bufferMargin);
    EXPECT_EQ(s.dataRateVT, (DataRateSettings{c.e.max, c.e.min, c.e.minIdle}));
    EXPECT_EQ(s.dataRateX264, (X264RateSettings{c.e.intraRefresh, c.e.crf, c.e.vbv, c.e.bitrateFactor}));
    EXPECT_EQ(s.maxPlaybackAccelerationSec, c.e.maxAccel);
    EXPECT_EQ(d.stopWaitingForStreamData, c.e.stopWaiting);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AliasRulesTest,
    ::testing::Values(
        AliasCase{"Plain", "GenericTV", false, false, 1080, Expected{}},
        AliasCase{"Height720", "GenericTV", false, false, 720,
                  with([](Expected& e) { e.width = 1280, e.height = 720, e.max = 500'000, e.vbv = 200; })},
        AliasCase{"Height2160", "GenericTV", false, false, 2160,
                  with([](Expected& e) { e.width = 3840, e.height = 2160, e.max = 3'000'000; })},
        AliasCase{"SamsungTV", "SamsungTV", false, false, 1080,
                  with([](Expected& e) { e.minIdle = 500'000, e.crf = true, e.margin = 3.0; })},
        // The receiver app's default tier 2, then the "RUD" rule's max.
        AliasCase{"RUDSamsungTierThenRud", "RUDSamsung", false, false, 1080, with([](Expected& e) {
                      e.fps = 25, e.max = 500'000, e.margin = -1, e.bufferMargin = 0.5;
                  })},
        AliasCase{"SamsungNativeCmaf", "SamsungTVNative", true, false, 720, with([](Expected& e) {
                      e.vbv = 200, e.keyFrameInterval = 15, e.max = 1'000'000, e.margin = -1,
                      e.bufferMargin = 0.5;
                  })},
        AliasCase{"LGDLNATVMinRaisesMax", "LGDLNATV", false, false, 720, with([](Expected& e) {
                      e.width = 1280, e.height = 720, e.vbv = 200, e.min = e.minIdle = e.max = 1'000'000,
                      e.margin = 4.0;
                  })},
        AliasCase{"LGNativeCmafWindow", "LGTVNative", true, true, 1080,
                  with([](Expected& e) { e.keyFrameInterval = 10, e.margin = 2.5; })},
        AliasCase{"LGNativeCmafDisplay", "OONCMAFLG", true, false, 1080,
                  with([](Expected& e) { e.keyFrameInterval = 15, e.margin = 2.5; })},
        AliasCase{"LGNativeTs", "LGTVNative", false, false, 1080,
                  with([](Expected& e) { e.minIdle = 1'000'000, e.margin = 2.5; })},
        AliasCase{"Sony", "SonyTV", false, false, 1080,
                  with([](Expected& e) { e.min = e.minIdle = 500'000, e.margin = -1, e.fps = 25; })},
        AliasCase{"Philips", "PhilipsTV", false, false, 1080,
                  with([](Expected& e) { e.margin = -1, e.bitrateFactor = 2, e.stopWaiting = true; })},
        AliasCase{"Roku", "ROKU_Manual", false, false, 1080, with([](Expected& e) {
                      e.min = e.minIdle = 1'200'000, e.intraRefresh = false, e.crf = true, e.margin = 2.2;
                  })},
        AliasCase{"CastCmaf", "CAST", true, false, 1080, with([](Expected& e) {
                      e.margin = -1, e.intraRefresh = false, e.crf = true, e.maxAccel = 15;
                  })},
        AliasCase{"CastTs", "CASTGoogle", false, false, 1080, with([](Expected& e) {
                      e.margin = 2.5, e.intraRefresh = false, e.crf = true, e.maxAccel = 15;
                  })},
        AliasCase{"Panasonic", "PanasonicTV", false, false, 1080,
                  with([](Expected& e) { e.minIdle = 2'000'000, e.margin = 1.0; })},
        AliasCase{"AndroidTV", "ANDROIDTV", false, false, 1080,
                  with([](Expected& e) { e.crf = true, e.maxAccel = 15; })},
        AliasCase{"FireTV", "FireTVOON", false, false, 1080, with([](Expected& e) { e.crf = true; })},
        AliasCase{"Hisense", "HisenseTV", false, false, 1080,
                  with([](Expected& e) { e.margin = 2.5, e.min = e.minIdle = 500'000; })},
        AliasCase{"TCL", "TCLTV", false, false, 1080,
                  with([](Expected& e) { e.minIdle = 2'000'000, e.margin = 3.5, e.stopWaiting = true; })}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VideoSettingsRulesTest, SamsungTiersAndTheirLimits)
{
    VideoSettings base;
    base.width = 1920;
    base.height = 1080;
    auto tier3 = VideoSettingsRules::applySamsungTier(base, 3, false);
    ASSERT_TRUE(tier3);
    EXPECT_EQ(tier3->width, 1280u);
    EXPECT_EQ(tier3->height, 720u);
    EXPECT_EQ(tier3->framesPerSecond, 25u);
    EXPECT_EQ(tier3->dataRateVT.maxBytesPerSecond, 750'000u);
    EXPECT_FALSE(VideoSettingsRules::applySamsungTier(base, 0, false));
    EXPECT_FALSE(VideoSettingsRules::applySamsungTier(base, 5, false));
    // The tier last applied is used again by the next derivation.
    const auto d =
        VideoSettingsRules::derive(VideoSettings{}, {1920, 1080}, {QStringLiteral("SamsungTVNative")}, 4);
    EXPECT_EQ(d.samsungTierApplied, 4);
    EXPECT_EQ(d.settings.width, 1280u);
    EXPECT_EQ(d.settings.dataRateVT.maxBytesPerSecond, 500'000u);
}

TEST(VideoSettingsRulesTest, StartingAdaptiveTier)
{
    for (const char* alias : {"SonyTV", "CAST", "CASTGoogle", "SamsungTVNative", "SamsungTVNative_Manual"})
        EXPECT_EQ(VideoSettingsRules::startingAdaptiveTier(QString::fromLatin1(alias)), 0u) << alias;
    for (const char* alias : {"RUDSamsung", "SamsungTV", "ROKU", ""})
        EXPECT_EQ(VideoSettingsRules::startingAdaptiveTier(QString::fromLatin1(alias)), 2u) << alias;
}

}  // namespace

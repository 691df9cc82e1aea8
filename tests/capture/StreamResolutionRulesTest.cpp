// The stream height and raw frame size rules with the figures of real displays and models.
#include <gtest/gtest.h>

#include <cmath>

#include "capture/StreamResolutionRules.h"
#include "capture/X11DisplayList.h"
#include "support/RowName.h"

namespace {

DisplayDescription display(int w, int h, double scale = 1.0)
{
    DisplayDescription d;
    d.displayID = 7;
    d.width = w;
    d.height = h;
    d.scaleFactor = scale;
    return d;
}

struct LimitCase {
    const char* name;
    std::optional<DisplayDescription> display;
    uint32_t limit;
};
void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.name;
}

class DisplayLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(DisplayLimitTest, GivesTheCaptureHeightLimit)
{
    EXPECT_EQ(StreamResolutionRules::maxCaptureResolution(7, GetParam().display), GetParam().limit);
}

INSTANTIATE_TEST_SUITE_P(Table, DisplayLimitTest,
                         ::testing::Values(LimitCase{"HiDpi", display(1440, 900, 2.0), 2160},
                                           LimitCase{"Small1280x800", display(1280, 800), 720},
                                           LimitCase{"Wider1440x900", display(1440, 900), 1080},
                                           LimitCase{"ZeroSize", display(0, 0), 1080},
                                           LimitCase{"Unknown", std::nullopt, 1080}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StreamResolutionRulesTest, TargetHeightIsCappedByDisplayAndComputer)
{
    // A high-density display (limit 2160) still stores 1080, or 720 on a listed model.
    EXPECT_EQ(StreamResolutionRules::targetStreamHeight(false, 2160, true), 1080u);
    EXPECT_EQ(StreamResolutionRules::targetStreamHeight(false, 2160, false), 720u);
    EXPECT_EQ(StreamResolutionRules::targetStreamHeight(false, 720, true), 720u);
    // A window ignores the display's limit.
    EXPECT_EQ(StreamResolutionRules::targetStreamHeight(true, 720, true), 1080u);
}

struct ModelCase {
    const char* model;
    bool suitable;
};
void PrintTo(const ModelCase& c, std::ostream* os)
{
    *os << c.model;
}

class ComputerModelTest : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ComputerModelTest, MatchesTheFamilyPrefixCaseInsensitively)
{
    EXPECT_EQ(StreamResolutionRules::isModelSuitableFor1080p(QString::fromLatin1(GetParam().model)),
              GetParam().suitable);
}

INSTANTIATE_TEST_SUITE_P(Table, ComputerModelTest,
                         ::testing::Values(ModelCase{"MacBookPro5,5", false},
                                           ModelCase{"MacBookPro11,1", true}, ModelCase{"iMac10,1", false},
                                           ModelCase{"iMac11,1", true}, ModelCase{"macbook8,1", false},
                                           ModelCase{"MacBook8,2", true},
                                           ModelCase{"Standard PC (Q35 + ICH9, 2009)", true},
                                           ModelCase{"", false}),
                         testing_support::RowName());

struct RawCase {
    const char* name;
    int64_t storedHeight;
    bool x264;
    bool fill;
    FrameSize displayPixels;
    FrameSize raw;
};
void PrintTo(const RawCase& c, std::ostream* os)
{
    *os << c.name;
}

class RawFrameResolutionTest : public ::testing::TestWithParam<RawCase> {};

TEST_P(RawFrameResolutionTest, GivesTheRawFrameSize)
{
    const auto& c = GetParam();
    const FrameSize got =
        StreamResolutionRules::rawFrameResolution(c.storedHeight, c.x264, c.fill, c.displayPixels);
    EXPECT_NEAR(got.width, c.raw.width, 0.01);
    EXPECT_NEAR(got.height, c.raw.height, 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RawFrameResolutionTest,
    ::testing::Values(RawCase{"Hw16x10", 1080, false, false, {1440, 900}, {1728, 1080}},
                      RawCase{"HwUltraWide", 1080, false, false, {2560, 1080}, {1920, 810}},
                      RawCase{"HwSameRatio", 1080, false, false, {1920, 1080}, {1920, 1080}},
                      RawCase{"Hw1366x768", 1080, false, false, {1366, 768}, {1920, 1079.4729}},
                      RawCase{"HwFill", 1080, false, true, {1440, 900}, {1920, 1080}},
                      RawCase{"Hw720", 720, false, false, {1440, 900}, {1152, 720}},
                      RawCase{"Sw4kForced1080", 2160, true, false, {3840, 2400}, {1920, 1080}},
                      RawCase{"Sw16x10StaysStreamSize", 1080, true, false, {1440, 900}, {1920, 1080}},
                      RawCase{"ZeroDisplayIsNotDividedBy", 1080, false, false, {1920, 0}, {1920, 1080}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(X11DisplayListTest, DisplayZeroIsThePrimaryElseTheFirst)
{
    std::vector<DisplayDescription> list = {display(800, 600), display(1920, 1080)};
    list[0].displayID = 11;
    list[1].displayID = 12;
    EXPECT_EQ(X11DisplayList::find(0, list)->displayID, 11u);
    list[1].primary = true;
    EXPECT_EQ(X11DisplayList::find(0, list)->displayID, 12u);
    EXPECT_EQ(X11DisplayList::find(11, list)->displayID, 11u);
    EXPECT_FALSE(X11DisplayList::find(13, list));
}

}  // namespace

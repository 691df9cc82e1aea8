// Dark-border analysis and the 16:9 crop on synthetic NV12 frames, with the figures of real
// screens (16:10 with letterboxed 16:9 content, 21:9 with side bars, frames just off 16:9).
#include <gtest/gtest.h>

#include <cstring>

#include "capture/DarkBorderAnalyzer.h"
#include "capture/FrameTransform.h"

namespace {

// An NV12 frame of mid-grey (luma 128) with black rows or columns of `bar` pixels on both
// sides of the long axis given.
std::shared_ptr<PixelBuffer> frameWithBars(int w, int h, int bar, bool horizontalBars)
{
    auto f = PixelBuffer::create(PixelBuffer::Format::NV12, w, h);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = f->planeData(0) + size_t(y) * f->bytesPerRow(0);
        for (int x = 0; x < w; ++x) {
            const bool inBar = horizontalBars ? (y < bar || y >= h - bar) : (x < bar || x >= w - bar);
            row[x] = inBar ? 0 : 128;
        }
    }
    return f;  // chroma stays neutral (128)
}

void paintRows(PixelBuffer& f, int from, int to, uint8_t luma)
{
    for (int y = from; y < to; ++y)
        std::memset(f.planeData(0) + size_t(y) * f.bytesPerRow(0), luma, f.width());
}

TEST(DarkBorderAnalyzerTest, SixteenByTenWithLetterboxIsCroppedToTheCentredArea)
{
    auto frame = frameWithBars(2880, 1800, 90, true);
    EXPECT_DOUBLE_EQ(DarkBorderAnalyzer::cropAspectRatioForFrame(*frame, 1), 16.0 / 9.0);
    const auto strips = DarkBorderAnalyzer::testStrips(2880, 1800, 16.0 / 9.0);
    EXPECT_EQ(strips.first, (PixelRect{0, 1800 - 84, 2880, 84}));
    EXPECT_EQ(strips.second, (PixelRect{0, 0, 2880, 84}));
    EXPECT_EQ(DarkBorderAnalyzer::shouldCropFrameTo16x9(*frame, 1), 1);

    auto cropped = FrameTransform::createProcessedVideoFrame(frame, 1, false, true);
    ASSERT_TRUE(cropped);
    EXPECT_EQ(cropped->width(), 2880);
    EXPECT_EQ(cropped->height(), 1620);
    // The bars are gone: the first and last rows are the grey content.
    EXPECT_EQ(cropped->planeData(0)[0], 128);
    EXPECT_EQ(cropped->planeData(0)[size_t(1619) * cropped->bytesPerRow(0)], 128);
}

TEST(DarkBorderAnalyzerTest, AGreyStripMeansNoCrop)
{
    auto frame = frameWithBars(2880, 1800, 90, true);
    paintRows(*frame, 0, 90, 128);  // top bar mid-grey
    EXPECT_EQ(DarkBorderAnalyzer::shouldCropFrameTo16x9(*frame, 1), 0);
}

TEST(DarkBorderAnalyzerTest, UltraWideTestsSideStrips)
{
    const auto strips = DarkBorderAnalyzer::testStrips(2560, 1080, 16.0 / 9.0);
    EXPECT_EQ(strips.first, (PixelRect{0, 0, 314, 1080}));
    EXPECT_EQ(strips.second, (PixelRect{2560 - 314, 0, 314, 1080}));
    auto frame = frameWithBars(2560, 1080, 320, false);
    EXPECT_EQ(DarkBorderAnalyzer::shouldCropFrameTo16x9(*frame, 1), 1);
    auto cropped = FrameTransform::createProcessedVideoFrame(frame, 1, false, true);
    EXPECT_EQ(cropped->width(), 1920);
    EXPECT_EQ(cropped->height(), 1080);
}

struct CandidateCase {
    const char* name;
    int w, h;
    uint32_t orientation;
    double ratio;
    int32_t decision;  // on an all-black frame
};
void PrintTo(const CandidateCase& c, std::ostream* os)
{
    *os << c.name;
}

class CandidateTest : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(CandidateTest, DecidesWhichFramesAreAnalysed)
{
    const auto& c = GetParam();
    auto frame = PixelBuffer::create(PixelBuffer::Format::NV12, c.w, c.h);  // black
    EXPECT_DOUBLE_EQ(DarkBorderAnalyzer::cropAspectRatioForFrame(*frame, c.orientation), c.ratio);
    EXPECT_EQ(DarkBorderAnalyzer::shouldCropFrameTo16x9(*frame, c.orientation), c.decision);
}

INSTANTIATE_TEST_SUITE_P(Table, CandidateTest,
                         ::testing::Values(CandidateCase{"Already16x9", 1920, 1080, 1, -1, -1},
                                           CandidateCase{"Within1Percent", 1920, 1084, 1, -1, -1},
                                           CandidateCase{"StripsTooThin", 1920, 1090, 1, 16.0 / 9.0, -1},
                                           CandidateCase{"Square", 1000, 1000, 1, -1, -1},
                                           CandidateCase{"PortraitUnturned", 1080, 1920, 1, -1, -1},
                                           CandidateCase{"TurnedPortrait", 1200, 1920, 6, 9.0 / 16.0, 1},
                                           CandidateCase{"SixteenByTenBlack", 1440, 900, 1, 16.0 / 9.0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DarkBorderAnalyzerTest, DarknessIsTheAverageOfEachChannelBelowForty)
{
    auto frame = PixelBuffer::create(PixelBuffer::Format::NV12, 64, 64);
    EXPECT_EQ(DarkBorderAnalyzer::isRectDark({0, 0, 64, 64}, frame.get()), 1);
    paintRows(*frame, 0, 64, 39);
    EXPECT_EQ(DarkBorderAnalyzer::isRectDark({0, 0, 64, 64}, frame.get()), 1);
    paintRows(*frame, 0, 64, 40);
    EXPECT_EQ(DarkBorderAnalyzer::isRectDark({0, 0, 64, 64}, frame.get()), 0);
    // Dark grey luma with strong red chroma: red's average is far above the limit.
    paintRows(*frame, 0, 64, 20);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) frame->planeData(1)[size_t(y) * frame->bytesPerRow(1) + 2 * x + 1] = 255;
    EXPECT_EQ(DarkBorderAnalyzer::isRectDark({0, 0, 64, 64}, frame.get()), 0);
    EXPECT_EQ(DarkBorderAnalyzer::isRectDark({0, 0, 0, 64}, frame.get()), -1);
    EXPECT_EQ(DarkBorderAnalyzer::isRectDark({60, 0, 8, 8}, frame.get()), -1);
    EXPECT_EQ(DarkBorderAnalyzer::isRectDark({0, 0, 8, 8}, nullptr), -1);
}

TEST(FrameTransformTest, UnchangedFrameIsTheInputAndTurnsMoveCorners)
{
    auto frame = PixelBuffer::create(PixelBuffer::Format::NV12, 4, 2);
    // Luma: 0 1 2 3 / 4 5 6 7
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            frame->planeData(0)[size_t(y) * frame->bytesPerRow(0) + x] = uint8_t(y * 4 + x);
    EXPECT_EQ(FrameTransform::createProcessedVideoFrame(frame, 1, true, false), frame);
    EXPECT_EQ(FrameTransform::createProcessedVideoFrame(frame, 6, false, false), frame);

    auto turned = FrameTransform::createProcessedVideoFrame(frame, 6, true, false);  // 90 degrees clockwise
    ASSERT_TRUE(turned);
    ASSERT_EQ(turned->width(), 2);
    ASSERT_EQ(turned->height(), 4);
    auto at = [&](int x, int y) { return turned->planeData(0)[size_t(y) * turned->bytesPerRow(0) + x]; };
    EXPECT_EQ(at(0, 0), 4);  // the bottom-left corner comes to the top-left
    EXPECT_EQ(at(1, 0), 0);
    EXPECT_EQ(at(1, 3), 3);
    auto flipped = FrameTransform::createProcessedVideoFrame(frame, 3, true, false);
    EXPECT_EQ(flipped->planeData(0)[0], 7);
}

}  // namespace

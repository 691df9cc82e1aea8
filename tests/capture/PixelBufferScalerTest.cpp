// Scaling the captured display into the stream frame: colours stay full-range BT.709 as the
// converter makes them, a fine desktop pattern is averaged rather than sampled away, and the
// picture is the one of converting the whole display and then scaling it.
#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <functional>

#include "Bt709Colours.h"
#include "capture/NV12Converter.h"
#include "capture/PixelBufferScaler.h"

namespace {

std::shared_ptr<PixelBuffer> bgraPicture(int width, int height,
                                         const std::function<std::array<uint8_t, 3>(int, int)>& rgbAt)
{
    auto picture = PixelBuffer::create(PixelBuffer::Format::BGRA, width, height);
    if (!picture) return nullptr;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = picture->planeData(0) + size_t(y) * picture->bytesPerRow(0);
        for (int x = 0; x < width; ++x) {
            const auto [r, g, b] = rgbAt(x, y);
            row[4 * x] = b;
            row[4 * x + 1] = g;
            row[4 * x + 2] = r;
            row[4 * x + 3] = 255;
        }
    }
    return picture;
}

class ScaledColourTest : public ::testing::TestWithParam<capture_test::Bt709Colour> {};

TEST_P(ScaledColourTest, KeepsTheConvertersFullRangeValues)
{
    const auto& c = GetParam();
    auto display = bgraPicture(1920, 1080, [&](int, int) { return std::array<uint8_t, 3>{c.r, c.g, c.b}; });
    auto frame = PixelBuffer::create(PixelBuffer::Format::NV12, 1280, 720);
    ASSERT_TRUE(display && frame);
    PixelBufferScaler scaler;
    ASSERT_TRUE(scaler.draw(*display, *frame, {0, 0, 1280, 720}));
    for (auto [x, y] : {std::pair{0, 0}, {1279, 719}, {640, 360}}) {
        EXPECT_NEAR(frame->planeData(0)[size_t(y) * frame->bytesPerRow(0) + x], c.y, 1) << x << "," << y;
        const uint8_t* chroma = frame->planeData(1) + size_t(y / 2) * frame->bytesPerRow(1) + (x & ~1);
        EXPECT_NEAR(chroma[0], c.u, 1) << x << "," << y;
        EXPECT_NEAR(chroma[1], c.v, 1) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ScaledColourTest,
                         ::testing::Values(capture_test::kBlack, capture_test::kWhite, capture_test::kRed,
                                           capture_test::kGreen, capture_test::kBlue),
                         capture_test::colourName);

TEST(PixelBufferScalerTest, AFinePatternIsAveragedNotSampled)
{
    // One-pixel black and white columns and rows (a checkerboard): shrunk by 1.5, every stream
    // pixel covers both colours, so none may come out as pure black or pure white.
    auto display = bgraPicture(1920, 1080, [](int x, int y) {
        const uint8_t v = ((x + y) & 1) ? 255 : 0;
        return std::array<uint8_t, 3>{v, v, v};
    });
    auto frame = PixelBuffer::create(PixelBuffer::Format::NV12, 1280, 720);
    ASSERT_TRUE(display && frame);
    PixelBufferScaler scaler;
    ASSERT_TRUE(scaler.draw(*display, *frame, {0, 0, 1280, 720}));
    int lowest = 255, highest = 0;
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 1280; ++x) {
            const int luma = frame->planeData(0)[size_t(y) * frame->bytesPerRow(0) + x];
            lowest = std::min(lowest, luma);
            highest = std::max(highest, luma);
        }
    EXPECT_GT(lowest, 40);
    EXPECT_LT(highest, 215);
}

struct SizeCase {
    const char* name;
    int width, height;            // the display
    int frameWidth, frameHeight;  // the stream frame
    PixelRect area;               // where the display goes in it
};

class ScaledPictureTest : public ::testing::TestWithParam<SizeCase> {};

// The reference: the whole display converted to NV12, then scaled by libswscale in one call.
std::shared_ptr<PixelBuffer> convertedThenScaled(const PixelBuffer& display, int width, int height)
{
    NV12Converter converter;
    auto converted = converter.createYUVPixelBufferFrom(display);
    auto out = PixelBuffer::create(PixelBuffer::Format::NV12, width, height);
    if (!converted || !out) return nullptr;
    SwsContext* context = sws_getContext(display.width(), display.height(), AV_PIX_FMT_NV12, width, height,
                                         AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!context) return nullptr;
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(context, coefficients, 1, coefficients, 1, 0, 1 << 16, 1 << 16);
    const uint8_t* src[4] = {converted->planeData(0), converted->planeData(1), nullptr, nullptr};
    const int srcStrides[4] = {converted->bytesPerRow(0), converted->bytesPerRow(1), 0, 0};
    uint8_t* dst[4] = {out->planeData(0), out->planeData(1), nullptr, nullptr};
    const int dstStrides[4] = {out->bytesPerRow(0), out->bytesPerRow(1), 0, 0};
    const int rows = sws_scale(context, src, srcStrides, 0, display.height(), dst, dstStrides);
    sws_freeContext(context);
    return rows == height ? out : nullptr;
}

TEST_P(ScaledPictureTest, IsTheWholeDisplayConvertedThenScaled)
{
    const auto& c = GetParam();
    // Busy and different everywhere: noise on gradients, so a row out of place shows.
    auto display = bgraPicture(c.width, c.height, [](int x, int y) {
        const uint32_t hash = (uint32_t(x) * 73856093u) ^ (uint32_t(y) * 19349663u);
        return std::array<uint8_t, 3>{uint8_t(x + (hash >> 27)), uint8_t(y * 3 + (hash >> 25)),
                                      uint8_t((x ^ y) + (hash >> 29))};
    });
    auto frame = PixelBuffer::create(PixelBuffer::Format::NV12, c.frameWidth, c.frameHeight);
    ASSERT_TRUE(display && frame);
    PixelBufferScaler scaler;
    // Twice: the second frame reuses what the first one set up.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(scaler.draw(*display, *frame, c.area));
        const auto expected = convertedThenScaled(*display, c.area.width, c.area.height);
        ASSERT_TRUE(expected);
        for (int plane = 0; plane < 2; ++plane) {
            const int shift = plane == 0 ? 0 : 1;
            int differing = 0;
            for (int y = 0; y < expected->planeHeight(plane); ++y)
                differing +=
                    std::memcmp(frame->planeData(plane) +
                                    size_t((c.area.y >> shift) + y) * frame->bytesPerRow(plane) + c.area.x,
                                expected->planeData(plane) + size_t(y) * expected->bytesPerRow(plane),
                                size_t(c.area.width)) != 0;
            EXPECT_EQ(differing, 0) << "rows of plane " << plane << " differ, pass " << pass;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScaledPictureTest,
    ::testing::Values(SizeCase{"Shrunk1080pTo720p", 1920, 1080, 1280, 720, {0, 0, 1280, 720}},
                      SizeCase{"OddHeight", 1366, 767, 1280, 720, {0, 0, 1280, 720}},
                      SizeCase{"FewerRowsThanABand", 640, 20, 320, 10, {0, 0, 320, 10}},
                      SizeCase{"Enlarged", 1280, 720, 1920, 1080, {0, 0, 1920, 1080}},
                      SizeCase{"FittedInsideTheFrame", 1920, 1200, 1280, 720, {64, 0, 1152, 720}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// Scaling the captured display into the stream frame: colours stay full-range BT.709 as the
// converter makes them, and a fine desktop pattern is averaged rather than sampled away.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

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

struct ColourCase {
    const char* name;
    uint8_t r, g, b;
    int y, u, v;  // full-range BT.709
};

class ScaledColourTest : public ::testing::TestWithParam<ColourCase> {};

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
                         ::testing::Values(ColourCase{"Black", 0, 0, 0, 0, 128, 128},
                                           ColourCase{"White", 255, 255, 255, 255, 128, 128},
                                           ColourCase{"Red", 255, 0, 0, 54, 99, 255},
                                           ColourCase{"Green", 0, 255, 0, 182, 30, 12},
                                           ColourCase{"Blue", 0, 0, 255, 18, 255, 116}),
                         [](const auto& info) { return std::string(info.param.name); });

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

}  // namespace

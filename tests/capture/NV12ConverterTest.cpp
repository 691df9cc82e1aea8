#include <gtest/gtest.h>

#include "capture/NV12Converter.h"

namespace {

struct ColourCase {
    const char* name;
    uint8_t r, g, b;
    int y, u, v;  // full-range BT.709
};

class NV12ConverterColourTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(NV12ConverterColourTest, GivesFullRangeBt709Values)
{
    const auto& c = GetParam();
    auto bgra = PixelBuffer::create(PixelBuffer::Format::BGRA, 64, 32);
    ASSERT_TRUE(bgra);
    for (int y = 0; y < bgra->height(); ++y) {
        uint8_t* row = bgra->planeData(0) + y * bgra->bytesPerRow(0);
        for (int x = 0; x < bgra->width(); ++x) {
            row[4 * x] = c.b;
            row[4 * x + 1] = c.g;
            row[4 * x + 2] = c.r;
            row[4 * x + 3] = 255;
        }
    }
    NV12Converter converter;
    auto nv12 = converter.createYUVPixelBufferFrom(*bgra);
    ASSERT_TRUE(nv12);
    ASSERT_EQ(nv12->format(), PixelBuffer::Format::NV12);
    const int tolerance = 2;  // swscale's fixed-point rounding
    // Sample the middle of the picture, away from any edge handling.
    EXPECT_NEAR(nv12->planeData(0)[16 * nv12->bytesPerRow(0) + 32], c.y, tolerance);
    const uint8_t* chroma = nv12->planeData(1) + 8 * nv12->bytesPerRow(1) + 32;
    EXPECT_NEAR(chroma[0], c.u, tolerance);
    EXPECT_NEAR(chroma[1], c.v, tolerance);
}

INSTANTIATE_TEST_SUITE_P(Table, NV12ConverterColourTest,
                         ::testing::Values(ColourCase{"Black", 0, 0, 0, 0, 128, 128},
                                           ColourCase{"White", 255, 255, 255, 255, 128, 128},
                                           ColourCase{"Grey", 128, 128, 128, 128, 128, 128},
                                           ColourCase{"Red", 255, 0, 0, 54, 99, 255},
                                           ColourCase{"Green", 0, 255, 0, 182, 30, 12},
                                           ColourCase{"Blue", 0, 0, 255, 18, 255, 116}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NV12ConverterTest, RefusesWrongFormatsAndSizes)
{
    NV12Converter converter;
    auto nv12 = PixelBuffer::create(PixelBuffer::Format::NV12, 16, 16);
    EXPECT_FALSE(converter.createYUVPixelBufferFrom(*nv12));
    auto bgra = PixelBuffer::create(PixelBuffer::Format::BGRA, 32, 16);
    EXPECT_FALSE(converter.convert(*bgra, *nv12));
    // An odd size keeps its last chroma column and row.
    auto odd = PixelBuffer::create(PixelBuffer::Format::BGRA, 33, 17);
    auto converted = converter.createYUVPixelBufferFrom(*odd);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->planeHeight(1), 9);
    EXPECT_GE(converted->bytesPerRow(1), 34);
}

}  // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "Bt709Colours.h"
#include "capture/NV12Converter.h"

namespace {

using capture_test::Bt709Colour;

class NV12ConverterColourTest : public ::testing::TestWithParam<Bt709Colour> {};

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
    const int tolerance = 1;  // fixed-point rounding
    // Sample the middle of the picture, away from any edge handling.
    EXPECT_NEAR(nv12->planeData(0)[16 * nv12->bytesPerRow(0) + 32], c.y, tolerance);
    const uint8_t* chroma = nv12->planeData(1) + 8 * nv12->bytesPerRow(1) + 32;
    EXPECT_NEAR(chroma[0], c.u, tolerance);
    EXPECT_NEAR(chroma[1], c.v, tolerance);
}

INSTANTIATE_TEST_SUITE_P(Table, NV12ConverterColourTest,
                         ::testing::Values(capture_test::kBlack, capture_test::kWhite, capture_test::kGrey,
                                           capture_test::kRed, capture_test::kGreen, capture_test::kBlue),
                         capture_test::colourName);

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
    // A band of rows: it starts on an even row, ends inside the picture, and is even unless it
    // holds the last rows.
    auto band = PixelBuffer::create(PixelBuffer::Format::NV12, 33, 4);
    auto lastRows = PixelBuffer::create(PixelBuffer::Format::NV12, 33, 3);
    EXPECT_TRUE(converter.convertRows(*odd, 12, *band));
    EXPECT_TRUE(converter.convertRows(*odd, 14, *lastRows));
    EXPECT_FALSE(converter.convertRows(*odd, 13, *band));
    EXPECT_FALSE(converter.convertRows(*odd, 14, *band));
    EXPECT_FALSE(converter.convertRows(*odd, 12, *lastRows));
    EXPECT_FALSE(converter.convertRows(*odd, -2, *band));
}

// Every sample of a random picture against the floating-point formulas (chroma from the
// average of the block's pixels that exist), for sizes that take the vector path only, the
// per-pixel tail only, or both with an odd last column and row. Rows are padded (the source's
// padding holds random bytes too); nothing may be written into the destination's padding.
TEST(NV12ConverterTest, MatchesReferenceFormulasOnRandomPictures)
{
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{64, 4}, {1, 1}, {2, 1}, {15, 3}, {37, 23}, {50, 7}};
    std::mt19937 random(12345);
    for (const Size& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.w << " x " << size.h);
        auto bgra = PixelBuffer::create(PixelBuffer::Format::BGRA, size.w, size.h);
        ASSERT_TRUE(bgra);
        std::generate_n(bgra->planeData(0), bgra->planeSize(0), [&] { return uint8_t(random()); });
        NV12Converter converter;
        auto nv12 = converter.createYUVPixelBufferFrom(*bgra);
        ASSERT_TRUE(nv12);
        auto pixel = [&](int x, int y) { return bgra->planeData(0) + y * bgra->bytesPerRow(0) + 4 * x; };
        auto round = [](double v) { return int(std::lround(std::clamp(v, 0.0, 255.0))); };
        int worst = 0;
        for (int y = 0; y < size.h; ++y) {
            const uint8_t* lumaRow = nv12->planeData(0) + y * nv12->bytesPerRow(0);
            for (int x = 0; x < size.w; ++x) {
                const uint8_t* p = pixel(x, y);
                const int expected = round(0.2126 * p[2] + 0.7152 * p[1] + 0.0722 * p[0]);
                worst = std::max(worst, std::abs(lumaRow[x] - expected));
            }
            for (int x = size.w; x < nv12->bytesPerRow(0); ++x) ASSERT_EQ(lumaRow[x], 0) << "luma padding";
        }
        for (int cy = 0; cy < nv12->planeHeight(1); ++cy) {
            const uint8_t* chromaRow = nv12->planeData(1) + cy * nv12->bytesPerRow(1);
            for (int cx = 0; cx < (size.w + 1) / 2; ++cx) {
                double r = 0, g = 0, b = 0;
                int count = 0;
                for (int y = 2 * cy; y < std::min(2 * cy + 2, size.h); ++y)
                    for (int x = 2 * cx; x < std::min(2 * cx + 2, size.w); ++x, ++count) {
                        b += pixel(x, y)[0];
                        g += pixel(x, y)[1];
                        r += pixel(x, y)[2];
                    }
                r /= count, g /= count, b /= count;
                const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
                worst = std::max(worst, std::abs(chromaRow[2 * cx] - round(128 + (b - luma) / 1.8556)));
                worst = std::max(worst, std::abs(chromaRow[2 * cx + 1] - round(128 + (r - luma) / 1.5748)));
            }
            for (int x = (size.w + 1) / 2 * 2; x < nv12->bytesPerRow(1); ++x)
                ASSERT_EQ(chromaRow[x], 128) << "chroma padding";
        }
        EXPECT_LE(worst, 1);
    }
}

}  // namespace

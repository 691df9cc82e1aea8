#include <gtest/gtest.h>

#include <cstring>

#include "capture/MediaHelpers.h"
#include "capture/PixelBuffer.h"

namespace {

struct FitCase {
    const char* name;
    MediaRect source;
    MediaRect target;
    bool scaleUp;
    MediaRect expected;
};

class AspectFitRectTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(AspectFitRectTest, PlacesTheSourceInTheTarget)
{
    const auto& c = GetParam();
    EXPECT_EQ(aspectFitRect(c.source, c.target, c.scaleUp), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AspectFitRectTest,
    ::testing::Values(
        FitCase{
            "SameRatioScaledUpFillsTarget", {0, 0, 1280, 720}, {0, 0, 1920, 1080}, true, {0, 0, 1920, 1080}},
        FitCase{"SquareIsCentredHorizontally",
                {0, 0, 1000, 1000},
                {0, 0, 1920, 1080},
                true,
                {420, 0, 1080, 1080}},
        FitCase{"SmallSourceKeepsItsSizeWithoutScaleUp",
                {0, 0, 640, 360},
                {0, 0, 1920, 1080},
                false,
                {0, 360, 640, 360}},
        FitCase{"WiderSourceIsCentredVertically",
                {0, 0, 2560, 1080},
                {0, 0, 1920, 1080},
                false,
                {0, 135, 1920, 810}},
        FitCase{"TargetOffsetIsKept", {0, 0, 100, 200}, {10, 20, 100, 100}, true, {35, 20, 50, 100}},
        FitCase{"EmptySourceIsReturnedAsItIs", {1, 2, 0, 0}, {0, 0, 100, 100}, true, {1, 2, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MediaHelpersTest, Base64EncodesRfc4648Vectors)
{
    const std::pair<const char*, const char*> vectors[] = {{"f", "Zg=="},         {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},       {"foob", "Zm9vYg=="},
                                                           {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& [in, out] : vectors)
        EXPECT_EQ(base64EncodeBytes(reinterpret_cast<const uint8_t*>(in), uint32_t(strlen(in))), out) << in;
    const uint8_t high[] = {0xFF, 0xFE, 0xFD};
    EXPECT_EQ(base64EncodeBytes(high, 3), "//79");
    EXPECT_EQ(base64EncodeBytes(nullptr, 0), "");
}

TEST(MediaHelpersTest, TimevalArithmeticNormalisesMicroseconds)
{
    MediaTimeval t{10, 200'000};
    timevalAddMicroseconds(t, -1'500'000);
    EXPECT_EQ(t, (MediaTimeval{8, 700'000}));
    timevalAddMicroseconds(t, 2'300'001);
    EXPECT_EQ(t, (MediaTimeval{11, 1}));
    EXPECT_EQ(timevalDiffMicroseconds(MediaTimeval{11, 1}, MediaTimeval{8, 700'000}), 2'300'001);
    EXPECT_EQ(hostTimeToTimeval(3'000'123'456), (MediaTimeval{3, 123}));
    EXPECT_EQ(hostTimeToNanoseconds(42), 42u);
}

TEST(MediaHelpersTest, BitmapContextIsClearedAndCopyPutsAlphaFirst)
{
    auto context = createBitmapContext(3, 2, true);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->bytesPerRow, 12);
    EXPECT_TRUE(std::all_of(context->data.get(), context->data.get() + 24, [](uint8_t b) { return b == 0; }));
    EXPECT_FALSE(createBitmapContext(0, 10, true));
    EXPECT_FALSE(createBitmapContext(PixelBuffer::kMaxDimension + 1, 10, true));

    auto image = PixelBuffer::create(PixelBuffer::Format::BGRA, 2, 1);
    const uint8_t bgra[] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(image->planeData(0), bgra, sizeof bgra);
    auto pixels = copyImagePixels(*image, true);
    ASSERT_TRUE(pixels);
    const uint8_t argb[] = {4, 3, 2, 1, 8, 7, 6, 5};
    EXPECT_TRUE(std::equal(std::begin(argb), std::end(argb), pixels.get()));
}

}  // namespace

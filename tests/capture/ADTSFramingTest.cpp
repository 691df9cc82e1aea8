#include <gtest/gtest.h>

#include "EncoderTestSupport.h"
#include "capture/ADTSFraming.h"

namespace {

struct HeaderCase {
    uint32_t frameLength;
    uint32_t channels;
    std::array<uint8_t, 7> expected;
};

class ADTSHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ADTSHeaderTest, WritesTheFieldsOfAacLcAt44100)
{
    const auto& c = GetParam();
    EXPECT_EQ(ADTSFraming::header(c.frameLength, c.channels), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ADTSHeaderTest,
                         ::testing::Values(
                             // A 254-byte stereo packet: the same header as the stored silent frame.
                             HeaderCase{254 + 7, 2, {0xFF, 0xF9, 0x50, 0x80, 0x20, 0xBF, 0xFC}},
                             // The largest length the 13-bit field holds.
                             HeaderCase{8191, 2, {0xFF, 0xF9, 0x50, 0x83, 0xFF, 0xFF, 0xFC}},
                             HeaderCase{100, 1, {0xFF, 0xF9, 0x50, 0x40, 0x0C, 0x9F, 0xFC}},
                             // Six channels set the high channel bit in byte 2.
                             HeaderCase{2048, 6, {0xFF, 0xF9, 0x51, 0x81, 0x00, 0x1F, 0xFC}}),
                         [](const auto& info) {
                             return "Length" + std::to_string(info.param.frameLength) + "Channels" +
                                    std::to_string(info.param.channels);
                         });

TEST(ADTSFramingTest, SilentFrameIsTheStoredBlockAndDescribesItsOwnLength)
{
    const auto& frame = ADTSFraming::silentFrame();
    ASSERT_EQ(frame.size(), 261u);
    const uint8_t head[] = {0xFF, 0xF9, 0x50, 0x80, 0x20, 0xBF, 0xFC,
                            0x21, 0x00, 0x03, 0x40, 0x68, 0x1B, 0xFA};
    EXPECT_TRUE(std::equal(std::begin(head), std::end(head), frame.begin()));
    EXPECT_TRUE(std::all_of(frame.begin() + 14, frame.end() - 1, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(frame.back(), 0x38);
    const auto header = ADTSFraming::header(261, 2);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), frame.begin()));
}

TEST(ADTSFramingTest, SilentFormatDescriptionCarriesTheStoredDescriptor)
{
    const auto fd = ADTSFraming::silentFormatDescription(44'100, 2);
    const std::vector<uint8_t> cookie = {0x03, 0x80, 0x80, 0x80, 0x22, 0x00, 0x00, 0x00, 0x04, 0x80,
                                         0x80, 0x80, 0x14, 0x40, 0x15, 0x00, 0x18, 0x00, 0x00, 0x01,
                                         0xF4, 0x00, 0x00, 0x01, 0xF4, 0x00, 0x05, 0x80, 0x80, 0x80,
                                         0x02, 0x12, 0x10, 0x06, 0x80, 0x80, 0x80, 0x01, 0x02};
    EXPECT_EQ(fd->magicCookie, cookie);
    EXPECT_EQ(fd->audioSpecificConfig(), (std::vector<uint8_t>{0x12, 0x10}));
    EXPECT_EQ(fd->stream.formatID, kAudioFormatMPEG4AAC);
    EXPECT_EQ(fd->stream.framesPerPacket, 1024u);
    EXPECT_EQ(fd->stream.channelsPerFrame, 2u);
}

TEST(ADTSFramingTest, CookieParserRefusesTruncatedDescriptors)
{
    AudioFormatDescription fd;
    fd.magicCookie = AudioFormatDescription::makeMagicCookie({0x12, 0x10}, 128'000);
    for (size_t cut = 0; cut + 8 < fd.magicCookie.size(); ++cut) {
        AudioFormatDescription truncated;
        truncated.magicCookie.assign(fd.magicCookie.begin(), fd.magicCookie.begin() + long(cut));
        EXPECT_TRUE(truncated.audioSpecificConfig().empty()) << "cut at " << cut;
    }
}

// ffmpeg, a real decoder, reads repeated silent frames as 1024 zero samples per channel each.
TEST(ADTSFramingTest, FfmpegDecodesSilentFramesToSilence)
{
    QByteArray stream;
    const int frames = 20;
    for (int i = 0; i < frames; ++i)
        stream.append(reinterpret_cast<const char*>(ADTSFraming::silentFrame().data()), 261);
    const QString path = encoder_test::writeTempFile(QStringLiteral("silence.aac"), stream);
    const QByteArray pcm = encoder_test::runTool(
        QStringLiteral("ffmpeg"), {"-v", "error", "-f", "aac", "-i", path, "-f", "s16le", "-ac", "2", "-"});
    ASSERT_FALSE(pcm.isEmpty());
    // Decoders may trim the first frame's priming; every frame after it comes out whole.
    EXPECT_GE(pcm.size(), (frames - 1) * 1024 * 2 * 2);
    EXPECT_LE(pcm.size(), frames * 1024 * 2 * 2);
    EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](char b) { return b == 0; }));
}

}  // namespace

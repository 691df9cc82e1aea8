#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "capture/H264EncoderX264.h"
extern "C" {
#include <x264.h>
}

#include "EncoderTestSupport.h"
#include "capture/DirectPipelineLinks.h"

namespace {

constexpr uint64_t kStart = 7'000'000'000;         // start playback time of the session
constexpr uint64_t kFrameNs = 1'000'000'000 / 30;  // 30 frames per second

class H264EncoderX264Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        links = std::make_shared<DirectPipelineLinks>();
        links->setStartPlaybackTime(kStart);
        links->setCurrentDeviceAlias(QStringLiteral("LGDLNATV"));
        links->setVideoHandler([this](CompressedVideoFrame&& f) { collector.addVideo(std::move(f)); });
        settings.width = 320;
        settings.height = 240;
        settings.framesPerSecond = 30;
        settings.dataRateX264 = {false, false, 200, 1};
    }

    // A moving test pattern so that frames differ.
    std::shared_ptr<PixelBuffer> frameNumber(int n) const
    {
        auto frame =
            PixelBuffer::create(PixelBuffer::Format::NV12, int(settings.width), int(settings.height));
        for (int y = 0; y < frame->height(); ++y)
            for (int x = 0; x < frame->width(); ++x)
                frame->planeData(0)[y * frame->bytesPerRow(0) + x] = uint8_t((x + y + 4 * n) & 0xFF);
        return frame;
    }

    void encodeFrames(H264Encoder& encoder, int count, int first = 0)
    {
        for (int i = first; i < first + count; ++i)
            encoder.encodeFrameWithPixelBuffer(frameNumber(i), kStart + uint64_t(i) * kFrameNs, false);
    }

    std::shared_ptr<DirectPipelineLinks> links;
    encoder_test::Collector collector;
    VideoSettings settings;
};

TEST_F(H264EncoderX264Test, OutputIsAnnexBWithDelimiterAndFullRangeVui)
{
    auto encoder = H264Encoder::createEncoderWithVideoToolbox(false, false, settings, links);
    ASSERT_TRUE(encoder);
    EXPECT_TRUE(encoder->isX264Encoder());
    EXPECT_FALSE(encoder->isHWAccelerated());
    encodeFrames(*encoder, 30);
    const auto out = collector.video();
    ASSERT_EQ(out.size(), 30u);  // zero latency: one access unit per frame
    QByteArray stream;
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_TRUE(out[i].data.startsWith(QByteArray::fromHex("0000000109"))) << i;
        EXPECT_EQ(out[i].ptsNs, uint64_t(i) * kFrameNs);
        EXPECT_EQ(out[i].captureTimeNs, kStart + uint64_t(i) * kFrameNs);
        stream += out[i].data;
    }
    const auto types = encoder_test::nalTypes(out[0].data);
    EXPECT_EQ(std::vector<int>(types.begin(), types.begin() + 3), (std::vector<int>{9, 7, 8}));
    EXPECT_TRUE(out[0].isKeyFrame);

    const QString path = encoder_test::writeTempFile(QStringLiteral("x264.h264"), stream);
    const QString probe = QString::fromUtf8(encoder_test::runTool(
        QStringLiteral("ffprobe"), {"-v", "error", "-f", "h264", "-show_streams", "-count_frames", path}));
    EXPECT_TRUE(probe.contains(QStringLiteral("color_range=pc"))) << probe.toStdString();
    EXPECT_TRUE(probe.contains(QStringLiteral("color_space=bt709"))) << probe.toStdString();
    EXPECT_TRUE(probe.contains(QStringLiteral("width=320")));
    EXPECT_TRUE(probe.contains(QStringLiteral("nb_read_frames=30")));
}

struct KeyFrameCase {
    const char* name;
    uint32_t maxKeyFrameInterval;
    bool intraRefresh;
    std::vector<int> keyFrames;  // indices among 40 frames
};

class H264EncoderX264KeyFrameTest : public H264EncoderX264Test,
                                    public ::testing::WithParamInterface<KeyFrameCase> {};

TEST_P(H264EncoderX264KeyFrameTest, KeyFramesFollowTheConfiguredInterval)
{
    const auto& c = GetParam();
    settings.maxKeyFrameInterval = c.maxKeyFrameInterval;
    settings.dataRateX264.intraRefresh = c.intraRefresh;
    auto encoder = H264EncoderX264::create(settings, links);
    encodeFrames(*encoder, 40);
    const auto out = collector.video();
    ASSERT_EQ(out.size(), 40u);
    std::vector<int> keys;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i].isKeyFrame) {
            keys.push_back(int(i));
            // Every key frame repeats the parameter sets for a receiver that joins there.
            const auto types = encoder_test::nalTypes(out[i].data);
            EXPECT_NE(std::find(types.begin(), types.end(), 7), types.end()) << i;
        }
    }
    EXPECT_EQ(keys, c.keyFrames);
}

INSTANTIATE_TEST_SUITE_P(Table, H264EncoderX264KeyFrameTest,
                         ::testing::Values(KeyFrameCase{"Every15", 15, false, {0, 15, 30}},
                                           KeyFrameCase{"Every15WithIntraRefresh", 15, true, {0, 15, 30}},
                                           KeyFrameCase{"X264DefaultIsLong", 0, false, {0}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RateCase {
    const char* name;
    uint32_t height;
    X264RateSettings rate;
    const char* alias;
    int method, bitrate, vbvMax, vbvBuffer, fpsNum;
    float crf, crfMax;
};

class H264EncoderX264RateTest : public H264EncoderX264Test, public ::testing::WithParamInterface<RateCase> {};

TEST_P(H264EncoderX264RateTest, MapsRateSettingsOntoX264)
{
    const auto& c = GetParam();
    settings.width = c.height * 16 / 9;
    settings.height = c.height;
    settings.dataRateX264 = c.rate;
    links->setCurrentDeviceAlias(QString::fromLatin1(c.alias));
    auto encoder = H264EncoderX264::create(settings, links);
    ASSERT_TRUE(encoder->isOpen());
    const x264_param_t& p = encoder->parameters();
    EXPECT_EQ(p.rc.i_rc_method, c.method);
    EXPECT_EQ(p.i_fps_num, uint32_t(c.fpsNum));
    EXPECT_EQ(p.b_aud, 1);
    EXPECT_EQ(p.b_repeat_headers, 1);
    EXPECT_EQ(p.b_cabac, 0);
    EXPECT_EQ(p.vui.b_fullrange, 1);
    if (c.method == X264_RC_ABR) {
        EXPECT_EQ(p.rc.i_bitrate, c.bitrate);
        EXPECT_EQ(p.rc.i_vbv_max_bitrate, c.vbvMax);
        EXPECT_EQ(p.rc.i_vbv_buffer_size, c.vbvBuffer);
        EXPECT_EQ(p.rc.b_filler, 1);
    } else {
        EXPECT_FLOAT_EQ(p.rc.f_rf_constant, c.crf);
        EXPECT_FLOAT_EQ(p.rc.f_rf_constant_max, c.crfMax);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, H264EncoderX264RateTest,
    ::testing::Values(
        RateCase{"Abr720", 720, {true, false, 200, 1}, "LGDLNATV", X264_RC_ABR, 6000, 6000, 200, 30, 0, 0},
        RateCase{"Abr1080", 1080, {true, false, 300, 1}, "SonyTV", X264_RC_ABR, 9000, 9000, 300, 30, 0, 0},
        RateCase{"PhilipsDoubleRate",
                 1080,
                 {true, false, 300, 2},
                 "PhilipsTV",
                 X264_RC_ABR,
                 18000,
                 18000,
                 300,
                 30,
                 0,
                 0},
        RateCase{"ConstantQuality", 1080, {false, true, 300, 1}, "CAST", X264_RC_CRF, 0, 0, 0, 30, 28, 35},
        RateCase{
            "SamsungEncodesAt10", 720, {true, true, 200, 1}, "SamsungTV", X264_RC_CRF, 0, 0, 0, 10, 28, 35}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(H264EncoderX264Test, MuxerRouteGetsParameterSetsAndForcedKeyFrameOnce)
{
    links->setRoute(DirectPipelineLinks::Route::Muxer);
    links->setCurrentDeviceCMAF(true);
    auto encoder = H264EncoderX264::create(settings, links);
    encodeFrames(*encoder, 3);
    links->requestKeyFrameOnce();
    encodeFrames(*encoder, 2, 3);
    const auto out = collector.video();
    ASSERT_EQ(out.size(), 5u);
    std::vector<bool> keys;
    for (const auto& f : out) keys.push_back(f.isKeyFrame);
    EXPECT_EQ(keys, (std::vector<bool>{true, false, false, true, false}));
    EXPECT_TRUE(out[1].extradata.startsWith(QByteArray::fromHex("0000000167")));
    EXPECT_EQ(encoder_test::nalTypes(out[1].extradata), (std::vector<int>{7, 8}));
    EXPECT_FALSE(links->takeForceKeyFrameOnce());
}

// With the mirroring set-up (intra refresh, every picture a P picture) the stream's only IDR is
// its first; a requested key frame is an IDR with its parameter sets in the access unit, so a
// transport-stream reader can start there.
TEST_F(H264EncoderX264Test, RequestedKeyFrameOnTheStreamRoadIsAnIDRWithParameterSets)
{
    settings.dataRateX264.intraRefresh = true;
    settings.maxKeyFrameInterval = 30;
    auto encoder = H264EncoderX264::create(settings, links);
    encodeFrames(*encoder, 40);
    links->requestKeyFrameOnce();
    encodeFrames(*encoder, 2, 40);
    const auto out = collector.video();
    ASSERT_EQ(out.size(), 42u);
    const auto types = [&](size_t i) { return encoder_test::nalTypes(out[i].data); };
    const auto has = [&](size_t i, int type) {
        const auto t = types(i);
        return std::find(t.begin(), t.end(), type) != t.end();
    };
    for (size_t i = 1; i < 40; ++i) EXPECT_FALSE(has(i, 5)) << "IDR at " << i;
    EXPECT_TRUE(out[40].isKeyFrame);
    EXPECT_TRUE(has(40, 5));
    EXPECT_TRUE(has(40, 7));
    EXPECT_TRUE(has(40, 8));
    EXPECT_FALSE(has(41, 5));
}

TEST_F(H264EncoderX264Test, FramesThatDoNotFitAreSkipped)
{
    auto encoder = H264EncoderX264::create(settings, links);
    encoder->encodeFrameWithPixelBuffer(PixelBuffer::create(PixelBuffer::Format::NV12, 640, 480), kStart,
                                        false);
    encoder->encodeFrameWithPixelBuffer(PixelBuffer::create(PixelBuffer::Format::BGRA, 320, 240), kStart,
                                        false);
    encoder->encodeFrameWithPixelBuffer(nullptr, kStart, false);
    EXPECT_TRUE(collector.video().empty());
    // Without a frame processor the session is ending: nothing is encoded.
    links->setStreamOrigin(std::nullopt);
    encodeFrames(*encoder, 1);
    EXPECT_TRUE(collector.video().empty());
    links->setStreamOrigin(MediaPipelineLinks::StreamOrigin{kStart, 0});
    encoder->stopOperation();
    encodeFrames(*encoder, 1);
    EXPECT_TRUE(collector.video().empty());
}

TEST_F(H264EncoderX264Test, EncoderThatCannotOpenEncodesNothing)
{
    settings.width = 0;
    auto encoder = H264EncoderX264::create(settings, links);
    ASSERT_TRUE(encoder);
    EXPECT_FALSE(encoder->isOpen());
    encoder->encodeFrameWithPixelBuffer(PixelBuffer::create(PixelBuffer::Format::NV12, 320, 240), kStart,
                                        false);
    EXPECT_TRUE(collector.video().empty());
}

}  // namespace

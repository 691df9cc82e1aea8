#include <gtest/gtest.h>

#include "EncoderTestSupport.h"
#include "capture/DirectPipelineLinks.h"
#include "capture/H264EncoderVT.h"
#include "capture/VAAPICompressionSession.h"

namespace {

// A compression session under the test's control: it records what is submitted and emits
// outputs when told to, on the test's thread. Its record outlives it (the encoder releases
// the session when it stops).
struct FakeSessionState {
    struct Submission {
        int64_t ptsNs;
        bool forceKeyFrame;
        CompressionFrameProperties properties;
    };
    CompressionSession::OutputCallback output;
    std::vector<Submission> submissions;
    std::vector<int> refusals;  // statuses to return, front first; empty: accept
    int64_t averageBitRate = -1;
    int64_t limitBytes = -1;
    double limitSeconds = -1;
    bool completed = false;
    bool invalidated = false;
    bool released = false;

    // Emits the output of the last submission: `nals` as length-prefixed units.
    void produce(const std::vector<QByteArray>& nals, bool keyFrame, const QByteArray& sps = {},
                 const QByteArray& pps = {})
    {
        CompressedSample sample;
        sample.properties = submissions.back().properties;
        sample.ptsNs = submissions.back().ptsNs;
        sample.dependsOnOthers = !keyFrame;
        for (const auto& nal : nals) {
            for (int shift = 24; shift >= 0; shift -= 8) sample.data.push_back(uint8_t(nal.size() >> shift));
            sample.data.insert(sample.data.end(), nal.begin(), nal.end());
        }
        sample.sps.assign(sps.begin(), sps.end());
        sample.pps.assign(pps.begin(), pps.end());
        output(sample);
    }
};

struct FakeSession : CompressionSession {
    explicit FakeSession(std::shared_ptr<FakeSessionState> s) : state(std::move(s)) {}
    ~FakeSession() override { state->released = true; }
    int encodeFrame(const std::shared_ptr<const PixelBuffer>&, int64_t ptsNs, bool forceKeyFrame,
                    const CompressionFrameProperties& properties, bool* dropped) override
    {
        *dropped = false;
        state->submissions.push_back({ptsNs, forceKeyFrame, properties});
        if (!state->refusals.empty()) {
            const int status = state->refusals.front();
            state->refusals.erase(state->refusals.begin());
            return status;
        }
        return 0;
    }
    int pendingFrameCount() const override { return 0; }
    std::optional<bool> usingHardwareAcceleratedEncoder() const override { return true; }
    void setDataRate(int64_t average, int64_t limit, double seconds) override
    {
        state->averageBitRate = average;
        state->limitBytes = limit;
        state->limitSeconds = seconds;
    }
    void completeFrames() override { state->completed = true; }
    void invalidate() override { state->invalidated = true; }
    std::shared_ptr<FakeSessionState> state;
};

constexpr uint64_t kStart = 5'000'000'000;  // the session's start playback time

class H264EncoderVTTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        links = std::make_shared<DirectPipelineLinks>();
        links->setStartPlaybackTime(kStart);
        links->setCurrentDeviceAlias(QStringLiteral("LGDLNATV"));
        links->setVideoHandler([this](CompressedVideoFrame&& f) { collector.addVideo(std::move(f)); });
        settings.width = 1280;
        settings.height = 720;
        settings.framesPerSecond = 25;
    }

    std::shared_ptr<H264EncoderVT> makeEncoder()
    {
        auto encoder = H264EncoderVT::create(
            settings, true, links,
            [this](const CompressionSessionConfig& config, CompressionSession::OutputCallback output) {
                session = std::make_shared<FakeSessionState>();
                session->output = std::move(output);
                sessionConfig = config;
                return std::make_unique<FakeSession>(session);
            });
        frame = PixelBuffer::create(PixelBuffer::Format::NV12, 1280, 720);
        return encoder;
    }

    std::shared_ptr<DirectPipelineLinks> links;
    encoder_test::Collector collector;
    VideoSettings settings;
    std::shared_ptr<FakeSessionState> session;
    CompressionSessionConfig sessionConfig;
    std::shared_ptr<PixelBuffer> frame;
};

QByteArray bytes(int size, char fill)
{
    return QByteArray(size, fill);
}

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

TEST_F(H264EncoderVTTest, PFrameBecomesDelimiterAndStartCodedUnits)
{
    auto encoder = makeEncoder();
    ASSERT_TRUE(encoder);
    EXPECT_EQ(sessionConfig.width, 1280u);
    EXPECT_EQ(sessionConfig.expectedFrameRate, 25u);
    encoder->encodeFrameWithPixelBuffer(frame, kStart + 40'000'000, false);
    ASSERT_EQ(session->submissions.size(), 1u);
    // The transport-stream paths shift stream time by 400 ms inside the session.
    EXPECT_EQ(session->submissions[0].ptsNs, 440'000'000);
    session->produce({bytes(5000, '\x41')}, false);

    const auto out = collector.video();
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].data.size(), 6 + 4 + 5000);
    EXPECT_TRUE(out[0].data.startsWith(hex("00000169FF8000000001")));
    EXPECT_EQ(out[0].data.mid(10), bytes(5000, '\x41'));
    EXPECT_EQ(out[0].ptsNs, 40'000'000u);
    EXPECT_EQ(out[0].captureTimeNs, kStart + 40'000'000);
    EXPECT_FALSE(out[0].isKeyFrame);
    EXPECT_TRUE(links->lastGeneratePackets());
}

TEST_F(H264EncoderVTTest, KeyFrameCarriesParameterSetsBeforeItsSlices)
{
    auto encoder = makeEncoder();
    encoder->encodeFrameWithPixelBuffer(frame, kStart + 1'000'000, false);
    const QByteArray sps = bytes(20, '\x67'), pps = bytes(4, '\x68');
    session->produce({bytes(30, '\x65'), bytes(10, '\x06')}, true, sps, pps);
    encoder->encodeFrameWithPixelBuffer(frame, kStart + 41'000'000, false);
    session->produce({bytes(30, '\x65')}, true, sps, QByteArray());  // no PPS: no parameter sets

    const auto out = collector.video();
    ASSERT_EQ(out.size(), 2u);
    const QByteArray expected = hex("00000169FF80") + hex("00000001") + sps + hex("00000001") + pps +
                                hex("00000001") + bytes(30, '\x65') + hex("00000001") + bytes(10, '\x06');
    EXPECT_EQ(out[0].data, expected);
    EXPECT_TRUE(out[0].isKeyFrame);
    EXPECT_EQ(out[1].data, hex("00000169FF80") + hex("00000001") + bytes(30, '\x65'));
}

TEST_F(H264EncoderVTTest, UnreadableSampleIsNotHandedOn)
{
    auto encoder = makeEncoder();
    encoder->encodeFrameWithPixelBuffer(frame, kStart + 1'000'000, false);
    CompressedSample sample;
    sample.properties = session->submissions.back().properties;
    sample.data = {0x00, 0x00, 0x10, 0x00, 0x65, 0x66};  // length 4096, 2 bytes follow
    session->output(sample);
    sample.data.clear();
    session->output(sample);
    sample.status = -12;
    sample.data = {0, 0, 0, 1, 0x65};
    session->output(sample);
    EXPECT_TRUE(collector.video().empty());
}

TEST_F(H264EncoderVTTest, FillerKeepsTheStreamAtTheMinimumRate)
{
    settings.dataRateVT = {1'500'000, 1'000'000, 0};
    auto encoder = makeEncoder();
    links->setTransportState(1);
    // 25 frames per second of 10,000 bytes: 30,000 filler bytes each (40,000 per frame)
    // until the second's 1,000,000 bytes are reached.
    const uint64_t second = 1'000'000'000;
    const uint64_t frameTime = second / 25;
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(encoder->fillerBytesForFrameOfSize(10'000, second + i * frameTime), 30'000u) << i;
    EXPECT_EQ(encoder->fillerBytesForFrameOfSize(10'000, second + 25 * frameTime - 1), 0u);
    // A new second: what went beyond the floor (10,000 bytes) carries over.
    EXPECT_EQ(encoder->fillerBytesForFrameOfSize(50'000, 2 * second), 0u);
    EXPECT_EQ(encoder->currentPeriod().deliveredBytes, 60'000u);
    // Not playing: the idle floor (0) applies.
    links->setTransportState(2);
    EXPECT_EQ(encoder->fillerBytesForFrameOfSize(10, 2 * second + frameTime), 0u);
}

TEST_F(H264EncoderVTTest, FillerUnitEndsTheFrame)
{
    settings.dataRateVT = {1'500'000, 1'000'000, 1'000'000};
    auto encoder = makeEncoder();
    encoder->encodeFrameWithPixelBuffer(frame, kStart + 1'000'000, false);
    session->produce({bytes(10'000, '\x41')}, false);
    const auto out = collector.video();
    ASSERT_EQ(out.size(), 1u);
    // The sample counts with its length prefix: 10,004 bytes, so 29,996 filler bytes make 40,000.
    ASSERT_EQ(out[0].data.size(), 6 + 4 + 10'000 + 4 + 29'996);
    EXPECT_EQ(out[0].data.mid(10'010, 4), hex("0000010C"));
    EXPECT_EQ(out[0].data.mid(10'014), bytes(29'996, '\xFF'));
    EXPECT_EQ(encoder_test::nalTypes(out[0].data), (std::vector<int>{9, 1, 12}));
}

struct RateCase {
    uint64_t max, min;
    int64_t averageBits, limitBytes;
};

class H264EncoderVTRateTest : public H264EncoderVTTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(H264EncoderVTRateTest, SessionGetsAverageAndLimit)
{
    const auto& c = GetParam();
    settings.dataRateVT = {c.max, c.min, 0};
    auto encoder = makeEncoder();
    EXPECT_EQ(session->averageBitRate, c.averageBits);
    EXPECT_EQ(session->limitBytes, c.limitBytes);
    EXPECT_EQ(session->limitSeconds, 1.0);
    // New rates from a quality tier reach the session.
    encoder->setDataRateSettings({3'000'000, 0, 0});
    EXPECT_EQ(session->averageBitRate, 12'000'000);
    EXPECT_EQ(session->limitBytes, 3'000'000);
}

INSTANTIATE_TEST_SUITE_P(Table, H264EncoderVTRateTest,
                         ::testing::Values(RateCase{1'500'000, 0, 6'000'000, 1'500'000},
                                           RateCase{1'000'000, 600'000, 6'400'000, 1'000'000},
                                           RateCase{0, 0, 6'000'000, 1'500'000},
                                           RateCase{500'000, 1'000'000, 2'000'000, 500'000}),
                         [](const auto& info) {
                             return "Max" + std::to_string(info.param.max) + "Min" +
                                    std::to_string(info.param.min);
                         });

TEST_F(H264EncoderVTTest, EleventhRefusalInARowStopsTheSession)
{
    auto encoder = makeEncoder();
    session->refusals = std::vector<int>(10, -1);
    session->refusals.push_back(0);  // a success resets the count
    session->refusals.insert(session->refusals.end(), 10, -1);
    auto fake = session;
    for (int i = 0; i < 21; ++i)
        encoder->encodeFrameWithPixelBuffer(frame, kStart + uint64_t(i) * 40'000'000, false);
    EXPECT_FALSE(fake->invalidated);
    EXPECT_EQ(encoder->nFailedFramesInRow(), 10u);
    fake->refusals = {-1};
    encoder->encodeFrameWithPixelBuffer(frame, kStart + 22 * 40'000'000ull, false);
    EXPECT_TRUE(fake->completed);
    EXPECT_TRUE(fake->invalidated);
    EXPECT_TRUE(fake->released);
    // The session is gone: later frames go nowhere.
    encoder->encodeFrameWithPixelBuffer(frame, kStart + 23 * 40'000'000ull, false);
    EXPECT_EQ(fake->submissions.size(), 22u);
}

TEST_F(H264EncoderVTTest, KeyFrameIsForcedForSegmentsAndMuxerRequests)
{
    links->setRoute(DirectPipelineLinks::Route::Muxer);
    links->setCurrentDeviceCMAF(true);
    auto encoder = makeEncoder();
    encoder->encodeFrameWithPixelBuffer(frame, kStart + 1'000'000, false);
    links->requestKeyFrameOnce();
    encoder->encodeFrameWithPixelBuffer(frame, kStart + 2'000'000, false);
    encoder->encodeFrameWithPixelBuffer(frame, kStart + 3'000'000, false);
    links->requestKeyFrameOnce();
    encoder->encodeFrameWithPixelBuffer(frame, kStart + 4'000'000, true);  // clears the request too
    encoder->encodeFrameWithPixelBuffer(frame, kStart + 5'000'000, false);
    std::vector<bool> forced;
    for (const auto& s : session->submissions) forced.push_back(s.forceKeyFrame);
    EXPECT_EQ(forced, (std::vector<bool>{false, true, false, true, false}));
}

TEST_F(H264EncoderVTTest, CmafSessionHandsTheSampleToTheMuxerWithoutOffset)
{
    links->setRoute(DirectPipelineLinks::Route::Muxer);
    links->setCurrentDeviceCMAF(true);
    auto encoder = makeEncoder();
    encoder->encodeFrameWithPixelBuffer(frame, kStart + 40'000'000, false);
    EXPECT_EQ(session->submissions[0].ptsNs, 40'000'000);
    session->produce({bytes(100, '\x65')}, true, bytes(20, '\x67'), bytes(4, '\x68'));
    const auto out = collector.video();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].data, hex("00000001") + bytes(100, '\x65'));  // no delimiter, no filler
    EXPECT_EQ(out[0].extradata, hex("00000001") + bytes(20, '\x67') + hex("00000001") + bytes(4, '\x68'));
    EXPECT_EQ(out[0].ptsNs, 40'000'000u);
    EXPECT_TRUE(out[0].isKeyFrame);
}

TEST_F(H264EncoderVTTest, StoppedEncoderHandsNothingOn)
{
    auto encoder = makeEncoder();
    encoder->encodeFrameWithPixelBuffer(frame, kStart + 1'000'000, false);
    bool announced = false;
    encoder->addTerminateOperationObserver([&](bool stopped) { announced = stopped; });
    encoder->stopOperation();
    EXPECT_TRUE(announced);
    session->produce({bytes(10, '\x41')}, false);
    EXPECT_TRUE(collector.video().empty());
    const size_t submitted = session->submissions.size();
    encoder->encodeFrameWithPixelBuffer(frame, kStart + 2'000'000, false);
    EXPECT_EQ(session->submissions.size(), submitted);
}

TEST_F(H264EncoderVTTest, NoSessionMeansNoEncoder)
{
    auto encoder = H264EncoderVT::create(
        settings, true, links, [](const CompressionSessionConfig&, CompressionSession::OutputCallback) {
            return std::unique_ptr<CompressionSession>();
        });
    EXPECT_FALSE(encoder);
}

// The real VA-API session: only where a render node exists.
TEST_F(H264EncoderVTTest, VaapiSessionEncodesWhereARenderNodeWorks)
{
    if (VAAPICompressionSession::renderNodes().isEmpty()) {
        EXPECT_FALSE(H264EncoderVT::isHWAcceleratedEncoderAvailable());
        EXPECT_FALSE(H264Encoder::createEncoderWithVideoToolbox(true, true, settings, links));
        GTEST_SKIP() << "no render node on this machine";
    }
    auto encoder = H264EncoderVT::create(settings, true, links);
    if (!encoder) GTEST_SKIP() << "the render node cannot encode H.264";
    frame = PixelBuffer::create(PixelBuffer::Format::NV12, 1280, 720);
    for (int i = 0; i < 10; ++i)
        encoder->encodeFrameWithPixelBuffer(frame, kStart + uint64_t(i) * 40'000'000, false);
    encoder->stop();
    const auto out = collector.video();
    ASSERT_FALSE(out.empty());
    EXPECT_TRUE(out[0].data.startsWith(hex("00000169FF8000000001")));
    EXPECT_TRUE(out[0].isKeyFrame);
}

}  // namespace

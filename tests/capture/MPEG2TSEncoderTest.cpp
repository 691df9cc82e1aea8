// The transport stream byte for byte: tables, PES headers, PCR, stuffing, interleaving and
// the output blocks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "TSTestPackets.h"
#include "capture/MPEG2TSEncoder.h"
#include "platform/Clock.h"
#include "support/FakeTaskRunner.h"
#include "support/TimeScale.h"

using namespace ts_test;

namespace {

constexpr uint64_t kMs = 1'000'000;

class MPEG2TSEncoderTest : public ::testing::Test {
protected:
    void SetUp() override { orv::Clock::setCurrent(&clock_); }
    void TearDown() override { orv::Clock::setCurrent(nullptr); }

    uint64_t now() const { return uint64_t(clock_.monotonicNs()); }
    static std::unique_ptr<uint8_t[]> bytes(size_t size, uint8_t first = 0)
    {
        auto data = std::make_unique<uint8_t[]>(size);
        for (size_t i = 0; i < size; ++i) data[i] = uint8_t(first + i);
        return data;
    }
    void pushVideo(MPEG2TSEncoder& encoder, size_t size, uint64_t captureTime, bool newSegment = false)
    {
        encoder.frameManager().pushVideoFrame(bytes(size), size, captureTime,
                                              captureTime - encoder.startPlaybackTime(), newSegment);
    }
    void pushAudio(MPEG2TSEncoder& encoder, size_t size, uint64_t captureTime)
    {
        encoder.frameManager().pushAudioDataChunk(bytes(size, 0x80), size, captureTime,
                                                  captureTime - encoder.startPlaybackTime());
    }
    static QByteArray drain(MPEG2TSEncoder& encoder)
    {
        QByteArray all;
        while (encoder.requestDelivery(kPacket)) {
            uint64_t earliest = 0, latest = 0;
            all += encoder.deliverAvailableMPEG2TSData(earliest, latest);
        }
        return all;
    }

    orv::FakeClock clock_{10'000 * int64_t(kMs)};
};

// generateSegment() on a thread of its own, so that a run that does not end fails the test
// instead of hanging it. A run still going when this is destroyed is ended by terminating
// the encoder.
class SegmentRun {
public:
    explicit SegmentRun(MPEG2TSEncoder& encoder) : encoder_(encoder) {}
    ~SegmentRun()
    {
        if (!endedWithinMs(0)) encoder_.setIsTerminated();
        thread_.join();
    }
    bool endedWithinMs(int ms)
    {
        return ended_.wait_for(std::chrono::milliseconds(testing_support::scaledMs(ms))) ==
               std::future_status::ready;
    }

private:
    MPEG2TSEncoder& encoder_;
    std::packaged_task<void()> task_{[this] { encoder_.generateSegment(); }};
    std::future<void> ended_ = task_.get_future();
    std::thread thread_{std::ref(task_)};
};

// One segment run that must end within `ms`.
bool generateSegmentWithinMs(MPEG2TSEncoder& encoder, int ms)
{
    return SegmentRun(encoder).endedWithinMs(ms);
}

TEST(CRC32MPEG2, MatchesTheCatalogueCheckValueAndTheBitwiseForm)
{
    const char* check = "123456789";
    EXPECT_EQ(crc32MPEG2(reinterpret_cast<const uint8_t*>(check), 9, 0xFFFFFFFFu), 0x0376E6E7u);
    uint8_t data[300];
    for (int i = 0; i < 300; ++i) data[i] = uint8_t(i * 7 + 3);
    EXPECT_EQ(crc32MPEG2(data, sizeof data, 0xFFFFFFFFu), bitwiseCRC(data, sizeof data));
}

TEST(NullPackets, WholePacketsOnlyAndTheRestUntouched)
{
    uint8_t buffer[500];
    std::memset(buffer, 0x00, sizeof buffer);
    EXPECT_EQ(fillWithNullPackets(buffer, sizeof buffer), 2u);
    const QByteArray expected = hex("471FFF10") + QByteArray(184, char(0xFF));
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buffer), 188), expected);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buffer) + 188, 188), expected);
    for (size_t i = 376; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0x00) << i;
}

struct FreshStreamCase {
    bool enableAudio;
    const char* pmtSection;  // without CRC
};

class FreshStream : public MPEG2TSEncoderTest, public ::testing::WithParamInterface<FreshStreamCase> {};

TEST_P(FreshStream, StartsWithSDTPATPMTThenVideoWithPCRAndRandomAccess)
{
    MPEG2TSEncoder encoder(GetParam().enableAudio);
    const uint64_t start = now();
    encoder.setStartPlaybackTime(start);
    pushVideo(encoder, 100, start);
    clock_.advance(5 * kMs);
    encoder.generateMPEG2TSPackets();
    const QByteArray stream = drain(encoder);
    ASSERT_EQ(stream.size(), 4 * kPacket);
    const auto p = packets(stream);

    const QByteArray sdt = hex("47401110"
                               "00"
                               "42F028"
                               "0001C10000"
                               "FF01FF"
                               "0001FC8017"
                               "4815"
                               "0109") +
                           "Orvantide" + hex("09") + "Service01";
    EXPECT_EQ(stream.left(sdt.size()), sdt);
    EXPECT_TRUE(sectionCRCValid(p[0]));
    // The PAT everybody writes for program 1 on PID 0x1000, with its well-known CRC.
    const QByteArray pat = hex("47400010"
                               "00"
                               "00B00D0001C100000001F000"
                               "2AB104B2") +
                           QByteArray(167, char(0xFF));
    EXPECT_EQ(stream.mid(188, 188), pat);
    const QByteArray pmt = hex("47500010"
                               "00") +
                           hex(GetParam().pmtSection);
    EXPECT_EQ(stream.mid(376, pmt.size()), pmt);
    EXPECT_TRUE(sectionCRCValid(p[2]));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(stream.mid(188 * i + 5 + 3 + (((p[i].p[6] & 0x0F) << 8) | p[i].p[7]), 1).at(0), char(0xFF))
            << "table packets end in 0xFF stuffing";

    // Video: payload start, PCR 5 ms after the start (450 ticks), random access, stuffing in
    // the adaptation field, then the PES header with the PTS 0.4 s ahead.
    const uint8_t* v = p[3].p;
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(v), 12), hex("47410030"
                                                                    "45"
                                                                    "50"
                                                                    "000000E17E00"));
    EXPECT_EQ(v[4], 7 + 62);
    for (int i = 12; i < 12 + 62; ++i) ASSERT_EQ(v[i], 0xFF) << i;
    const uint8_t* pes = v + 74;
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(pes), 9), hex("000001E0006C808005"));
    EXPECT_EQ(pesPTS(pes), 36'000u);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(pes) + 14, 100),
              QByteArray(reinterpret_cast<const char*>(bytes(100).get()), 100));
}

INSTANTIATE_TEST_SUITE_P(Audio, FreshStream,
                         ::testing::Values(FreshStreamCase{false, "02B0120001C10000E100F0001BE100F000"},
                                           FreshStreamCase{true,
                                                           "02B0170001C10000E100F0001BE100F0000FE101F000"}),
                         [](const auto& info) { return info.param.enableAudio ? "WithAudio" : "VideoOnly"; });

TEST_F(MPEG2TSEncoderTest, TablesRepeatOnScheduleAndBigFramesGetUnboundedPESLength)
{
    MPEG2TSEncoder encoder(false);
    const uint64_t start = now();
    encoder.setStartPlaybackTime(start);
    const size_t frameSizes[] = {65'527, 65'528, 100'000};
    const uint16_t expectedLength[] = {65'535, 0, 0};
    uint64_t t = start;
    for (size_t size : frameSizes) {
        pushVideo(encoder, size, t);
        t += 33 * kMs;
    }
    encoder.generateMPEG2TSPackets();
    const QByteArray stream = drain(encoder);
    const auto p = packets(stream);
    ASSERT_GT(p.size(), 1001u);

    const struct {
        size_t index;
        uint16_t pid;
    } schedule[] = {{0, 0x11},     {1, 0x00},     {2, 0x1000},  {3, 0x100},  {100, 0x100},
                    {101, 0x00},   {102, 0x1000}, {103, 0x100}, {500, 0x11}, {501, 0x00},
                    {502, 0x1000}, {1000, 0x11},  {1001, 0x00}};
    for (const auto& entry : schedule) EXPECT_EQ(p[entry.index].pid(), entry.pid) << "packet " << entry.index;

    // Counters run on per PID; the video payloads rebuild the PES packets exactly.
    std::map<uint16_t, int> counters;
    QByteArray videoPES;
    for (const Packet& packet : p) {
        auto [it, fresh] = counters.try_emplace(packet.pid(), packet.counter());
        if (!fresh) {
            EXPECT_EQ(packet.counter(), (it->second + 1) % 16);
            it->second = packet.counter();
        }
        if (packet.pid() == 0x100) videoPES += packet.payload();
    }
    qsizetype offset = 0;
    for (size_t i = 0; i < 3; ++i) {
        const uint8_t* pes = reinterpret_cast<const uint8_t*>(videoPES.constData()) + offset;
        ASSERT_EQ(QByteArray(reinterpret_cast<const char*>(pes), 4), hex("000001E0")) << i;
        EXPECT_EQ(uint16_t((pes[4] << 8) | pes[5]), expectedLength[i]) << frameSizes[i];
        EXPECT_EQ(pesPTS(pes), (i * 33 * kMs + 400 * kMs) * 9 / 100'000);
        EXPECT_EQ(
            videoPES.mid(offset + 14, qsizetype(frameSizes[i])),
            QByteArray(reinterpret_cast<const char*>(bytes(frameSizes[i]).get()), qsizetype(frameSizes[i])));
        offset += 14 + qsizetype(frameSizes[i]);
    }
    EXPECT_EQ(offset, videoPES.size());
}

TEST_F(MPEG2TSEncoderTest, OneSpareByteBecomesATwoByteAdaptationField)
{
    MPEG2TSEncoder encoder(false);
    encoder.setStartPlaybackTime(now());
    // 162 bytes fit behind the PCR and the PES header; 183 would leave one spare byte.
    pushVideo(encoder, 162 + 183, now());
    encoder.generateMPEG2TSPackets();
    const auto p = packets(drain(encoder));
    ASSERT_EQ(p.size(), 3u + 3u);
    const Packet& second = p[4];
    EXPECT_EQ(second.p[3], 0x31);
    EXPECT_EQ(second.p[4], 1);
    EXPECT_EQ(second.p[5], 0x00);
    EXPECT_EQ(second.payload(), QByteArray(reinterpret_cast<const char*>(bytes(345).get()) + 162, 182));
    const Packet& last = p[5];
    EXPECT_EQ(last.p[3], 0x32);
    EXPECT_EQ(last.p[4], 182);
    EXPECT_EQ(last.p[5], 0x00);
    for (int i = 6; i < 187; ++i) ASSERT_EQ(last.p[i], 0xFF) << i;
    EXPECT_EQ(last.p[187], uint8_t(344));
}

TEST_F(MPEG2TSEncoderTest, VideoWaitsForAudioAndAudioGoesOnlyAheadOfQueuedVideo)
{
    MPEG2TSEncoder encoder(true);
    const uint64_t t0 = now();
    encoder.setStartPlaybackTime(t0);
    pushVideo(encoder, 100, t0);
    encoder.generateMPEG2TSPackets();
    pushVideo(encoder, 100, t0 + 33 * kMs);
    encoder.generateMPEG2TSPackets();
    auto p = packets(drain(encoder));
    ASSERT_EQ(p.size(), 4u) << "the first frame goes out; the second waits for audio";

    pushAudio(encoder, 300, t0 + 10 * kMs);
    encoder.generateMPEG2TSPackets();
    p = packets(drain(encoder));
    ASSERT_EQ(p.size(), 2u) << "audio ahead of the queued frame goes out, the frame still waits";
    EXPECT_EQ(p[0].pid(), 0x101);
    EXPECT_TRUE(p[0].unitStart());
    EXPECT_TRUE(p[0].randomAccess());
    EXPECT_FALSE(p[0].hasPCR());
    const uint8_t* pes = p[0].p + p[0].payloadOffset();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(pes), 9), hex("000001C0013480800"
                                                                     "5"));
    EXPECT_EQ(pesPTS(pes), (10 * kMs + 400 * kMs) * 9 / 100'000);
    EXPECT_FALSE(p[1].unitStart());
    EXPECT_EQ(p[1].p[5], 0x00) << "the rest of the PES: stuffing only, no random access";
    EXPECT_EQ(p[1].adaptationLength(), 184 - 132 - 1);

    pushAudio(encoder, 300, t0 + 40 * kMs);
    encoder.generateMPEG2TSPackets();
    p = packets(drain(encoder));
    ASSERT_EQ(p.size(), 1u) << "audio later than the frame releases it; the audio itself waits for video";
    EXPECT_EQ(p[0].pid(), 0x100);
    EXPECT_EQ(encoder.frameManager().audioChunkCount(), 1u);
}

TEST_F(MPEG2TSEncoderTest, PCRsAreAtLeast100msApartAndOnlyOnVideo)
{
    MPEG2TSEncoder encoder(true);
    const uint64_t t0 = now();
    encoder.setStartPlaybackTime(t0);
    std::vector<uint64_t> pcrs;
    std::vector<uint64_t> pcrClock;
    for (int frame = 0; frame < 30; ++frame) {
        const uint64_t t = t0 + uint64_t(frame) * 33 * kMs;
        pushAudio(encoder, 400, t);
        pushVideo(encoder, 700, t + kMs);
        encoder.generateMPEG2TSPackets();
        for (const Packet& packet : packets(drain(encoder))) {
            if (packet.pid() == 0x101) {
                EXPECT_FALSE(packet.hasPCR());
            }
            if (packet.hasPCR()) {
                EXPECT_EQ(packet.pid(), 0x100);
                pcrs.push_back(packet.pcrBase());
                pcrClock.push_back(now());
            }
        }
        clock_.advance(33 * kMs);
    }
    ASSERT_GE(pcrs.size(), 8u);
    for (size_t i = 0; i < pcrs.size(); ++i) {
        EXPECT_EQ(pcrs[i], (pcrClock[i] - t0) * 9 / 100'000);
        if (i > 0) {
            EXPECT_GE(pcrClock[i] - pcrClock[i - 1], 100 * kMs);
        }
    }
}

TEST_F(MPEG2TSEncoderTest, TenPacketsSatisfyARequestAndWritingGoesOnInANewBlock)
{
    MPEG2TSEncoder encoder(false);
    const uint64_t t0 = now();
    encoder.setStartPlaybackTime(t0);
    pushVideo(encoder, 162 + 5 * 184, t0);  // six packets behind the three tables
    encoder.generateMPEG2TSPackets();
    EXPECT_FALSE(encoder.requestDelivery(1880));
    pushVideo(encoder, 100, t0 + 33 * kMs);
    encoder.generateMPEG2TSPackets();
    EXPECT_EQ(encoder.bufferedStreamBytes(), 1880u);
    ASSERT_TRUE(encoder.requestDelivery(1880));

    // A pending hand-out pauses generation; the frame that came meanwhile is written as soon
    // as the hand-out is done, not with the next push.
    pushVideo(encoder, 100, t0 + 66 * kMs);
    encoder.generateMPEG2TSPackets();
    EXPECT_EQ(encoder.frameManager().videoChunkCount(), 1u);

    uint64_t earliest = 0, latestVideo = 0;
    const QByteArray block = encoder.deliverAvailableMPEG2TSData(earliest, latestVideo);
    EXPECT_EQ(block.size(), 1880);
    EXPECT_EQ(earliest, t0);
    EXPECT_EQ(latestVideo, t0 + 33 * kMs);
    EXPECT_EQ(encoder.frameManager().videoChunkCount(), 0u);
    EXPECT_EQ(encoder.bufferedStreamBytes(), 188u);

    const QByteArray next = encoder.deliverAvailableMPEG2TSData(earliest, latestVideo);
    ASSERT_EQ(next.size(), 188);
    EXPECT_EQ(packets(next)[0].pid(), 0x100);
    EXPECT_EQ(earliest, t0 + 66 * kMs);
    EXPECT_TRUE(encoder.deliverAvailableMPEG2TSData(earliest, latestVideo).isNull());
    EXPECT_EQ(earliest, 0u);
}

TEST_F(MPEG2TSEncoderTest, EarliestBufferedCaptureTimeIgnoresAudioWhileNoVideoIsQueued)
{
    MPEG2TSEncoder encoder(true);
    const uint64_t t0 = now();
    encoder.setStartPlaybackTime(t0);
    pushAudio(encoder, 100, t0 + 5 * kMs);
    EXPECT_EQ(encoder.earliestBufferedCaptureTime(), 0u);
    pushVideo(encoder, 100, t0 + 10 * kMs);
    EXPECT_EQ(encoder.earliestBufferedCaptureTime(), t0 + 5 * kMs);
    // Written out, the video's time is the output's earliest; the audio behind it is later.
    encoder.generateMPEG2TSPackets();
    EXPECT_EQ(encoder.earliestBufferedCaptureTime(), t0 + 10 * kMs);
    EXPECT_EQ(encoder.bufferedStreamBytes(), 4u * 188 + 100);
}

TEST_F(MPEG2TSEncoderTest, SegmentEndsBeforeTheNextFrameThatStartsASegment)
{
    MPEG2TSEncoder encoder(false);
    const uint64_t t0 = now();
    encoder.setStartPlaybackTime(t0);
    pushVideo(encoder, 100, t0, true);
    pushVideo(encoder, 100, t0 + 33 * kMs);
    pushVideo(encoder, 100, t0 + 66 * kMs, true);
    ASSERT_TRUE(generateSegmentWithinMs(encoder, 5000)) << "the segment run ends before the third frame";
    auto p = packets(drain(encoder));
    ASSERT_EQ(p.size(), 5u);
    EXPECT_EQ(p[0].pid(), 0x11);
    EXPECT_EQ(encoder.frameManager().videoChunkCount(), 1u);

    // The next segment starts over: tables and counters from 0, the held frame first.
    pushVideo(encoder, 100, t0 + 99 * kMs);
    pushVideo(encoder, 100, t0 + 132 * kMs, true);
    ASSERT_TRUE(generateSegmentWithinMs(encoder, 5000)) << "the second segment run ends too";
    p = packets(drain(encoder));
    ASSERT_EQ(p.size(), 5u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p[i].counter(), 0) << i;
    EXPECT_EQ(pesPTS(p[3].p + p[3].payloadOffset()), (66 + 400) * kMs * 9 / 100'000);
}

TEST_F(MPEG2TSEncoderTest, TerminationEndsRunsAndRefusesPushes)
{
    MPEG2TSEncoder encoder(true);
    encoder.setStartPlaybackTime(now());
    encoder.setIsTerminated();
    pushVideo(encoder, 100, now());
    encoder.generateMPEG2TSPackets();
    EXPECT_EQ(encoder.bufferedStreamBytes(), 0u);
    EXPECT_FALSE(encoder.requestDelivery(188));
    ASSERT_TRUE(generateSegmentWithinMs(encoder, 2000))
        << "a terminated encoder's segment run returns at once";
    EXPECT_EQ(encoder.bufferedStreamBytes(), 0u) << "and writes nothing";
}

// A segment run that waits, for the start time or for the frame that ends the segment,
// ends when the encoder is terminated.
TEST_F(MPEG2TSEncoderTest, TerminationEndsAWaitingSegmentRun)
{
    struct Case {
        const char* waitingFor;
        bool started;
        int frames;
    };
    const Case cases[] = {
        {"the start time", false, 0}, {"a first frame", true, 0}, {"the next segment's frame", true, 2}};
    for (const Case& c : cases) {
        MPEG2TSEncoder encoder(false);
        const uint64_t t0 = now();
        if (c.started) encoder.setStartPlaybackTime(t0);
        for (int i = 0; i < c.frames; ++i) pushVideo(encoder, 100, t0 + uint64_t(i) * 33 * kMs, i == 0);
        SegmentRun run(encoder);
        EXPECT_FALSE(run.endedWithinMs(50)) << "waits for " << c.waitingFor;
        encoder.setIsTerminated();
        EXPECT_TRUE(run.endedWithinMs(2000)) << "ends when terminated while waiting for " << c.waitingFor;
    }
}

// Sound leaves its encoder a few AAC frames after its capture: a frame held for sound of its
// own time goes one AAC frame after its capture at the latest, by a run of its own, and sound
// that came meanwhile from before the frame still goes ahead of it. The wait counts from the
// capture, not from the frame's arrival: a frame that reached the packetiser late waits less.
struct AudioWaitCase {
    const char* name;
    bool soundBeforeTheFrameArrives;  // 10 ms into the wait, captured 5 ms before the frame
    std::vector<uint16_t> pidsWhenTheWaitEnds;
};
class MPEG2TSEncoderAudioWaitTest : public MPEG2TSEncoderTest,
                                    public ::testing::WithParamInterface<AudioWaitCase> {};

TEST_P(MPEG2TSEncoderAudioWaitTest, AFrameWaitsForSoundOneAACFrameAfterItsCaptureAtMost)
{
    orv::FakeTaskRunner runner(clock_);
    MPEG2TSEncoder encoder(true, {true, &runner});
    const uint64_t t0 = now();
    encoder.setStartPlaybackTime(t0);
    pushVideo(encoder, 100, t0);
    encoder.generateMPEG2TSPackets();
    drain(encoder);
    clock_.advance(40 * kMs);
    const uint64_t frameTime = t0 + 33 * kMs;  // reaches the packetiser 7 ms after its capture
    pushVideo(encoder, 100, frameTime);
    encoder.generateMPEG2TSPackets();  // the pusher's run: held for sound
    EXPECT_TRUE(packets(drain(encoder)).empty());

    if (GetParam().soundBeforeTheFrameArrives) {
        runner.advanceMs(10);
        pushAudio(encoder, 100, frameTime - 5 * kMs);
    }
    runner.advance(int64_t(frameTime + MPEG2TSEncoder::kMaxAudioWaitNs - now()) - 1);
    EXPECT_TRUE(packets(drain(encoder)).empty()) << "nothing before the wait is over";
    runner.advance(1);
    std::vector<uint16_t> pids;
    for (const Packet& packet : packets(drain(encoder))) pids.push_back(packet.pid());
    EXPECT_EQ(pids, GetParam().pidsWhenTheWaitEnds);
}

INSTANTIATE_TEST_SUITE_P(Table, MPEG2TSEncoderAudioWaitTest,
                         ::testing::Values(AudioWaitCase{"NoSound", false, {0x100}},
                                           AudioWaitCase{"EarlierSoundGoesFirst", true, {0x101, 0x100}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

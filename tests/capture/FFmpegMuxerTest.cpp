#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>

#include "EncoderTestSupport.h"
#include "capture/ADTSFraming.h"
#include "capture/DirectPipelineLinks.h"
#include "capture/FFmpegMuxer.h"
#include "capture/H264EncoderX264.h"
#include "platform/Clock.h"
#include "support/ChildProcess.h"
#include "support/FakeTaskRunner.h"

namespace {

constexpr uint64_t kStart = 7'000'000'000;  // capture time of the first frame
constexpr uint64_t kFrameNs = 1'000'000'000 / 30;

struct Record {
    QByteArray data;
    int64_t startCTS, duration, sequenceNumber, flags;
};

// Drives a muxer on a fake runner and clock with a real x264 stream (key frames when the
// muxer asks, and every `keyInterval` frames) and the stored silent AAC frames.
class FFmpegMuxerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        links = std::make_shared<DirectPipelineLinks>();
        links->setStartPlaybackTime(kStart);
        links->setRoute(DirectPipelineLinks::Route::Muxer);
        links->setCurrentDeviceCMAF(true);
        links->setVideoHandler([this](CompressedVideoFrame&& f) { pending.push_back(std::move(f)); });
        settings.width = 160;
        settings.height = 96;
        settings.framesPerSecond = 30;
        settings.maxKeyFrameInterval = 10;
        settings.dataRateX264 = {false, false, 200, 1};
    }

    std::shared_ptr<FFmpegMuxer> makeMuxer(bool delayed = false, int maxMs = 200, int minMs = 150)
    {
        auto muxer = FFmpegMuxer::initWithVideoSettings(settings, delayed, maxMs, minMs, {&runner});
        EXPECT_TRUE(muxer->isSetUp());
        return muxer;
    }

    std::shared_ptr<PixelBuffer> picture(int n) const
    {
        auto frame =
            PixelBuffer::create(PixelBuffer::Format::NV12, int(settings.width), int(settings.height));
        for (int y = 0; y < frame->height(); ++y)
            for (int x = 0; x < frame->width(); ++x)
                frame->planeData(0)[y * frame->bytesPerRow(0) + x] = uint8_t((x * 3 + y + 5 * n) & 0xFF);
        return frame;
    }

    // Feeds `frames` video frames from frame `first` on, with the sound up to each frame, in
    // capture-time order (sound first at equal times), advancing the clock to each time.
    void feed(FFmpegMuxer& muxer, int frames, int first = 0)
    {
        if (!encoder) encoder = H264EncoderX264::create(settings, links);
        for (int i = first; i < first + frames; ++i) {
            const uint64_t t = kStart + uint64_t(i) * kFrameNs;
            while (kStart + audioFrames * ADTSFraming::kSilentFramePeriodNs <= t) {
                pushSilence(muxer, kStart + audioFrames * ADTSFraming::kSilentFramePeriodNs);
                ++audioFrames;
            }
            if (muxer.takeForceKeyFrameOnce()) links->requestKeyFrameOnce();
            encoder->encodeFrameWithPixelBuffer(picture(i), t, false);
            for (auto& f : pending)
                muxer.pushVideoFrame(std::move(f.data), f.size, f.captureTimeNs, f.ptsNs,
                                     std::move(f.extradata), f.isKeyFrame);
            pending.clear();
            runner.runUntilIdle();
        }
    }

    // One stored silent AAC frame captured at `at`, muxed as far as it can be now.
    void pushSilence(FFmpegMuxer& muxer, uint64_t at)
    {
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[ADTSFraming::kSilentFrameSize]);
        std::memcpy(bytes.get(), ADTSFraming::silentFrame().data(), ADTSFraming::kSilentFrameSize);
        muxer.pushAudioDataChunk(std::move(bytes), ADTSFraming::kSilentFrameSize, at, at - kStart,
                                 ADTSFraming::silentFormatDescription(44'100, 2));
        runner.runUntilIdle();
    }

    // What one reader whose last hand-out was `after` reads now, up to the newest hand-out.
    std::vector<Record> readAll(FFmpegMuxer& muxer, int64_t after = FFmpegMuxer::kNewReader)
    {
        auto records = std::make_shared<std::vector<Record>>();  // a read left waiting outlives this
        while (muxer.newestSequenceNumber() > after) {
            const size_t before = records->size();
            muxer.returnFragmentsWithBlock(
                after, [records](const QByteArray& d, int64_t s, int64_t du, int64_t q, int64_t f) {
                    records->push_back({d, s, du, q, f});
                });
            if (records->size() == before) break;  // waits for a key frame
            after = records->back().sequenceNumber;
        }
        return *records;
    }

    orv::FakeClock clock{int64_t(kStart)};
    orv::ScopedClock installed{clock};
    orv::FakeTaskRunner runner{clock};
    std::shared_ptr<DirectPipelineLinks> links;
    std::shared_ptr<H264Encoder> encoder;
    std::vector<CompressedVideoFrame> pending;
    uint64_t audioFrames = 0;
    VideoSettings settings;
};

QJsonArray probePackets(const QString& file, const QString& stream)
{
    const QByteArray out = encoder_test::runTool(
        QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), stream,
         QStringLiteral("-show_packets"), QStringLiteral("-show_entries"),
         QStringLiteral("packet=dts,pos,flags"), QStringLiteral("-of"), QStringLiteral("json"), file});
    return QJsonDocument::fromJson(out).object().value(QStringLiteral("packets")).toArray();
}

TEST_F(FFmpegMuxerTest, JoinedFragmentsAreAValidStreamAndRecordTimesMatchTheirFragments)
{
    auto muxer = makeMuxer();
    // A reader that is there from the start.
    auto records = std::make_shared<std::vector<Record>>();
    muxer->returnFragmentsWithBlock(
        FFmpegMuxer::kNewReader, [records](const QByteArray& d, int64_t s, int64_t du, int64_t q, int64_t f) {
            records->push_back({d, s, du, q, f});
        });
    feed(*muxer, 60);
    ASSERT_EQ(records->size(), 1u);
    for (const Record& r : readAll(*muxer, records->back().sequenceNumber)) records->push_back(r);
    ASSERT_GE(records->size(), 5u);

    QByteArray joined;
    std::vector<qsizetype> offsets;
    for (size_t i = 0; i < records->size(); ++i) {
        const Record& r = (*records)[i];
        offsets.push_back(joined.size());
        joined += r.data;
        // Only the first hand-out starts with the initial segment, which begins with ftyp.
        EXPECT_EQ((r.flags & FFmpegMuxer::FragmentFlagInitialSegment) != 0, i == 0) << i;
        EXPECT_EQ(r.data.mid(4, 4), i == 0 ? QByteArray("ftyp") : QByteArray("moof")) << i;
        EXPECT_EQ(r.sequenceNumber, int64_t(i) + 1) << i;
        // A fragment starts where the track ended with the previous one.
        if (i > 0) {
            EXPECT_EQ(r.startCTS - (*records)[0].startCTS, (*records)[i - 1].duration) << i;
        }
    }
    const QString file = encoder_test::writeTempFile(QStringLiteral("joined.mp4"), joined);

    // ffmpeg decodes the whole stream without a complaint.
    const auto decode = encoder_test::decodeWithFfmpeg(file);
    ASSERT_TRUE(decode.finished);
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.err, QByteArray());

    // Each record's start time is the decode time of the first video sample in its bytes,
    // as ffprobe reads it from the fragment; the first video sample is a key frame.
    const QJsonArray video = probePackets(file, QStringLiteral("v"));
    ASSERT_GE(video.size(), 50);
    EXPECT_TRUE(video.first().toObject().value(QStringLiteral("flags")).toString().startsWith(u'K'));
    for (size_t i = 0; i < records->size(); ++i) {
        const qsizetype end = offsets[i] + (*records)[i].data.size();
        bool found = false;
        for (const auto& p : video) {
            const qsizetype pos = p.toObject().value(QStringLiteral("pos")).toString().toLongLong();
            if (pos < offsets[i] || pos >= end) continue;
            EXPECT_EQ((*records)[i].startCTS, p.toObject().value(QStringLiteral("dts")).toInteger()) << i;
            found = true;
            break;
        }
        EXPECT_TRUE(found) << "no video sample in record " << i;
    }
    EXPECT_GE(probePackets(file, QStringLiteral("a")).size(), 60);
}

TEST_F(FFmpegMuxerTest, TheThirtyFirstUnreadFragmentDropsTheOldest)
{
    auto muxer = makeMuxer();
    int frames = 0;
    while (muxer->queuedFragmentCount() < FFmpegMuxer::kMaxQueuedFragments) {
        feed(*muxer, 6, frames);
        frames += 6;
        ASSERT_LT(frames, 600);
    }
    // One more completed fragment: the initial segment's hand-out goes. A reader that took
    // it and then fell behind continues with the oldest one kept.
    feed(*muxer, 12, frames);
    const auto records = readAll(*muxer, 1);
    ASSERT_EQ(records.size(), FFmpegMuxer::kMaxQueuedFragments);
    EXPECT_EQ(records.front().flags & FFmpegMuxer::FragmentFlagInitialSegment, 0);
    EXPECT_GT(records.front().sequenceNumber, 1);
    EXPECT_EQ(records.back().sequenceNumber - records.front().sequenceNumber,
              int64_t(FFmpegMuxer::kMaxQueuedFragments) - 1);
}

// Two readers of one stream: neither takes anything from the other, a read with nothing to
// hand over waits (it is not answered empty), and a reader that joins later begins with the
// initial segment and a key frame; what each reader gets is a stream that decodes cleanly.
TEST_F(FFmpegMuxerTest, EveryReaderGetsTheInitialSegmentThenEachFragmentAndWaitsForMore)
{
    settings.maxKeyFrameInterval = 250;  // key frames only when asked for, within the test
    auto muxer = makeMuxer();
    struct Reader {
        std::vector<Record> records;
        int64_t last() const
        {
            return records.empty() ? FFmpegMuxer::kNewReader : records.back().sequenceNumber;
        }
    };
    auto first = std::make_shared<Reader>(), second = std::make_shared<Reader>();
    auto read = [&](const std::shared_ptr<Reader>& reader) {
        muxer->returnFragmentsWithBlock(
            reader->last(), [reader](const QByteArray& d, int64_t s, int64_t du, int64_t q, int64_t f) {
                reader->records.push_back({d, s, du, q, f});
            });
    };
    read(first);
    read(second);
    EXPECT_EQ(muxer->waitingReadCount(), 2u);  // both wait side by side; nobody hears "empty"
    EXPECT_TRUE(first->records.empty());
    EXPECT_TRUE(second->records.empty());
    feed(*muxer, 20);
    ASSERT_EQ(first->records.size(), 1u);
    ASSERT_EQ(second->records.size(), 1u);
    for (const auto& reader : {first, second}) {
        EXPECT_EQ(reader->records[0].data.mid(4, 4), QByteArray("ftyp"));
        EXPECT_NE(reader->records[0].flags & FFmpegMuxer::FragmentFlagInitialSegment, 0);
        EXPECT_EQ(reader->records[0].sequenceNumber, 1);
    }
    // Each goes on with every fragment, in order; a read past the newest waits again.
    for (const auto& reader : {first, second}) {
        for (const Record& r : readAll(*muxer, reader->last())) reader->records.push_back(r);
        read(reader);
    }
    EXPECT_EQ(muxer->waitingReadCount(), 2u);
    EXPECT_EQ(first->records.size(), second->records.size());
    // A third reader joins the running stream: it waits for a key frame, which the encoder is
    // asked for, and begins with the initial segment and that key frame.
    auto joiner = std::make_shared<Reader>();
    EXPECT_FALSE(muxer->forceKeyFrameOnce());
    read(joiner);
    EXPECT_TRUE(joiner->records.empty());
    EXPECT_TRUE(muxer->forceKeyFrameOnce());
    feed(*muxer, 20, 20);
    ASSERT_EQ(joiner->records.size(), 1u);
    auto late = joiner->records;
    for (const Record& r : readAll(*muxer, late.back().sequenceNumber)) late.push_back(r);
    ASSERT_GE(late.size(), 2u);
    EXPECT_EQ(late[0].data.mid(4, 4), QByteArray("ftyp"));
    EXPECT_NE(late[0].flags & FFmpegMuxer::FragmentFlagInitialSegment, 0);
    EXPECT_GT(late[0].sequenceNumber, 1);
    for (const auto& reader : {first, second}) {
        for (const Record& r : readAll(*muxer, reader->last())) reader->records.push_back(r);
        for (size_t i = 1; i < reader->records.size(); ++i) {
            EXPECT_EQ(reader->records[i].sequenceNumber, reader->records[i - 1].sequenceNumber + 1);
            EXPECT_EQ(reader->records[i].flags & FFmpegMuxer::FragmentFlagInitialSegment, 0);
            EXPECT_EQ(reader->records[i].data.mid(4, 4), QByteArray("moof"));
        }
    }
    EXPECT_EQ(first->records.back().sequenceNumber, muxer->newestSequenceNumber());
    for (const auto& stream : {first->records, late}) {
        QByteArray joined;
        for (const Record& r : stream) joined += r.data;
        const QString file = encoder_test::writeTempFile(QStringLiteral("reader.mp4"), joined);
        const auto decode = encoder_test::decodeWithFfmpeg(file);
        ASSERT_TRUE(decode.finished);
        EXPECT_EQ(decode.exitCode, 0);
        EXPECT_EQ(decode.err, QByteArray());
        const QJsonArray video = probePackets(file, QStringLiteral("v"));
        ASSERT_FALSE(video.isEmpty());
        EXPECT_TRUE(video.first().toObject().value(QStringLiteral("flags")).toString().startsWith(u'K'));
    }

    // The reads still waiting are answered by the finalisation; nothing comes after it.
    read(first);
    read(second);
    EXPECT_EQ(muxer->waitingReadCount(), 2u);
    muxer->finilizeFile();
    runner.runUntilIdle();
    EXPECT_EQ(muxer->waitingReadCount(), 0u);
    EXPECT_TRUE(first->records.back().data.isEmpty());
    EXPECT_TRUE(second->records.back().data.isEmpty());
    QByteArray after = "unanswered";
    muxer->returnFragmentsWithBlock(
        muxer->newestSequenceNumber(),
        [&after](const QByteArray& d, int64_t, int64_t, int64_t, int64_t) { after = d; });
    EXPECT_TRUE(after.isEmpty());  // past the end: answered at once
}

TEST_F(FFmpegMuxerTest, DelayedModeMuxesAFrameAtTheFirstSoundHalfASecondAfterIt)
{
    auto muxer = makeMuxer(/*delayed=*/true);
    feed(*muxer, 15);  // all pushed while the clock stands at the first capture time
    // The header is written (and a key frame asked for) once the first frame and the first
    // sound are muxed.
    EXPECT_FALSE(muxer->forceKeyFrameOnce());
    runner.advance(int64_t(FFmpegMuxer::kDelayedModeDelayNs) - 1);
    pushSilence(*muxer, kStart + 15 * kFrameNs);
    EXPECT_FALSE(muxer->forceKeyFrameOnce()) << "the first frame is not due 1 ns early";
    runner.advance(1);
    pushSilence(*muxer, kStart + 16 * kFrameNs);
    EXPECT_TRUE(muxer->forceKeyFrameOnce());
}

// The hardware road's watchdog: 1.6 s after a key frame the encoder is asked for a key
// frame when none came in the last 1.5 s.
struct WatchdogCase {
    const char* name;
    int64_t secondKeyFrameAfterMs;  // -1: none
    bool expectRequest;
};
class FFmpegMuxerWatchdogTest : public FFmpegMuxerTest, public ::testing::WithParamInterface<WatchdogCase> {};

TEST_P(FFmpegMuxerWatchdogTest, AsksForAKeyFrameOnlyAfterALongGap)
{
    auto muxer = makeMuxer();
    encoder = H264EncoderX264::create(settings, links);
    pushSilence(*muxer, kStart);
    auto pushKeyFrame = [&](uint64_t t) {
        links->requestKeyFrameOnce();
        encoder->encodeFrameWithPixelBuffer(picture(int(t / kFrameNs)), t, false);
        ASSERT_EQ(pending.size(), 1u);
        ASSERT_TRUE(pending[0].isKeyFrame);
        muxer->pushVideoFrame(std::move(pending[0]));
        pending.clear();
        runner.runUntilIdle();
    };
    pushKeyFrame(kStart);
    muxer->setForceKeyFrameOnce(false);  // the header's own request
    if (GetParam().secondKeyFrameAfterMs >= 0) {
        runner.advanceMs(GetParam().secondKeyFrameAfterMs);
        pushKeyFrame(uint64_t(clock.monotonicNs()));
        muxer->setForceKeyFrameOnce(false);
    }
    runner.advanceMs(1'600 - std::max<int64_t>(GetParam().secondKeyFrameAfterMs, 0));
    EXPECT_EQ(muxer->forceKeyFrameOnce(), GetParam().expectRequest);
}

INSTANTIATE_TEST_SUITE_P(Table, FFmpegMuxerWatchdogTest,
                         ::testing::Values(WatchdogCase{"NoKeyFrameFor1600ms", -1, true},
                                           WatchdogCase{"KeyFrameAfter1000ms", 1'000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The pull side of the live stream: reads answered later on the provider's own queue,
// leftovers, the stop during a wait, the non-waiting mode and the Sony hold-back.
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "TSTestPackets.h"
#include "capture/MPEG2TSDataProvider.h"
#include "capture/MPEG2TSEncoder.h"
#include "platform/Clock.h"
#include "support/TimeScale.h"

using namespace ts_test;

namespace {

constexpr uint64_t kMs = 1'000'000;

struct Answer {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::optional<QByteArray> data;
    uint64_t startTime = 0;
    std::thread::id thread;

    void set(std::optional<QByteArray> value, uint64_t start = 0)
    {
        std::lock_guard lock(mutex);
        data = std::move(value);
        startTime = start;
        thread = std::this_thread::get_id();
        done = true;
        cv.notify_all();
    }
    bool waitMs(int ms)
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(testing_support::scaledMs(ms)),
                           [this] { return done; });
    }
};

class MPEG2TSDataProviderTest : public ::testing::Test {
protected:
    std::shared_ptr<Answer> read(uint64_t maxLength)
    {
        auto answer = std::make_shared<Answer>();
        provider_->tsDataOfMaxLength(maxLength,
                                     [answer](std::optional<QByteArray> data) { answer->set(data); });
        return answer;
    }
    // As the video encoder pushes a frame: queued, then the pusher's generation run.
    void pushVideo(size_t size, uint64_t captureTime, bool run = true)
    {
        auto encoder = provider_->mpeg2tsEncoder();
        encoder->frameManager().pushVideoFrame(std::make_unique<uint8_t[]>(size), size, captureTime,
                                               captureTime - encoder->startPlaybackTime(), false);
        if (run) encoder->generateMPEG2TSPackets();
    }
    void start(uint64_t at) { provider_->mpeg2tsEncoder()->setStartPlaybackTime(at); }

    QString alias_ = QStringLiteral("SamsungTV");
    std::unique_ptr<MPEG2TSDataProvider> provider_ =
        std::make_unique<MPEG2TSDataProvider>(false, [this] { return alias_; });
};

TEST(MPEG2TSDataProviderNullPackets, WholeNullPacketsOfTheSize)
{
    const QByteArray packets100 = MPEG2TSDataProvider::nullTSPacketsOfSize(18'800);
    ASSERT_EQ(packets100.size(), 18'800);
    for (const Packet& packet : packets(packets100)) ASSERT_EQ(packet.pid(), 0x1FFF);
    EXPECT_EQ(MPEG2TSDataProvider::nullTSPacketsOfSize(500).size(), 376);
    const QByteArray none = MPEG2TSDataProvider::nullTSPacketsOfSize(187);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_FALSE(none.isNull());
}

TEST_F(MPEG2TSDataProviderTest, ReadBeforeTheFirstFrameIsAnsweredLaterOnTheProviderQueue)
{
    auto answer = read(100 * 188);
    EXPECT_FALSE(answer->waitMs(50)) << "no frame yet: the read waits, the caller does not";
    const uint64_t t0 = uint64_t(orv::nowNs());
    start(t0);
    pushVideo(2'000, t0 + 250 * kMs);
    ASSERT_TRUE(answer->waitMs(3000));
    ASSERT_TRUE(answer->data.has_value());
    EXPECT_NE(answer->thread, std::this_thread::get_id());
    const auto p = packets(*answer->data);
    ASSERT_GE(p.size(), 10u);
    EXPECT_EQ(p[0].pid(), 0x11);
    EXPECT_EQ(p[3].pid(), 0x100);
    EXPECT_DOUBLE_EQ(provider_->deliveredDataSeconds(), 0.25)
        << "the stream time of the latest frame delivered: its capture time since the start";
}

// A waiting read sleeps until the run that writes its packets wakes it: a frame that nobody
// has packetised yet stays unanswered (a polling read would run the packetiser itself), and
// the pusher's run hands it over.
TEST_F(MPEG2TSDataProviderTest, AWaitingReadIsWokenByTheRunThatWritesItsPackets)
{
    const uint64_t t0 = uint64_t(orv::nowNs());
    start(t0);
    auto answer = read(100 * 188);
    // Asleep after its one run for what was queued before it: a frame pushed earlier (the
    // read's task may start late on a slow machine) would leave with that run.
    const auto encoder = provider_->mpeg2tsEncoder();
    for (int i = 0; i < 3000 && encoder->waitingReaders() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(encoder->waitingReaders(), 1);
    EXPECT_FALSE(answer->waitMs(0));
    pushVideo(2'000, t0, false);
    EXPECT_FALSE(answer->waitMs(50)) << "the read makes no runs of its own while it waits";
    provider_->mpeg2tsEncoder()->generateMPEG2TSPackets();
    ASSERT_TRUE(answer->waitMs(3000)) << "the run that wrote the packets wakes the read";
    ASSERT_TRUE(answer->data.has_value());
    EXPECT_EQ(packets(*answer->data)[3].pid(), 0x100);
}

TEST_F(MPEG2TSDataProviderTest, StopDuringTheWaitCompletesTheReadWithNoData)
{
    int changes = 0;
    QObject::connect(provider_.get(), &MPEG2TSDataProvider::mpeg2tsEncoderChanged, [&] { ++changes; });
    auto waiting = read(1000);
    EXPECT_FALSE(waiting->waitMs(20));
    provider_->stopOperation();
    ASSERT_TRUE(waiting->waitMs(1000));
    EXPECT_FALSE(waiting->data.has_value());
    EXPECT_EQ(provider_->mpeg2tsEncoder(), nullptr);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(provider_->bufferedBytes(), 0u);

    auto later = read(1000);
    ASSERT_TRUE(later->waitMs(1000));
    EXPECT_FALSE(later->data.has_value());
    provider_->stopOperation();
    EXPECT_EQ(changes, 1);
}

TEST_F(MPEG2TSDataProviderTest, ReadsTakeWholePacketsAndTheLeftoverComesFirst)
{
    const uint64_t t0 = uint64_t(orv::nowNs());
    start(t0);
    pushVideo(400'000, t0);  // more than one block
    auto first = read(1000);
    ASSERT_TRUE(first->waitMs(3000));
    ASSERT_TRUE(first->data.has_value());
    EXPECT_EQ(first->data->size(), 940);

    auto encoder = provider_->mpeg2tsEncoder();
    const uint64_t encoderBytes = encoder->bufferedStreamBytes();
    EXPECT_EQ(provider_->bufferedBytes(), 375'060u + encoderBytes);
    auto rest = read(MPEG2TSEncoder::MAX_TS_OUTPUT_BUFFER_BYTES);
    ASSERT_TRUE(rest->waitMs(3000));
    EXPECT_EQ(rest->data->size(), 375'060);
    EXPECT_EQ(encoder->bufferedStreamBytes(), encoderBytes) << "the leftover is served without the encoder";

    const QByteArray whole = *first->data + *rest->data;
    const auto p = packets(whole);
    for (size_t i = 1; i < p.size(); ++i) {
        if (p[i].pid() == 0x100 && p[i - 1].pid() == 0x100) {
            ASSERT_EQ(p[i].counter(), (p[i - 1].counter() + 1) % 16) << i;
        }
    }
}

TEST_F(MPEG2TSDataProviderTest, AMaximumBelowOnePacketAnswersEmptyAndKeepsTheBlock)
{
    const uint64_t t0 = uint64_t(orv::nowNs());
    start(t0);
    pushVideo(2'000, t0);
    auto answer = read(100);
    ASSERT_TRUE(answer->waitMs(3000));
    ASSERT_TRUE(answer->data.has_value());
    EXPECT_TRUE(answer->data->isEmpty());
    EXPECT_EQ(provider_->bufferedBytes(), 14u * 188);
    auto next = read(100'000);
    ASSERT_TRUE(next->waitMs(3000));
    EXPECT_EQ(next->data->size(), 14 * 188);
}

TEST_F(MPEG2TSDataProviderTest, WithoutWaitingAReadAfterOneAndAHalfSecondsAnswersAtOnce)
{
    provider_->setIsWaitingForStreamData(false);
    const uint64_t t0 = uint64_t(orv::nowNs());
    start(t0);
    for (int frame = 0; frame <= 60; ++frame) pushVideo(100, t0 + uint64_t(frame) * 33 * kMs);
    // Little stream delivered so far: the read still waits until it gets data.
    auto first = read(1'000'000);
    ASSERT_TRUE(first->waitMs(3000));
    ASSERT_TRUE(first->data.has_value());
    EXPECT_NEAR(provider_->deliveredDataSeconds(), 1.98, 0.001);

    auto none = read(1'000'000);
    ASSERT_TRUE(none->waitMs(500));
    EXPECT_FALSE(none->data.has_value()) << "too little data: no data at once, the engine sends null packets";
}

TEST_F(MPEG2TSDataProviderTest, SonyTelevisionsGetDataOneSecondAfterCapture)
{
    orv::FakeClock clock(50'000 * int64_t(kMs));
    orv::Clock::setCurrent(&clock);
    alias_ = QStringLiteral("SonyTV");
    const uint64_t t0 = uint64_t(clock.monotonicNs());
    start(t0);
    pushVideo(2'000, t0);
    auto answer = read(100'000);
    EXPECT_FALSE(answer->waitMs(50));
    clock.advance(999'999'999);
    EXPECT_FALSE(answer->waitMs(50));
    clock.advance(1);
    const bool done = answer->waitMs(3000);
    orv::Clock::setCurrent(nullptr);
    ASSERT_TRUE(done);
    ASSERT_TRUE(answer->data.has_value());
    EXPECT_EQ(answer->data->size(), 14 * 188);
}

TEST_F(MPEG2TSDataProviderTest, CopyOutWaitsForExactlyTheWholePackets)
{
    const uint64_t t0 = uint64_t(orv::nowNs());
    start(t0);
    pushVideo(100, t0);  // tables and one packet: four of the five wanted
    auto answer = std::make_shared<Answer>();
    provider_->deliverTSDataTo(
        1000, [answer](QByteArray packets, uint64_t startTime) { answer->set(packets, startTime); });
    EXPECT_FALSE(answer->waitMs(50));
    pushVideo(100, t0 + 33 * kMs);
    pushVideo(100, t0 + 66 * kMs);
    ASSERT_TRUE(answer->waitMs(3000));
    EXPECT_EQ(answer->data->size(), 5 * 188);
    EXPECT_EQ(answer->startTime, t0);
    EXPECT_EQ(provider_->bufferedBytes(), 188u) << "the rest of the block stays for the next read";
}

}  // namespace

#include <gtest/gtest.h>

#include "EncoderTestSupport.h"
#include "capture/ADTSFraming.h"
#include "capture/AudioManager.h"
#include "capture/DirectPipelineLinks.h"
#include "platform/Clock.h"
#include "platform/SerialQueue.h"

namespace {

constexpr uint64_t kPeriod = ADTSFraming::kSilentFramePeriodNs;

class AudioManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        orv::Clock::setCurrent(&clock);
        start = uint64_t(clock.monotonicNs());
        links = std::make_shared<DirectPipelineLinks>();
        links->setStartPlaybackTime(start);
        links->setAudioHandler([this](AudioDataChunk&& c) { collector.addAudio(std::move(c)); });
    }
    void TearDown() override
    {
        if (manager) {
            manager->stopOperation();
            settle();  // the stop's task holds the manager: it ends here, not on its own thread
        }
        manager.reset();
        orv::Clock::setCurrent(nullptr);
    }
    void settle()
    {
        manager->audioManagerSerialQueue().sync([] {});
    }

    // With frames 0 to k - 1 delivered, silent frame k (captured at start + k periods) comes
    // exactly one period after its time.
    void expectFrameComesOnePeriodAfterItsTime(uint64_t k)
    {
        clock.advance(int64_t(start + (k + 1) * kPeriod - uint64_t(clock.monotonicNs()) - 1));
        EXPECT_EQ(collector.audio().size(), k) << "nothing before it is due";
        clock.advance(1);
        const auto out = collector.audio();
        ASSERT_EQ(out.size(), k + 1);
        EXPECT_EQ(out[k].captureTimeNs, start + k * kPeriod);
    }

    AudioSampleBuffer aacSample(int bytes, uint64_t time) const
    {
        AudioSampleBuffer sample;
        sample.data = QByteArray(bytes, '\x21');
        sample.presentationTimeNs = time;
        sample.description.formatID = kAudioFormatMPEG4AAC;
        sample.description.sampleRate = 44'100;
        sample.description.channelsPerFrame = 2;
        sample.formatDescription = ADTSFraming::silentFormatDescription(44'100, 2);
        return sample;
    }

    orv::FakeClock clock{10'000'000'000};
    uint64_t start = 0;
    std::shared_ptr<DirectPipelineLinks> links;
    encoder_test::Collector collector;
    std::shared_ptr<AudioManager> manager;
};

TEST_F(AudioManagerTest, SilentStreamRepeatsTheStoredFrameEveryPeriod)
{
    manager = AudioManager::createWithSilentAudio(true, links);
    ASSERT_EQ(manager->mode(), AudioManager::AMMODE_SILENT);
    manager->startAudioAtTime(start);
    settle();
    EXPECT_TRUE(collector.audio().empty());  // the first frame is due one period after its time
    clock.advance(10 * kPeriod);
    const auto out = collector.audio();
    ASSERT_EQ(out.size(), 10u);
    for (size_t k = 0; k < out.size(); ++k) {
        EXPECT_EQ(out[k].captureTimeNs, start + k * kPeriod);
        EXPECT_EQ(out[k].ptsNs, k * kPeriod);
        EXPECT_EQ(out[k].data,
                  QByteArray(reinterpret_cast<const char*>(ADTSFraming::silentFrame().data()), 261));
    }
}

TEST_F(AudioManagerTest, HeldUpSilentStreamCatchesUpInOneRun)
{
    manager = AudioManager::createWithSilentAudio(true, links);
    clock.advance(100'000'000);  // the queue was held up for 100 ms
    manager->audioManagerSerialQueue().sync([&] { manager->generateSilentAudioSinceCaptureTime(start); });
    const auto out = collector.audio();
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[3].captureTimeNs, start + 3 * kPeriod);
    expectFrameComesOnePeriodAfterItsTime(4);
}

// A picture held for sound of its time need not wait for silence: the silent frames up to
// the first that begins at or after the picture's time come at once, the same frames with the
// same times, and the stream goes on after them on its schedule. Never ahead of the clock.
TEST_F(AudioManagerTest, SilenceForAHeldPictureComesAtOnce)
{
    manager = AudioManager::createWithSilentAudio(true, links);
    manager->deliverSilentAudioThrough(start);  // not started: nothing
    settle();
    EXPECT_TRUE(collector.audio().empty());
    manager->startAudioAtTime(start);
    clock.advance(int64_t(kPeriod + kPeriod / 2));
    settle();
    ASSERT_EQ(collector.audio().size(), 1u);

    manager->deliverSilentAudioThrough(start + kPeriod + kPeriod / 2);
    settle();
    auto out = collector.audio();
    ASSERT_EQ(out.size(), 3u) << "frame 1 (before the picture) and frame 2 (at or after it)";
    EXPECT_EQ(out[1].captureTimeNs, start + kPeriod);
    EXPECT_EQ(out[2].captureTimeNs, start + 2 * kPeriod);
    EXPECT_EQ(out[2].ptsNs, 2 * kPeriod);

    expectFrameComesOnePeriodAfterItsTime(3);  // as if nothing had been asked

    manager->deliverSilentAudioThrough(start + 100 * kPeriod);
    settle();
    out = collector.audio();
    ASSERT_EQ(out.size(), 5u) << "a time beyond the clock gets silence up to the clock only";
    EXPECT_EQ(out[4].captureTimeNs, start + 4 * kPeriod);
}

TEST_F(AudioManagerTest, SilenceForAHeldPictureIsOnlyMadeInSilentMode)
{
    manager = AudioManager::createWithSilentAudio(false, links);
    manager->startAudioAtTime(start);
    clock.advance(int64_t(3 * kPeriod));
    manager->deliverSilentAudioThrough(start + 2 * kPeriod);
    settle();
    EXPECT_TRUE(collector.audio().empty()) << "captured sound is never made up";
}

TEST_F(AudioManagerTest, StoppedSilentStreamDeliversAndSchedulesNothing)
{
    manager = AudioManager::createWithSilentAudio(true, links);
    manager->startAudioAtTime(start);
    clock.advance(3 * kPeriod);
    const size_t before = collector.audio().size();
    manager->stopOperation();
    clock.advance(20 * kPeriod);
    EXPECT_EQ(collector.audio().size(), before);
}

struct DeliveryCase {
    const char* name;
    int64_t captureOffset;        // from the start playback time
    uint64_t skipFrom, skipTill;  // offsets; 0/0 no window
    bool delivered;
};

class AudioManagerDeliveryTest : public AudioManagerTest,
                                 public ::testing::WithParamInterface<DeliveryCase> {};

TEST_P(AudioManagerDeliveryTest, DropsWhatFallsOutsideTheStream)
{
    const auto& c = GetParam();
    manager = AudioManager::createWithMode(AudioManager::AMMODE_AAC_PASSTHROUGH, links);
    if (c.skipTill) manager->skipAudioFromTime(start + c.skipFrom, start + c.skipTill);
    manager->deliverAudioSample(aacSample(100, uint64_t(int64_t(start) + c.captureOffset)));
    EXPECT_EQ(collector.audio().size(), c.delivered ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, AudioManagerDeliveryTest,
                         ::testing::Values(DeliveryCase{"AtStart", 0, 0, 0, true},
                                           DeliveryCase{"BeforeStart", -1, 0, 0, false},
                                           DeliveryCase{"AtWindowStart", 500, 500, 900, false},
                                           DeliveryCase{"AtWindowEnd", 900, 500, 900, false},
                                           DeliveryCase{"JustAfterWindow", 901, 500, 900, true},
                                           DeliveryCase{"JustBeforeWindow", 499, 500, 900, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioManagerTest, PassthroughAddsTheHeaderAndRoutesToOneReceiver)
{
    manager = AudioManager::createWithMode(AudioManager::AMMODE_AAC_PASSTHROUGH, links);
    links->setPlaybackAccelerationAccumulatedTime(1'000);
    manager->deliverAudioSample(aacSample(254, start + 5'000));
    auto out = collector.audio();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].data.startsWith(QByteArray::fromHex("FFF9508020BFFC")));
    EXPECT_EQ(out[0].data.size(), 261);
    EXPECT_EQ(out[0].ptsNs, 4'000u);            // less the accumulated acceleration
    EXPECT_FALSE(out[0].hasFormatDescription);  // the TS route takes no description

    links->setRoute(DirectPipelineLinks::Route::Muxer);
    manager->deliverAudioSample(aacSample(254, start + 6'000));
    out = collector.audio();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(out[1].hasFormatDescription);

    // Before the first video frame, and without any receiver, nothing is delivered.
    links->setStartPlaybackTime(0);
    manager->deliverAudioSample(aacSample(254, start + 7'000));
    links->setStartPlaybackTime(start);
    links->setAudioHandler(nullptr);
    manager->deliverAudioSample(aacSample(254, start + 8'000));
    EXPECT_EQ(collector.audio().size(), 2u);
}

TEST_F(AudioManagerTest, ModesIgnoreWhatTheyDoNotTake)
{
    manager = AudioManager::createWithSilentAudio(true, links);
    manager->deliverAudioSample(aacSample(100, start));
    EXPECT_TRUE(collector.audio().empty());

    manager = AudioManager::createWithMode(AudioManager::AMMODE_AAC_PASSTHROUGH, links);
    AudioSampleBuffer pcm;
    pcm.data = QByteArray(40'960, '\x01');
    pcm.presentationTimeNs = start;
    pcm.description = AudioStreamDescription::pcm16(44'100, 2);
    manager->deliverAudioSample(pcm);
    AudioSampleBuffer other = aacSample(100, start);
    other.description.formatID = fourCC('a', 'l', 'a', 'c');
    manager->deliverAudioSample(other);
    // A packet too long for the ADTS length field is refused, not written with a broken header.
    manager->deliverAudioSample(aacSample(8'185, start));
    settle();
    EXPECT_TRUE(collector.audio().empty());
    EXPECT_FALSE(AudioManager::createWithMode(5, links));
}

}  // namespace

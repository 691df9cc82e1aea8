// The frame processor's clock on a fake clock: the fixed grid, copies for late ticks, the
// aspect ratio written on change, window frames, dark-border crops, encoder (re)creation and a
// processor released with a tick pending.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "capture/AudioManager.h"
#include "capture/DirectPipelineLinks.h"
#include "capture/H264Encoder.h"
#include "capture/SampleProcessor.h"
#include "platform/Clock.h"
#include "platform/SerialQueue.h"
#include "platform/Settings.h"
#include "support/FakeTaskRunner.h"
#include "support/RunLoop.h"

namespace {

// An encoder that keeps what it is given. Hardware unless told otherwise.
class RecordingEncoder : public H264Encoder {
public:
    struct Frame {
        uint64_t captureTimeNs;
        int width;
        int height;
        const PixelBuffer* buffer;
        uint8_t centreLuma;
        uint8_t topLuma;  // the middle of the first row
    };
    RecordingEncoder(const VideoSettings& settings, bool hardware, std::shared_ptr<MediaPipelineLinks> links)
        : H264Encoder(std::move(links)), settings_(settings), hardware_(hardware)
    {
    }
    bool isHWAccelerated() const override { return hardware_; }
    uint32_t streamWidth() const override { return settings_.width; }
    uint32_t streamHeight() const override { return settings_.height; }
    uint32_t maxKeyFrameInterval() const override { return settings_.maxKeyFrameInterval; }
    void encodeFrameWithPixelBuffer(const std::shared_ptr<const PixelBuffer>& frame, uint64_t captureTimeNs,
                                    bool) override
    {
        std::lock_guard lock(mutex_);
        const uint8_t* luma = frame->planeData(0);
        const uint8_t centre = luma[size_t(frame->height() / 2) * frame->bytesPerRow(0) + frame->width() / 2];
        frames_.push_back(
            {captureTimeNs, frame->width(), frame->height(), frame.get(), centre, luma[frame->width() / 2]});
    }
    std::vector<Frame> frames() const
    {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    const VideoSettings settings_;

private:
    const bool hardware_;
    mutable std::mutex mutex_;
    std::vector<Frame> frames_;
};

constexpr uint64_t kMs = 1'000'000;
constexpr double kFrameNs = 1e9 / 30;

class SampleProcessorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings_ =
            std::make_unique<orv::Settings>(testing_support::makeTempDir() + QStringLiteral("/s.plist"));
        links_->setCurrentDeviceAlias(QStringLiteral("GenericTV"));
        links_->setCurrentDeviceCMAF(true);  // frames go straight to the encoder
    }

    std::shared_ptr<SampleProcessor> make(FrameSize raw = {1920, 1080})
    {
        SampleProcessor::Options o;
        o.frameRunner = &runner_;
        o.analysisRunner = &analysis_;
        o.links = links_;
        o.settings = settings_.get();
        o.rawFrameSize = [raw](bool x264) { return x264 ? FrameSize{1920, 1080} : raw; };
        o.capturedWindowNumber = [this] { return windowNumber_; };
        o.windowScreenshot = [this](bool) { return windowFrame_; };
        o.defineTargetStreamResolution = [] {};
        o.isSystemAudioEnabled = [this] { return systemAudio_; };
        o.engineState = [this] { return engineState_; };
        o.mirroringDuration = [this] { return mirroringSeconds_; };
        o.createMuxer = [this](const VideoSettings&, bool delayed, int32_t maxMs, int32_t minMs) {
            muxers_.push_back({delayed, maxMs, minMs});
        };
        o.audioManagerReplaced = [this] {
            if (onAudioManagerReplaced_) onAudioManagerReplaced_();
        };
        o.encoderFactory = [this](bool hardware, const VideoSettings& s) {
            ++encodersMade_;
            if (hardware && !hardwareAvailable_) return std::shared_ptr<H264Encoder>();
            encoder_ = std::make_shared<RecordingEncoder>(s, hardware, links_);
            return std::static_pointer_cast<H264Encoder>(encoder_);
        };
        made_.push_back(SampleProcessor::create(o));
        return made_.back();
    }

    void TearDown() override
    {
        // Each processor's sound ends here, on this thread: its audio manager's stop task holds
        // the manager, and the test's process must not exit while it runs.
        for (const auto& processor : made_) {
            auto manager = processor->audioManager();
            processor->stopOperation();
            if (manager) manager->audioManagerSerialQueue().sync([] {});
        }
        made_.clear();
    }

    static std::shared_ptr<PixelBuffer> grey(int w, int h, uint8_t luma = 128)
    {
        auto f = PixelBuffer::create(PixelBuffer::Format::NV12, w, h);
        for (int y = 0; y < h; ++y)
            std::memset(f->planeData(0) + size_t(y) * f->bytesPerRow(0), luma, size_t(w));
        return f;
    }

    orv::FakeClock clock_;
    orv::ScopedClock installed_{clock_};
    orv::FakeTaskRunner runner_{clock_};
    orv::FakeTaskRunner analysis_{clock_};
    std::shared_ptr<DirectPipelineLinks> links_ = std::make_shared<DirectPipelineLinks>();
    std::unique_ptr<orv::Settings> settings_;
    std::shared_ptr<RecordingEncoder> encoder_;
    std::shared_ptr<PixelBuffer> windowFrame_;
    int64_t windowNumber_ = -1;
    bool hardwareAvailable_ = true;
    bool systemAudio_ = false;  // the sound is captured (else the stream's sound is silent)
    int encodersMade_ = 0;
    int32_t engineState_ = 3;
    struct MuxerMade {
        bool delayed;
        int32_t maxMs;
        int32_t minMs;
    };
    std::vector<MuxerMade> muxers_;
    double mirroringSeconds_ = 0;
    std::vector<std::shared_ptr<SampleProcessor>> made_;  // kept until their sound has ended
    std::function<void()> onAudioManagerReplaced_;        // what another thread does at that moment
};

// A second of a loud tone captured as the clock runs, in 10 ms buffers at their times.
void captureTone(orv::FakeClock& clock, SampleProcessor& processor)
{
    constexpr int kFrames = 441;
    for (int k = 0; k < 100; ++k) {
        QByteArray pcm(kFrames * 4, '\0');
        auto* s = reinterpret_cast<int16_t*>(pcm.data());
        for (int i = 0; i < kFrames * 2; ++i)
            s[i] = int16_t(12'000 * std::sin(2 * M_PI * 440 * (k * kFrames + i / 2) / 44'100.0));
        AudioSampleBuffer sample;
        sample.data = pcm;
        sample.presentationTimeNs = uint64_t(clock.monotonicNs());
        sample.description = AudioStreamDescription::pcm16(44'100, 2);
        processor.audioManager()->deliverAudioSample(sample);  // the processor's current manager
        processor.audioManager()->audioManagerSerialQueue().sync([] {});
        clock.advance(10 * int64_t(kMs));
    }
}

// Encoded silence is a few bytes a packet, the tone hundreds.
constexpr int kSilentPacketBytes = 100;

// While the captured sound is away the stream's sound is silence, also from an audio manager
// made meanwhile (the sound switched off and on); once it is back, no silence is added.
TEST_F(SampleProcessorTest, SilenceForMissingSoundOutlivesANewAudioManager)
{
    systemAudio_ = true;
    std::atomic<size_t> chunks{0};
    std::atomic<size_t> silent{0};
    links_->setAudioHandler([&](AudioDataChunk&& c) {
        chunks.fetch_add(1);
        if (c.size < kSilentPacketBytes) silent.fetch_add(1);
    });
    links_->setStartPlaybackTime(uint64_t(clock_.monotonicNs()));
    auto processor = make();
    ASSERT_EQ(processor->audioManager()->mode(), AudioManager::AMMODE_PCM_DIRECT);
    processor->startSilentAudioGeneration();
    auto first = processor->audioManager();
    processor->restartAudio();
    first->audioManagerSerialQueue().sync([] {});
    clock_.advance(1'000 * int64_t(kMs));
    const size_t during = chunks.load();
    EXPECT_GE(during, 35u) << "a second of silence, less what the encoder holds back";
    processor->stopSilentAudioGeneration();
    processor->audioManager()->audioManagerSerialQueue().sync([] {});
    const size_t stopped = chunks.load();
    const size_t silentBefore = silent.load();
    captureTone(clock_, *processor);
    // The sound is back: what follows is the tone (after the silent packets the encoder still
    // held, fewer than 8), never silence beside it.
    EXPECT_LE(silent.load() - silentBefore, 8u);
    EXPECT_GE(chunks.load() - stopped, 35u);
}

// The captured sound comes back (the silence stops) just as a new audio manager takes over
// (the sound switched off and on): no silence runs on beside the captured sound.
TEST_F(SampleProcessorTest, SilenceStoppedAsANewAudioManagerTakesOverStaysStopped)
{
    systemAudio_ = true;
    std::atomic<size_t> chunks{0};
    std::atomic<size_t> silent{0};
    links_->setAudioHandler([&](AudioDataChunk&& c) {
        chunks.fetch_add(1);
        if (c.size < kSilentPacketBytes) silent.fetch_add(1);
    });
    links_->setStartPlaybackTime(uint64_t(clock_.monotonicNs()));
    auto processor = make();
    processor->startSilentAudioGeneration();
    auto first = processor->audioManager();
    onAudioManagerReplaced_ = [&] { processor->stopSilentAudioGeneration(); };
    processor->restartAudio();
    onAudioManagerReplaced_ = nullptr;
    first->audioManagerSerialQueue().sync([] {});
    processor->audioManager()->audioManagerSerialQueue().sync([] {});
    const size_t before = chunks.load();
    captureTone(clock_, *processor);
    EXPECT_EQ(silent.load(), 0u) << "silence goes on while the captured sound is back";
    EXPECT_GE(chunks.load() - before, 35u);
}

TEST_F(SampleProcessorTest, ClockKeepsToItsGridAndFillsOnlyLongGaps)
{
    auto processor = make();
    processor->updateCurrentVideoFrame(grey(1920, 1080), 1);
    processor->setIsDeliveringMediaData(true);
    runner_.runUntilIdle();  // first tick at t0
    ASSERT_EQ(encoder_->frames().size(), 1u);
    const uint64_t t0 = encoder_->frames()[0].captureTimeNs;

    // The next tick comes 120 ms late on the clock: 4 frame durations after t0, no copies
    // (the delay above the expected time is 100 ms).
    clock_.advance(120 * kMs);
    runner_.runUntilIdle();
    auto frames = encoder_->frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].captureTimeNs, t0 + uint64_t(4 * kFrameNs));

    // A tick 700 ms after the expected time: three copies at expected, +233 ms, +466 ms, then the frame.
    const uint64_t t1 = frames[1].captureTimeNs;
    const uint64_t expected = t1 + uint64_t(kFrameNs);
    const uint64_t late = expected + 700 * kMs;
    clock_.advance(int64_t(late - uint64_t(orv::nowNs())));
    runner_.runUntilIdle();
    frames = encoder_->frames();
    ASSERT_EQ(frames.size(), 6u);
    const uint64_t delay = frames[5].captureTimeNs - expected;
    EXPECT_NEAR(double(delay), 700.0 * kMs, kFrameNs);  // the tick's own time stays on the grid
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(frames[2 + i].captureTimeNs, expected + uint64_t(i) * (delay / 3)) << i;
}

TEST_F(SampleProcessorTest, OnTimeTicksDeliverOneFrameEachAndNothingBeforeDelivery)
{
    auto processor = make();
    processor->updateCurrentVideoFrame(grey(1920, 1080), 1);
    runner_.advanceMs(500);
    EXPECT_TRUE(encoder_->frames().empty());  // the clock waits for the TV's first request
    processor->setIsDeliveringMediaData(true);
    runner_.runUntilIdle();
    runner_.advanceMs(1000);
    const auto frames = encoder_->frames();
    ASSERT_EQ(frames.size(), 31u);
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_NEAR(double(frames[i].captureTimeNs - frames[i - 1].captureTimeNs), kFrameNs, 1.0) << i;
    EXPECT_EQ(processor->startPlaybackTime(), frames[0].captureTimeNs);
}

TEST_F(SampleProcessorTest, AspectRatioIsWrittenWhenItChanges)
{
    auto processor = make({1728, 1080});
    int writes = 0;
    QObject::connect(settings_.get(), &orv::Settings::changed, [&](const QString& key) {
        if (key == QLatin1String("aspectRatio")) ++writes;
    });
    processor->updateCurrentVideoFrame(grey(1728, 1080), 1);
    processor->setIsDeliveringMediaData(true);
    runner_.runUntilIdle();
    runner_.advanceMs(300);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(settings_->stringValue(QStringLiteral("aspectRatio")), QStringLiteral("0.625"));
    processor->updateCurrentVideoFrame(grey(1920, 1080), 1);
    runner_.advanceMs(300);
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(settings_->stringValue(QStringLiteral("aspectRatio")), QStringLiteral("0.5625"));
    // Frames of another size than the stream are fitted in: the encoder always gets 1920 x 1080.
    for (const auto& f : encoder_->frames()) {
        EXPECT_EQ(f.width, 1920);
        EXPECT_EQ(f.height, 1080);
    }
}

TEST_F(SampleProcessorTest, DarkBordersAreAnalysedOnTimeAndCropped)
{
    auto processor = make({1728, 1080});
    // 16:10 with black bars above and below 16:9 grey content.
    auto frame = grey(1728, 1080);
    for (int y = 0; y < 1080; ++y)
        if (y < 54 || y >= 1026)
            std::memset(frame->planeData(0) + size_t(y) * frame->bytesPerRow(0), 0, 1728);
    processor->updateCurrentVideoFrame(frame, 1);
    processor->setIsDeliveringMediaData(true);
    runner_.runUntilIdle();
    EXPECT_EQ(analysis_.pendingCount(), 0u);  // never on the first tick
    clock_.advance(2100 * kMs);               // more than 2 s since the (never run) last analysis
    runner_.runUntilIdle();                   // a late tick: not on time, no analysis
    EXPECT_EQ(analysis_.pendingCount(), 0u);
    runner_.advanceMs(34);  // an on-time tick offers the frame
    EXPECT_EQ(analysis_.pendingCount(), 1u);
    analysis_.runUntilIdle();
    EXPECT_TRUE(processor->shouldCropFrameTo16x9());
    runner_.advanceMs(34);
    // Before: the bar is the first row. After: the cropped 1728 x 972 content fills the stream.
    const auto frames = encoder_->frames();
    EXPECT_EQ(frames.front().topLuma, 0);
    EXPECT_EQ(frames.back().width, 1920);
    EXPECT_EQ(frames.back().topLuma, 128);
}

TEST_F(SampleProcessorTest, WindowFramesAreFreshAndNeverCroppedOrRecordedAsRatio)
{
    windowNumber_ = 42;
    windowFrame_ = grey(1920, 1080, 200);
    auto processor = make();
    processor->setIsDeliveringMediaData(true);
    runner_.runUntilIdle();
    clock_.advance(700 * kMs);  // late: a window gets no copies
    runner_.runUntilIdle();
    EXPECT_EQ(encoder_->frames().size(), 2u);
    EXPECT_FALSE(settings_->contains(QStringLiteral("aspectRatio")));
    EXPECT_EQ(analysis_.pendingCount(), 0u);
    EXPECT_EQ(encoder_->frames().back().centreLuma, 200);
    // The derivation raised the margin for a window.
    EXPECT_DOUBLE_EQ(processor->videoSettings().playbackAccelerationMargin, 4.5);
}

TEST_F(SampleProcessorTest, SamsungTierChangeRecreatesTheEncoderAtTheNextFrame)
{
    links_->setCurrentDeviceAlias(QStringLiteral("SamsungTVNative"));
    links_->setCurrentDeviceCMAF(false);
    links_->setRoute(DirectPipelineLinks::Route::Muxer);
    links_->setCurrentDeviceHLS(true);  // frames reach the encoder without a TS encoder
    auto processor = make();
    EXPECT_EQ(processor->videoSettings().height, 1080u);  // tier 2 by default
    processor->updateCurrentVideoFrame(grey(1920, 1080), 1);
    processor->setIsDeliveringMediaData(true);
    runner_.runUntilIdle();
    const int before = encodersMade_;
    processor->setSamsungNativeQualityTier(3, false);
    runner_.advanceMs(45);  // one tick at 25 frames per second
    EXPECT_EQ(encodersMade_, before + 1);
    EXPECT_EQ(encoder_->settings_.width, 1280u);
    EXPECT_EQ(encoder_->settings_.height, 720u);
    EXPECT_EQ(encoder_->frames().back().width, 1280);
    // Another device type refuses tiers.
    links_->setCurrentDeviceAlias(QStringLiteral("SonyTV"));
    processor->setSamsungNativeQualityTier(1, true);
    EXPECT_EQ(processor->videoSettings().width, 1280u);
}

TEST_F(SampleProcessorTest, SoftwareFallbackTakesTheSoftwareBox)
{
    hardwareAvailable_ = false;
    auto processor = make({2560, 1600});
    ASSERT_TRUE(encoder_);
    EXPECT_FALSE(encoder_->isHWAccelerated());
    EXPECT_EQ(encoder_->settings_.width, 1920u);  // the raw size asked again for the software encoder
    EXPECT_EQ(encodersMade_, 2);
    EXPECT_DOUBLE_EQ(processor->videoSettings().playbackAccelerationMargin, 4.5);  // +3 s for software
}

TEST_F(SampleProcessorTest, ReleasedProcessorGetsNoTick)
{
    auto processor = make();
    processor->updateCurrentVideoFrame(grey(1920, 1080), 1);
    processor->setIsDeliveringMediaData(true);
    runner_.runUntilIdle();
    auto encoder = encoder_;
    const size_t delivered = encoder->frames().size();
    EXPECT_EQ(runner_.pendingCount(), 1u);
    const auto manager = processor->audioManager();  // its sound ends with the test (TearDown)
    processor->stopOperation();
    made_.clear();
    processor.reset();
    runner_.advanceMs(100);
    EXPECT_EQ(encoder->frames().size(), delivered);
    if (manager) manager->audioManagerSerialQueue().sync([] {});
}

// --- Playback acceleration and quality tiers

// The processors below are for a generic TV: 30 frames per second, base margin 1.5 s,
// windows of at most 4 s.

struct LagCase {
    const char* name;
    double margin;
    double previousLag;
    double lag;
    double windowSec;  // 0: no window
    double marginAfter;
};

class SampleProcessorLagTest : public SampleProcessorTest, public ::testing::WithParamInterface<LagCase> {};

TEST_P(SampleProcessorLagTest, OpensAWindowOnlyForALagWorthIt)
{
    const LagCase& c = GetParam();
    auto processor = make();
    processor->setIsDeliveringMediaData(true);
    // The previous lag is recorded under a margin too large for any window, then the margin set.
    processor->increaseAccelerationMarginBy(100.0);
    processor->acceleratePlaybackForDelay(uint64_t(c.previousLag * 1e9));
    ASSERT_EQ(processor->currentPlaybackAccelerationStartTime(), 0u);
    processor->increaseAccelerationMarginBy(c.margin - processor->currentPlaybackAccelerationMargin() / 1e9);
    ASSERT_NEAR(processor->currentPlaybackAccelerationMargin() / 1e9, c.margin, 1e-6);

    processor->acceleratePlaybackForDelay(uint64_t(c.lag * 1e9));
    const uint64_t start = processor->currentPlaybackAccelerationStartTime();
    if (c.windowSec == 0) {
        EXPECT_EQ(start, 0u);
    } else {
        EXPECT_EQ(start, uint64_t(orv::nowNs()));
        EXPECT_NEAR(double(processor->currentPlaybackAccelerationEndTime() - start) / 1e9, c.windowSec, 1e-6);
    }
    EXPECT_NEAR(processor->currentPlaybackAccelerationMargin() / 1e9, c.marginAfter, 1e-6);
    EXPECT_EQ(processor->lastPlaybackDelay(), uint64_t(c.lag * 1e9));
}

INSTANTIATE_TEST_SUITE_P(
    Margins, SampleProcessorLagTest,
    ::testing::Values(LagCase{"lagHalfASecondOverTheMargin", 2.5, 0, 3.0, 0.5, 2.75},
                      LagCase{"lagThatGrewLittleAndIsBarelyOver", 2.5, 3.2, 3.3, 0, 2.5},
                      LagCase{"lagMoreThanASecondOverTheMargin", 2.5, 3.4, 3.6, 1.1, 2.75},
                      LagCase{"longLagIsCutToTheLargestWindow", 2.5, 0, 20.0, 4.0, 2.75},
                      LagCase{"windowShorterThanAFrameIsNotOpened", 2.5, 0, 2.53, 0, 2.5},
                      LagCase{"lagUnderTheMargin", 2.5, 0, 2.0, 0, 2.5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SampleProcessorTest, AccelerationWindowDropsItsFramesAndTheNextFrameClosesIt)
{
    auto processor = make();
    processor->updateCurrentVideoFrame(grey(1920, 1080), 1);
    processor->setIsDeliveringMediaData(true);
    runner_.runUntilIdle();  // the first frame fixes the start
    const size_t before = encoder_->frames().size();
    const int64_t margin = processor->currentPlaybackAccelerationMargin();
    const uint64_t t = uint64_t(orv::nowNs());
    processor->acceleratePlaybackBy(0.5);
    processor->acceleratePlaybackBy(2.0);  // one window at a time
    EXPECT_EQ(processor->currentPlaybackAccelerationEndTime(), t + 500 * kMs);
    const uint64_t frameNs = uint64_t(kFrameNs);
    const uint64_t lastInside = t + 500 * kMs - frameNs - 1;
    EXPECT_FALSE(processor->isAcceleratingAtTime(t));  // not after the start
    EXPECT_TRUE(processor->isAcceleratingAtTime(t + 100 * kMs));
    EXPECT_TRUE(processor->isAcceleratingAtTime(lastInside));
    EXPECT_FALSE(processor->isAcceleratingAtTime(lastInside + 2));  // the window's last frame duration

    processor->deliverVideoFrame(grey(1920, 1080), t + 100 * kMs);
    EXPECT_EQ(encoder_->frames().size(), before);  // dropped inside
    EXPECT_EQ(processor->playbackAccelerationAccumulatedTime(), 0u);
    processor->deliverVideoFrame(grey(1920, 1080), lastInside + 2);
    ASSERT_EQ(encoder_->frames().size(), before + 1);
    EXPECT_EQ(processor->playbackAccelerationAccumulatedTime(), lastInside + 2 - t);
    EXPECT_EQ(processor->currentPlaybackAccelerationStartTime(), 0u);
    EXPECT_EQ(processor->lastPlaybackAccelerationEndTime(), lastInside + 2);
    EXPECT_EQ(processor->currentPlaybackAccelerationMargin(), margin);  // on demand: unchanged
}

TEST_F(SampleProcessorTest, PositionReportsMeasureTheLagFromTheStreamOrigin)
{
    auto processor = make();
    processor->updateStreamSettingsForTier(0, true);  // margin 1.5 s
    processor->updateCurrentVideoFrame(grey(1920, 1080), 1);
    processor->setIsDeliveringMediaData(true);
    processor->updateCurrentTrackPosition(0);  // no origin before the first frame
    EXPECT_EQ(processor->lastPlaybackDelay(), 0u);
    runner_.runUntilIdle();
    clock_.advance(5'000 * kMs);
    processor->updateCurrentTrackPosition(10.0);  // ahead of the sender: logged only
    EXPECT_EQ(processor->currentPlaybackAccelerationStartTime(), 0u);
    processor->updateCurrentTrackPosition(1.0);  // 4 s behind, margin 1.5 s: shown once
    EXPECT_EQ(processor->currentPlaybackAccelerationStartTime(), 0u);
    clock_.advance(1'000 * kMs);
    processor->updateCurrentTrackPosition(2.0);  // and again
    EXPECT_EQ(processor->lastPlaybackDelay(), 4'000 * uint64_t(kMs));
    EXPECT_EQ(
        processor->currentPlaybackAccelerationEndTime() - processor->currentPlaybackAccelerationStartTime(),
        2'500 * uint64_t(kMs));
    // A lag within a second of the last window's close is not even recorded.
    clock_.advance(2'600 * kMs);
    processor->deliverVideoFrame(grey(1920, 1080), uint64_t(orv::nowNs()));
    EXPECT_EQ(processor->currentPlaybackAccelerationStartTime(), 0u);
    clock_.advance(999 * kMs);
    processor->acceleratePlaybackForDelay(9'000 * kMs);
    EXPECT_EQ(processor->lastPlaybackDelay(), 4'000 * uint64_t(kMs));
}

// Position reports as renderers send them, one a second unless said otherwise (margin
// 1.5 s, windows of at most 4 s). Only a lag that lasts opens a window.
struct ReportStep {
    double afterSec;  // since the previous report
    double lagSec;    // the position reported is the stream time minus this
    int transportState = 1;
    bool positionZero = false;  // the renderer reports 0 instead
};

struct ReportCase {
    const char* name;
    std::vector<ReportStep> steps;
    double windowSec;  // the first window opened; 0: none
};

class SampleProcessorReportTest : public SampleProcessorTest,
                                  public ::testing::WithParamInterface<ReportCase> {};

TEST_P(SampleProcessorReportTest, OpensAWindowOnlyForALagThatLasts)
{
    const ReportCase& c = GetParam();
    auto processor = make();
    processor->updateStreamSettingsForTier(0, true);  // margin 1.5 s
    processor->updateCurrentVideoFrame(grey(1920, 1080), 1);
    processor->setIsDeliveringMediaData(true);
    runner_.runUntilIdle();
    const uint64_t origin = processor->startPlaybackTime();
    ASSERT_NE(origin, 0u);
    double window = 0;
    for (size_t i = 0; i < c.steps.size() && window == 0; ++i) {
        const ReportStep& step = c.steps[i];
        clock_.advance(int64_t(step.afterSec * 1e9));
        links_->setTransportState(step.transportState);
        const double streamTime = double(uint64_t(orv::nowNs()) - origin) / 1e9;
        processor->updateCurrentTrackPosition(step.positionZero ? 0.0 : streamTime - step.lagSec);
        if (const uint64_t start = processor->currentPlaybackAccelerationStartTime(); start != 0)
            window = double(processor->currentPlaybackAccelerationEndTime() - start) / 1e9;
    }
    EXPECT_NEAR(window, c.windowSec, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, SampleProcessorReportTest,
    ::testing::Values(
        // The TV is 4 s behind in two reports in a row: the smaller lag counts.
        ReportCase{"lastingLag", {{1, 0.5}, {1, 0.5}, {1, 4.0}, {1, 3.6}}, 2.1},
        // A busy renderer answers 8.7 s after its last report, with a position of then.
        ReportCase{"lateReportAfterAPause", {{1, 0.5}, {1, 0.5}, {1, 0.5}, {8.7, 8.95}, {1, 0.6}}, 0},
        // Late twice: the lag of a report that came late is not confirmed by another late one.
        ReportCase{"twoLateReports", {{1, 0.5}, {1, 0.5}, {8.7, 8.95}, {9.0, 8.95}, {1, 0.6}}, 0},
        // After a late report, a lag that lasts is still taken, once two timely reports show it.
        ReportCase{"lastingLagAfterALateReport", {{1, 0.5}, {1, 0.5}, {8.7, 4.0}, {1, 4.0}, {1, 4.0}}, 2.5},
        ReportCase{"singleOutlier", {{1, 0.5}, {1, 0.5}, {1, 6.0}, {1, 0.5}, {1, 0.5}}, 0},
        // Stopped: position 0 after the renderer had played 10 minutes; a second such report
        // (polled again) changes nothing.
        ReportCase{"stoppedRendererReportsZero",
                   {{1, 0.5}, {600, 0.5}, {1, 0.5}, {1, 0, 1, true}, {1, 0, 3, true}, {1, 0, 3, true}},
                   0},
        ReportCase{"rendererThatDoesNotPlay", {{9, 0.5}, {1, 0.5}, {1, 5.0, 2}, {1, 5.0, 3}}, 0},
        // A TV that starts late reports 0 before its position first moves: a real lag.
        ReportCase{"lateStartBeforeThePositionMoved", {{4, 0, 1, true}, {1, 0, 1, true}}, 2.5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SampleProcessorTest, CMAFSessionMakesItsMuxerWithTheDevicesFragmentDurations)
{
    hardwareAvailable_ = false;
    auto processor = make();
    processor->updateCurrentVideoFrame(grey(1920, 1080), 1);
    processor->setIsDeliveringMediaData(true);
    runner_.runUntilIdle();
    ASSERT_FALSE(muxers_.empty());
    EXPECT_TRUE(muxers_[0].delayed);  // the software encoder's stream is delayed
    EXPECT_EQ(muxers_[0].maxMs, 200);
    EXPECT_EQ(muxers_[0].minMs, 150);

    const struct {
        const char* alias;
        bool window;
        int32_t maxMs;
        int32_t minMs;
    } cases[] = {{"LGTVNative", false, 1000, 0}, {"LGTVNative", true, 2000, 0},
                 {"OONCMAFLG", false, 1000, 0},  {"SamsungTVNative", false, 2000, 0},
                 {"RUDSamsung", true, 2000, 0},  {"CAST", true, 200, 150}};
    for (const auto& c : cases) {
        const auto d = SampleProcessor::fragmentDurationsForDevice(QString::fromLatin1(c.alias), c.window);
        EXPECT_EQ(d.maxMs, c.maxMs) << c.alias << c.window;
        EXPECT_EQ(d.minMs, c.minMs) << c.alias << c.window;
    }
}

struct BufferCase {
    const char* name;
    double margin;
    double bufferedSec;
    int64_t closedAgoMs;  // -1: no window closed yet
    bool x264;
    bool windowOpen;
    int32_t engineState;
    std::optional<double> window;
};

class SenderBufferTest : public ::testing::TestWithParam<BufferCase> {};

TEST_P(SenderBufferTest, AcceleratesOnlyAMirroringHardwareSession)
{
    const BufferCase& c = GetParam();
    VideoSettings settings;
    settings.bufferDurationAccelerationMargin = c.margin;
    settings.maxPlaybackAccelerationSec = 4;
    const uint64_t now = 100'000 * kMs;
    const uint64_t closed = c.closedAgoMs < 0 ? 0 : now - uint64_t(c.closedAgoMs) * kMs;
    const auto window = SampleProcessor::senderBufferAccelerationSec(settings, c.bufferedSec, now, closed,
                                                                     c.x264, c.windowOpen, c.engineState);
    ASSERT_EQ(window.has_value(), c.window.has_value());
    if (window) {
        EXPECT_DOUBLE_EQ(*window, *c.window);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Trigger, SenderBufferTest,
    ::testing::Values(BufferCase{"threeSecondsBuffered", 0.5, 3.0, -1, false, false, 3, 2.9},
                      BufferCase{"cutToTheLargestWindow", 0.5, 10.0, 5000, false, false, 3, 4.0},
                      BufferCase{"onlyWhileMirroring", 0.5, 3.0, -1, false, false, 2, std::nullopt},
                      BufferCase{"notWithTheSoftwareEncoder", 0.5, 3.0, -1, true, false, 3, std::nullopt},
                      BufferCase{"notWhileAWindowIsOpen", 0.5, 3.0, -1, false, true, 3, std::nullopt},
                      BufferCase{"notWithinTwoSecondsOfAClose", 0.5, 3.0, 2000, false, false, 3,
                                 std::nullopt},
                      BufferCase{"afterTwoSecondsOfAClose", 0.5, 3.0, 2001, false, false, 3, 2.9},
                      BufferCase{"underTheMargin", 0.5, 0.5, -1, false, false, 3, std::nullopt},
                      BufferCase{"checkOff", 0, 3.0, -1, false, false, 3, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SampleProcessorTest, MarginChangesFollowTheBaseMarginAndTheFirstMinute)
{
    windowNumber_ = 5;  // a window source: base margin 1.5 + 3
    auto processor = make();
    // A generic TV starts at tier 2, whose margin is 10/3 s above the base.
    EXPECT_EQ(processor->currentAdaptiveSettingsTier(), 2u);
    EXPECT_NEAR(processor->currentPlaybackAccelerationMargin() / 1e9, 4.5 + 10.0 / 3, 1e-6);
    processor->increaseAccelerationMarginBy(-3.0);
    EXPECT_DOUBLE_EQ(processor->videoSettings().playbackAccelerationMargin, 1.5);
    EXPECT_NEAR(processor->currentPlaybackAccelerationMargin() / 1e9, 1.5 + 10.0 / 3, 1e-6);

    processor->updateAdaptiveSettingsTiers();
    processor->updateStreamSettingsForTier(0, true);
    EXPECT_DOUBLE_EQ(processor->currentPlaybackAccelerationMargin() / 1e9, 1.5);
    mirroringSeconds_ = 59;
    processor->updateStreamSettingsForTier(1, false);
    EXPECT_EQ(processor->currentAdaptiveSettingsTier(), 1u);
    EXPECT_NEAR(processor->currentPlaybackAccelerationMargin() / 1e9, 1.5 + 5.0 / 3, 1e-6);
    mirroringSeconds_ = 61;
    processor->updateStreamSettingsForTier(2, false);
    EXPECT_EQ(processor->currentAdaptiveSettingsTier(), 2u);
    EXPECT_NEAR(processor->currentPlaybackAccelerationMargin() / 1e9, 1.5 + 5.0 / 3, 1e-6);
    processor->updateStreamSettingsForTier(7, true);  // no such tier
    EXPECT_EQ(processor->currentAdaptiveSettingsTier(), 2u);
}

}  // namespace

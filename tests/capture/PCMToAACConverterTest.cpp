#include <gtest/gtest.h>

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "EncoderTestSupport.h"
#include "capture/AudioManager.h"
#include "capture/DirectPipelineLinks.h"
#include "capture/PCMDataBuffer.h"
#include "capture/PCMToAACConverter.h"
#include "platform/Clock.h"
#include "platform/SerialQueue.h"
#include "support/LogCapture.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr double kRate = 44'100;
constexpr uint64_t kChunkNs = 23'219'954;  // 1024 samples at 44,100 Hz, truncated

// Interleaved stereo 16-bit samples of a sine tone, from sample `first` on.
QByteArray tone(double frequency, int first, int frames)
{
    QByteArray pcm(frames * 4, '\0');
    auto* s = reinterpret_cast<int16_t*>(pcm.data());
    for (int i = 0; i < frames; ++i) {
        const auto v = int16_t(std::lround(12'000 * std::sin(2 * M_PI * frequency * (first + i) / kRate)));
        s[2 * i] = v;
        s[2 * i + 1] = v;
    }
    return pcm;
}

AudioSampleBuffer pcmSample(const QByteArray& pcm, uint64_t time)
{
    AudioSampleBuffer sample;
    sample.data = pcm;
    sample.presentationTimeNs = time;
    sample.description = AudioStreamDescription::pcm16(kRate, 2);
    return sample;
}

// Counts sign changes of the left channel between two sample positions.
int zeroCrossings(const QByteArray& pcm, int from, int to)
{
    const auto* s = reinterpret_cast<const int16_t*>(pcm.constData());
    int count = 0;
    for (int i = from + 1; i < to; ++i) count += (s[2 * (i - 1)] < 0) != (s[2 * i] < 0);
    return count;
}

TEST(PCMToAACConverterTest, PacketTimesComeFromTheChunksTheyEncode)
{
    PCMToAACConverter converter(kRate, 2);
    ASSERT_TRUE(converter.isValid());
    // AAC LC, 44,100 Hz, stereo (the encoder may append its SBR signalling extension).
    const auto config = converter.formatDescription()->audioSpecificConfig();
    ASSERT_GE(config.size(), 2u);
    EXPECT_EQ(config[0], 0x12);
    EXPECT_EQ(config[1], 0x10);
    std::vector<uint64_t> times;
    auto collect = [&](PCMToAACConverter::Packet&& p) {
        EXPECT_FALSE(p.data.empty());
        times.push_back(p.captureTimeNs);
    };
    // Chunk times need not follow the sample count: a gap between chunks 4 and 5.
    const uint64_t t0 = 50'000'000'000;
    auto chunkTime = [&](int k) { return t0 + uint64_t(k) * kChunkNs + (k >= 5 ? 1'000'000'000 : 0); };
    for (int k = 0; k < 10; ++k) {
        const QByteArray pcm = tone(440, k * 1024, 1024);
        ASSERT_EQ(converter.encodeChunk(reinterpret_cast<const uint8_t*>(pcm.constData()), 4096, chunkTime(k),
                                        collect),
                  0);
    }
    ASSERT_EQ(converter.flush(collect), 0);
    // The encoder's priming comes first, placed just before the first chunk; then one packet
    // per chunk at that chunk's time.
    ASSERT_GE(times.size(), 11u);
    EXPECT_EQ(times[0], t0 - kChunkNs);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(times[size_t(k) + 1], chunkTime(k)) << k;
    const uint8_t chunk[4096] = {};
    EXPECT_NE(converter.encodeChunk(chunk, 4096, t0, collect), 0);  // flushed: no more input
    PCMToAACConverter fresh(kRate, 2);
    EXPECT_NE(fresh.encodeChunk(chunk, 4095, t0, collect), 0);
}

class AudioManagerPCMTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        links = std::make_shared<DirectPipelineLinks>();
        links->setStartPlaybackTime(kStart);
        links->setAudioHandler([this](AudioDataChunk&& c) { collector.addAudio(std::move(c)); });
    }
    static constexpr uint64_t kStart = 20'000'000'000;
    std::shared_ptr<DirectPipelineLinks> links;
    encoder_test::Collector collector;

    // Each packet follows the one before by a chunk, within a sample period (where the line
    // was joined): no hole and no overlap anywhere.
    template <class Packets>
    static ::testing::AssertionResult packetAfterPacket(const Packets& out)
    {
        for (size_t i = 1; i < out.size(); ++i) {
            const double step = double(out[i].captureTimeNs - out[i - 1].captureTimeNs);
            if (std::abs(step - double(kChunkNs)) > 1e9 / kRate)
                return ::testing::AssertionFailure()
                       << "packet " << i << " of " << out.size() << " at "
                       << double(out[i].captureTimeNs - kStart) / 1e9 << " s follows the one before by "
                       << step / 1e6 << " ms";
        }
        return ::testing::AssertionSuccess();
    }
};

// One second of a 440 Hz tone through the direct PCM mode, decoded by ffmpeg, is a 440 Hz tone.
TEST_F(AudioManagerPCMTest, ToneSurvivesEncodingAndDecoding)
{
    auto manager = AudioManager::createWithSilentAudio(false, links);
    ASSERT_EQ(manager->mode(), AudioManager::AMMODE_PCM_DIRECT);
    // Pieces of 1000 frames: not whole chunks, so leftovers carry over between pieces.
    const int piece = 1000;
    const int total = int(kRate) + 8 * 1024;  // a second, plus what the encoder holds back
    for (int first = 0; first < total; first += piece) {
        const uint64_t time =
            kStart + PCMDataBuffer::durationNSecRepresentedByBytes(uint64_t(first) * 4, 2, kRate);
        manager->deliverAudioSample(pcmSample(tone(440, first, piece), time));
    }
    manager->audioManagerSerialQueue().sync([] {});
    const auto out = collector.audio();
    ASSERT_GE(out.size(), 44u);
    QByteArray adts;
    for (size_t i = 0; i < out.size(); ++i) {
        const auto& chunk = out[i];
        ASSERT_TRUE(chunk.data.startsWith(QByteArray::fromHex("FFF950"))) << i;
        const auto* h = reinterpret_cast<const uint8_t*>(chunk.data.constData());
        EXPECT_EQ(((h[3] & 0x03) << 11) | (h[4] << 3) | (h[5] >> 5), chunk.data.size()) << i;
        // The priming packet lies before the start and is dropped: times start at the first
        // PCM and advance by 1024 samples.
        const uint64_t expected = kStart + PCMDataBuffer::durationNSecRepresentedByBytes(i * 4096, 2, kRate);
        EXPECT_NEAR(double(chunk.captureTimeNs), double(expected), 2.0) << i;
        EXPECT_EQ(chunk.ptsNs, chunk.captureTimeNs - kStart);
        adts += chunk.data;
    }
    const QString path = encoder_test::writeTempFile(QStringLiteral("tone.aac"), adts);
    const QByteArray pcm = encoder_test::runTool(
        QStringLiteral("ffmpeg"),
        {"-v", "error", "-f", "aac", "-i", path, "-f", "s16le", "-ac", "2", "-ar", "44100", "-"});
    ASSERT_GE(pcm.size(), int(kRate) * 4);
    // Half a second from the middle of the stream, away from the start's fade-in.
    const int from = 4096, to = from + int(kRate) / 2;
    const double seconds = (to - from) / kRate;
    const double frequency = zeroCrossings(pcm, from, to) / 2.0 / seconds;  // two crossings per period
    EXPECT_NEAR(frequency, 440, 4);
    double energy = 0;
    const auto* s = reinterpret_cast<const int16_t*>(pcm.constData());
    for (int i = from; i < to; ++i) energy += double(s[2 * i]) * s[2 * i];
    EXPECT_NEAR(std::sqrt(energy / (to - from)), 12'000 / std::sqrt(2.0), 1'500);  // the tone's level
}

TEST_F(AudioManagerPCMTest, LeftoverBytesMoveTheNextChunkBackInTime)
{
    auto manager = AudioManager::createWithMode(AudioManager::AMMODE_PCM_DIRECT, links);
    const uint64_t t = kStart;
    const uint64_t t2 = kStart + 34'013'605;  // right behind the first piece, as the capture places it
    manager->deliverAudioSample(pcmSample(tone(440, 0, 1500), t));     // 6000 bytes: a chunk, 1904 left
    manager->deliverAudioSample(pcmSample(tone(440, 1500, 548), t2));  // 2192 bytes: exactly one more
    for (int k = 0; k < 4; ++k)
        manager->deliverAudioSample(
            pcmSample(tone(440, 2048 + 1024 * k, 1024), t2 + 50'000'000 * uint64_t(k + 1)));
    manager->audioManagerSerialQueue().sync([] {});
    const auto out = collector.audio();
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[0].captureTimeNs, t);
    EXPECT_EQ(out[1].captureTimeNs, t2 - 10'793'650);  // the duration of the 1904 leftover bytes
}

TEST_F(AudioManagerPCMTest, PCMOfAnotherLayoutIsRefused)
{
    auto manager = AudioManager::createWithMode(AudioManager::AMMODE_PCM_DIRECT, links);
    AudioSampleBuffer mono = pcmSample(QByteArray(40'960, '\x10'), kStart);
    mono.description = AudioStreamDescription::pcm16(kRate, 1);
    manager->deliverAudioSample(mono);
    AudioSampleBuffer otherRate = pcmSample(QByteArray(40'960, '\x10'), kStart);
    otherRate.description.sampleRate = 48'000;
    manager->deliverAudioSample(otherRate);
    // A buffer that ends inside a frame is refused rather than shifting every later sample.
    manager->deliverAudioSample(pcmSample(QByteArray(40'962, '\x10'), kStart));
    manager->audioManagerSerialQueue().sync([] {});
    EXPECT_TRUE(collector.audio().empty());
}

// While the capture is away the direct PCM mode carries the time line on with silence from
// where the captured sound ended; the sound captured again joins the line where the silence
// ended: what it holds of time already filled is dropped, a hole before it is filled, and it
// keeps its own times (the picture's timing), so the sound stays in sync. However long the
// capture was away, however late the silence starts or the sound comes back, the line has no
// hole and no sound out of its time.
struct RejoinCase {
    const char* name;
    int64_t silenceStartsAfterLossMs;  // the loss is noticed (and the silence starts) this long after it
    int64_t silenceMs;                 // the silence runs this long (its runs 300 ms apart)
    int64_t resumeAfterLastRunMs;      // the captured sound resumes this long after the silence's last run
};
void PrintTo(const RejoinCase& c, std::ostream* os)
{
    *os << c.name;
}

class GapSilenceTest : public AudioManagerPCMTest, public ::testing::WithParamInterface<RejoinCase> {
protected:
    // `buffers` of 10 ms of a tone, captured from `start` on (times as the capture places
    // them: each buffer right behind the one before).
    void capture(const std::shared_ptr<AudioManager>& manager, uint64_t start, int buffers)
    {
        for (int k = 0; k < buffers; ++k) {
            const uint64_t at =
                start + PCMDataBuffer::durationNSecRepresentedByBytes(uint64_t(k) * 441 * 4, 2, kRate);
            manager->deliverAudioSample(pcmSample(tone(440, k * 441, 441), at));
        }
        manager->audioManagerSerialQueue().sync([] {});
    }
};

TEST_P(GapSilenceTest, SilenceCarriesTheLineAndTheCapturedSoundRejoinsIt)
{
    const RejoinCase& c = GetParam();
    orv::FakeClock clock{int64_t(kStart)};
    orv::ScopedClock installed{clock};
    auto manager = AudioManager::createWithMode(AudioManager::AMMODE_PCM_DIRECT, links);
    capture(manager, kStart, 50);                           // half a second
    const size_t heldBack = 21 - collector.audio().size();  // 21 whole chunks went in
    const uint64_t lost = kStart + 500'000'000;
    clock.advance(int64_t(lost - kStart) + c.silenceStartsAfterLossMs * 1'000'000);
    manager->startPCMDirectSilentAudioGeneration();
    clock.advance(c.silenceMs * 1'000'000);
    manager->stopPCMDirectSilentAudioGeneration();
    const int64_t lastRunMs = c.silenceStartsAfterLossMs + c.silenceMs / 300 * 300;
    const uint64_t resumed = lost + uint64_t((lastRunMs + c.resumeAfterLastRunMs) * 1'000'000);
    if (const int64_t ahead = int64_t(resumed) - clock.monotonicNs(); ahead > 0) clock.advance(ahead);
    capture(manager, resumed, 100);  // a second more
    clock.advance(1'000'000'000);    // no silence once it has stopped
    manager->stopOperation();
    manager->audioManagerSerialQueue().sync([] {});

    const auto out = collector.audio();
    ASSERT_GT(out.size(), 100u);
    EXPECT_EQ(out[0].captureTimeNs, kStart);
    ASSERT_TRUE(packetAfterPacket(out));
    // The line ends where the resumed sound ends: it was not moved to where the silence ended.
    const uint64_t end = resumed + PCMDataBuffer::durationNSecRepresentedByBytes(100 * 441 * 4, 2, kRate);
    EXPECT_NEAR(double(out.size() + heldBack), double(end - kStart) / double(kChunkNs), 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GapSilenceTest,
    ::testing::Values(RejoinCase{"OverlappingTheSilence", 0, 1'850, -100},
                      RejoinCase{"AfterAHole", 0, 1'850, 150}, RejoinCase{"JustAfterTheLastRun", 0, 1'850, 1},
                      RejoinCase{"AfterALongOutage", 0, 60'050, 150},
                      // A server that hangs before it goes: its loss is noticed late.
                      RejoinCase{"SilenceStartingLongAfterTheLoss", 12'000, 1'850, 150},
                      // A capture that takes long to start again after the silence stopped.
                      RejoinCase{"SoundLongAfterTheLastRun", 0, 1'850, 12'000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioManagerPCMTest, GapSilenceBeforeAnyCapturedSoundStartsWithTheStream)
{
    orv::FakeClock clock{int64_t(kStart)};
    orv::ScopedClock installed{clock};
    auto manager = AudioManager::createWithMode(AudioManager::AMMODE_PCM_DIRECT, links);
    manager->startPCMDirectSilentAudioGeneration();
    clock.advance(1'000'000'000);
    manager->stopOperation();
    manager->audioManagerSerialQueue().sync([] {});
    const auto out = collector.audio();
    ASSERT_GE(out.size(), 30u);
    EXPECT_EQ(out[0].captureTimeNs, kStart);
    EXPECT_EQ(out.back().captureTimeNs - out[0].captureTimeNs, (out.size() - 1) * kChunkNs);
}

// The sound server stands still in the middle of a session (no state changes, the capture
// just delivers nothing), then goes on in one of the ways servers do. The line carries on with
// silence while the clock goes on, as far behind it as sound may still come late; the sound
// captured after the stall keeps its own time, what it holds of time already sent is dropped.
// The line never skips time and never runs back, and it ends where the last sound ends.
struct StallCase {
    const char* name;
    int64_t stallMs;
    // After the stall the capture hands over what the server kept of it (a burst, times right
    // behind the sound before the stall) for this long: a server that renders the time it stood
    // still (PulseAudio), or a capture that keeps its line for a moment before it meets the
    // clock again (PipeWire).
    int64_t keptMs;
    bool resumes;  // false: the server stopped the recording without a word
};
void PrintTo(const StallCase& c, std::ostream* os)
{
    *os << c.name;
}

class StalledCaptureTest : public AudioManagerPCMTest, public ::testing::WithParamInterface<StallCase> {
protected:
    static constexpr int kBufferFrames = 441;  // 10 ms
    static constexpr uint64_t kBufferNs = 10'000'000;
    // Captures `buffers` buffers of a tone at their times from `at` on, each handed over as the
    // clock passes its end.
    void play(uint64_t at, int buffers, bool clockRuns = true)
    {
        for (int k = 0; k < buffers; ++k) {
            manager->deliverAudioSample(
                pcmSample(tone(440, played, kBufferFrames), at + uint64_t(k) * kBufferNs));
            played += kBufferFrames;
            manager->audioManagerSerialQueue().sync([] {});
            if (clockRuns) clock.advance(int64_t(kBufferNs));
        }
    }
    // The line's end as delivered: the packets out, plus those the encoder holds back.
    uint64_t deliveredEnd(size_t heldBack) const
    {
        const auto out = collector.audio();
        return out.empty() ? 0 : out.back().captureTimeNs + (heldBack + 1) * kChunkNs;
    }
    orv::FakeClock clock{int64_t(kStart)};
    orv::ScopedClock installed{clock};
    std::shared_ptr<AudioManager> manager;
    int played = 0;
};

TEST_P(StalledCaptureTest, StallIsSilenceOfItsLengthAndTheSoundKeepsItsTime)
{
    const StallCase& c = GetParam();
    manager = AudioManager::createWithSilentAudio(false, links);
    manager->startAudioAtTime(kStart);
    clock.advance(int64_t(kBufferNs));
    play(kStart, 100);                                      // a second of the tone
    const size_t heldBack = 43 - collector.audio().size();  // 43 whole chunks went in
    const uint64_t stalled = kStart + 100 * kBufferNs;
    const uint64_t endBefore = deliveredEnd(heldBack);
    clock.advance(c.stallMs * 1'000'000);
    if (c.stallMs * 1'000'000 >= AudioManager::kCaptureStallNs + AudioManager::kCaptureWatchIntervalNs) {
        // The silence came while the server stood still, never nearer the clock than the margin.
        const int64_t lag = clock.monotonicNs() - int64_t(deliveredEnd(heldBack));
        EXPECT_GE(lag, AudioManager::kCaptureStallNs);
        EXPECT_LE(lag, AudioManager::kCaptureStallNs + AudioManager::kCaptureWatchIntervalNs +
                           2 * int64_t(kChunkNs));
    } else {
        EXPECT_EQ(deliveredEnd(heldBack), endBefore) << "sound that may still come is not silence yet";
    }
    uint64_t end = 0;
    if (c.resumes) {
        const int kept = int(c.keptMs / 10);
        play(stalled, kept, false);  // at once
        const uint64_t now = uint64_t(clock.monotonicNs());
        play(now - kBufferNs, 100);  // then at the clock again
        end = now - kBufferNs + 100 * kBufferNs;
    }
    if (!c.resumes) clock.advance(1'000'000'000);
    manager->stopOperation();
    manager->audioManagerSerialQueue().sync([] {});

    const auto out = collector.audio();
    ASSERT_GT(out.size(), 100u);
    EXPECT_EQ(out[0].captureTimeNs, kStart);
    ASSERT_TRUE(packetAfterPacket(out));
    if (c.resumes) {
        // The line ends where the sound after the stall ends: it kept its own time.
        EXPECT_NEAR(double(out.size() + heldBack), double(end - kStart) / double(kChunkNs), 1.0);
    } else {
        // Silence goes on to the stop, as far behind the clock as the margin.
        EXPECT_NEAR(double(deliveredEnd(heldBack)),
                    double(clock.monotonicNs() - AudioManager::kCaptureStallNs),
                    double(AudioManager::kCaptureWatchIntervalNs + 2 * kChunkNs));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StalledCaptureTest,
                         ::testing::Values(StallCase{"MeetsTheClockAgain", 4'000, 0, true},
                                           StallCase{"KeepsItsLineForAMomentFirst", 4'000, 250, true},
                                           StallCase{"HandsOverAllItKept", 4'000, 4'000, true},
                                           StallCase{"HandsOverMoreThanTheSilenceLeft", 700, 700, true},
                                           StallCase{"ShorterThanTheMargin", 400, 400, true},
                                           StallCase{"StopsWithoutAWord", 3'000, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Captured sound whose time is not right behind the line's end (a time line that jumped
// forward, a new capture) joins it: silence for the hole, what lies on sound already sent
// dropped. Sound right behind it keeps its own time.
struct JoinCase {
    const char* name;
    int64_t offsetUs;  // the second piece's time against the end of the first
};
void PrintTo(const JoinCase& c, std::ostream* os)
{
    *os << c.name;
}

class CapturedSoundJoinTest : public AudioManagerPCMTest, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(CapturedSoundJoinTest, LineRunsOnWithoutAHoleOrAnOverlap)
{
    const JoinCase& c = GetParam();
    auto manager = AudioManager::createWithMode(AudioManager::AMMODE_PCM_DIRECT, links);
    const int frames = 44'100;  // a second, then another
    manager->deliverAudioSample(pcmSample(tone(440, 0, frames), kStart));
    const uint64_t second = kStart +
                            PCMDataBuffer::durationNSecRepresentedByBytes(uint64_t(frames) * 4, 2, kRate) +
                            c.offsetUs * 1000;
    manager->deliverAudioSample(pcmSample(tone(440, frames, frames), second));
    manager->audioManagerSerialQueue().sync([] {});
    const size_t delivered = collector.audio().size();
    manager->stopOperation();
    manager->audioManagerSerialQueue().sync([] {});
    const auto out = collector.audio();
    ASSERT_EQ(out.size(), delivered);
    ASSERT_TRUE(packetAfterPacket(out));
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0].captureTimeNs, kStart);
    // The line reaches the end of the later piece (the encoder holds a few chunks back): the
    // piece after a hole kept its own time, one on sound already sent did not push it on.
    const uint64_t duration = PCMDataBuffer::durationNSecRepresentedByBytes(uint64_t(frames) * 4, 2, kRate);
    const uint64_t end = std::max(kStart + duration, second + duration);
    const double chunksIn = double((end - kStart) / kChunkNs);
    EXPECT_GE(double(out.size()), chunksIn - 8);
    EXPECT_LE(double(out.size()), chunksIn);
}

INSTANTIATE_TEST_SUITE_P(Table, CapturedSoundJoinTest,
                         ::testing::Values(JoinCase{"RightBehind", 0},
                                           JoinCase{"AHoleOfTwoSeconds", 2'000'000},
                                           JoinCase{"AHoleShorterThanAPacket", 6'000},
                                           JoinCase{"OnSoundAlreadySent", -300'000},
                                           JoinCase{"WhollyOnSoundAlreadySent", -1'200'000}),
                         [](const auto& info) { return std::string(info.param.name); });

// The buffered mode lays PCM on a time line that advances with the clock, with silence
// where nothing arrived, and encodes it in order.
TEST_F(AudioManagerPCMTest, BufferedModeDeliversAContinuousTimeLine)
{
    orv::FakeClock clock{int64_t(kStart)};
    orv::Clock::setCurrent(&clock);
    auto manager = AudioManager::createWithMode(AudioManager::AMMODE_PCM_BUFFERED, links);
    manager->startAudioAtTime(kStart);
    manager->audioManagerSerialQueue().sync([] {});
    const int stepFrames = 441;  // 10 ms
    for (int step = 0; step < 100; ++step) {
        if (step >= 50)  // half a second of silence, then the tone
            manager->deliverAudioSample(
                pcmSample(tone(440, step * stepFrames, stepFrames), uint64_t(clock.monotonicNs())));
        clock.advance(10'000'000);
    }
    manager->audioManagerSerialQueue().sync([] {});
    manager->audioManagerSerialQueue().sync([] {});
    manager->stopOperation();
    // The stop's own task holds the manager while it runs: once it is done, the manager (and
    // its queue) ends here, not on its own thread while the process exits.
    manager->audioManagerSerialQueue().sync([] {});
    orv::Clock::setCurrent(nullptr);
    const auto out = collector.audio();
    // About one packet per 23.2 ms of the elapsed second (less what the encoder holds back).
    ASSERT_GE(out.size(), 38u);
    ASSERT_LE(out.size(), 44u);
    EXPECT_EQ(out[0].captureTimeNs, kStart);
    for (size_t i = 1; i < out.size(); ++i)
        EXPECT_NEAR(double(out[i].captureTimeNs - out[i - 1].captureTimeNs), double(kChunkNs), 1.0) << i;
}

// FFmpeg's warnings and errors while it lives (an encoder closed with frames still inside
// warns); FFmpeg's own output afterwards.
class FFmpegWarnings {
public:
    FFmpegWarnings() { av_log_set_callback(&FFmpegWarnings::collect); }
    ~FFmpegWarnings() { av_log_set_callback(av_log_default_callback); }
    static std::string text()
    {
        std::lock_guard lock(mutex());
        return collected();
    }

private:
    static void collect(void*, int level, const char* format, va_list args)
    {
        if (level > AV_LOG_WARNING) return;
        std::string line(512, '\0');
        const int length = std::vsnprintf(line.data(), line.size(), format, args);
        line.resize(size_t(std::clamp(length, 0, int(line.size()) - 1)));
        std::lock_guard lock(mutex());
        collected() += line;
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::string& collected()
    {
        static std::string text;
        return text;
    }
};

struct ReleaseCase {
    const char* name;
    bool stopped;  // false: released without a stop
};
void PrintTo(const ReleaseCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReleasedManagerTest : public AudioManagerPCMTest, public ::testing::WithParamInterface<ReleaseCase> {};

// A session's objects are released right after its stop, while the manager's queue still has
// work before the stop's own. The stop's work runs all the same: the encoder's held-back tail
// is flushed and the time line's silence is logged.
TEST_P(ReleasedManagerTest, StopsWorkRunsHoweverSoonTheManagerIsReleased)
{
    testing_support::LogCapture log;
    ASSERT_TRUE(log.isOpen());
    FFmpegWarnings warnings;
    auto manager = AudioManager::createWithMode(AudioManager::AMMODE_PCM_DIRECT, links);
    const int frames = 44'100;  // a second, half a second of nothing, a second
    manager->deliverAudioSample(pcmSample(tone(440, 0, frames), kStart));
    manager->deliverAudioSample(pcmSample(tone(440, frames, frames), kStart + 1'500'000'000));
    manager->audioManagerSerialQueue().sync([] {});
    // The queue is held until the release is under way: what the stop queued still waits then.
    std::promise<void> releasing;
    manager->audioManagerSerialQueue().async([held = releasing.get_future().share()] { held.wait(); });
    if (GetParam().stopped) manager->stopOperation();
    std::weak_ptr<AudioManager> weak = manager;
    std::thread releaser([manager = std::move(manager)]() mutable { manager.reset(); });
    while (!weak.expired()) std::this_thread::yield();
    releasing.set_value();
    releaser.join();

    EXPECT_EQ(warnings.text().find("frames left in the queue"), std::string::npos) << warnings.text();
    const QString logged = QString::fromUtf8(log.text());
    const QRegularExpression stopLine(
        QStringLiteral("The sound's time line carried (\\d+) ms of silence where no sound was captured and "
                       "dropped 0 ms"));
    const auto line = stopLine.match(logged);
    ASSERT_TRUE(line.hasMatch()) << logged.toStdString();
    EXPECT_NEAR(line.captured(1).toInt(), 500, 1);
    EXPECT_GE(collector.audio().size(), 100u) << "the sound before the stop was delivered";
}

INSTANTIATE_TEST_SUITE_P(Table, ReleasedManagerTest,
                         ::testing::Values(ReleaseCase{"RightAfterTheStop", true},
                                           ReleaseCase{"WithoutAStop", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

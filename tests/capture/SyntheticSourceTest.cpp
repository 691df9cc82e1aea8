// The synthetic source end to end: its stream read by real tools (ffprobe, tsinfo, ffmpeg),
// every frame's counter decoded in order, the tone decoded at 440 Hz; and the live mode.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <condition_variable>
#include <cstdio>

#include "capture/MPEG2TSDataProvider.h"
#include "capture/SyntheticSource.h"
#include "capture/SyntheticSourceWriter.h"
#include "platform/Clock.h"
#include "support/ChildProcess.h"
#include "support/FakeTaskRunner.h"
#include "support/RunLoop.h"

namespace {

struct ToolOutput {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ToolOutput runTool(const QString& program, const QStringList& arguments)
{
    const auto run = testing_support::ChildProcess::run(program, arguments, {}, 60'000);
    ToolOutput result;
    if (!run.finished) return result;
    result.exitCode = run.exitCode;
    result.out = run.out;
    result.err = run.err;
    return result;
}

class SyntheticStream : public ::testing::Test {
protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 180;
    static constexpr double kSeconds = 3;

    void SetUp() override
    {
        path_ = testing_support::makeTempDir() + QStringLiteral("/synth.ts");
        std::FILE* file = std::fopen(path_.toLocal8Bit().constData(), "wb");
        ASSERT_NE(file, nullptr);
        SyntheticSource::Options options;
        options.width = kWidth;
        options.height = kHeight;
        const auto result = SyntheticSourceWriter::writeStream(options, kSeconds, file, false);
        std::fclose(file);
        ASSERT_TRUE(result.ok);
        ASSERT_GT(result.bytes, 0u);
    }
    QString path_;
};

TEST_F(SyntheticStream, FfprobeSeesOneProgramWithTheTablesOfTheStream)
{
    const ToolOutput probe = runTool(
        QStringLiteral("ffprobe"), {"-v", "error", "-show_programs", "-show_streams", "-of", "json", path_});
    ASSERT_EQ(probe.exitCode, 0) << probe.err.constData();
    EXPECT_TRUE(probe.err.isEmpty()) << probe.err.constData();
    const QJsonObject root = QJsonDocument::fromJson(probe.out).object();
    const QJsonArray programs = root.value("programs").toArray();
    ASSERT_EQ(programs.size(), 1);
    const QJsonObject program = programs.at(0).toObject();
    EXPECT_EQ(program.value("program_id").toInt(), 1);
    EXPECT_EQ(program.value("pmt_pid").toInt(), 0x1000);
    EXPECT_EQ(program.value("pcr_pid").toInt(), 0x100);
    EXPECT_EQ(program.value("tags").toObject().value("service_name").toString(), "Service01");
    EXPECT_EQ(program.value("tags").toObject().value("service_provider").toString(), "Orvantide");

    const QJsonArray streams = root.value("streams").toArray();
    ASSERT_EQ(streams.size(), 2);
    const QJsonObject video = streams.at(0).toObject();
    const QJsonObject audio = streams.at(1).toObject();
    EXPECT_EQ(video.value("id").toString(), "0x100");
    EXPECT_EQ(video.value("codec_name").toString(), "h264");
    EXPECT_EQ(video.value("width").toInt(), kWidth);
    EXPECT_EQ(video.value("height").toInt(), kHeight);
    EXPECT_EQ(audio.value("id").toString(), "0x101");
    EXPECT_EQ(audio.value("codec_name").toString(), "aac");
    EXPECT_EQ(audio.value("sample_rate").toString(), "44100");
    EXPECT_EQ(audio.value("channels").toInt(), 2);
}

TEST_F(SyntheticStream, TsinfoReadsTheProgramAndFfmpegDecodesWithoutAnError)
{
    const ToolOutput info = runTool(QStringLiteral("tsinfo"), {path_});
    ASSERT_EQ(info.exitCode, 0) << info.err.constData();
    const QString text = QString::fromLatin1(info.out);
    EXPECT_TRUE(text.contains("Program 1 -> PID 1000")) << qPrintable(text);
    EXPECT_TRUE(text.contains("PCR PID 0100")) << qPrintable(text);
    EXPECT_TRUE(text.contains(QRegularExpression("PID 0100 .*Stream type 1b"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QRegularExpression("PID 0101 .*Stream type 0f"))) << qPrintable(text);

    const ToolOutput decode =
        runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path_, "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_TRUE(decode.out.isEmpty() && decode.err.isEmpty()) << decode.err.constData();
}

TEST_F(SyntheticStream, EveryFrameCarriesItsCounterInOrder)
{
    const ToolOutput frames =
        runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path_, "-map", "0:v", "-fps_mode",
                                           "passthrough", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    ASSERT_EQ(frames.exitCode, 0) << frames.err.constData();
    const qsizetype frameSize = kWidth * kHeight;
    const qsizetype count = frames.out.size() / frameSize;
    ASSERT_GE(count, qsizetype(kSeconds * 30));
    for (qsizetype i = 0; i < count; ++i) {
        const auto* luma = reinterpret_cast<const uint8_t*>(frames.out.constData() + i * frameSize);
        const std::optional<uint32_t> counter = SyntheticSource::readCounter(luma, kWidth, kWidth, kHeight);
        ASSERT_TRUE(counter.has_value()) << "frame " << i;
        ASSERT_EQ(*counter, uint32_t(i)) << "a frame was lost or repeated";
    }
}

TEST_F(SyntheticStream, TheSoundDecodesToA440HzTone)
{
    const ToolOutput sound =
        runTool(QStringLiteral("ffmpeg"),
                {"-v", "error", "-i", path_, "-map", "0:a", "-f", "s16le", "-ac", "1", "-ar", "44100", "-"});
    ASSERT_EQ(sound.exitCode, 0) << sound.err.constData();
    const auto* samples = reinterpret_cast<const int16_t*>(sound.out.constData());
    const qsizetype count = sound.out.size() / 2;
    ASSERT_GE(count, qsizetype(44'100 * (kSeconds - 0.2)));
    // Two seconds from half a second in: past the encoder's start, before the end.
    int crossings = 0;
    int16_t peak = 0;
    for (qsizetype i = 22'050 + 1; i < 22'050 + 2 * 44'100; ++i) {
        if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
        peak = std::max<int16_t>(peak, samples[i]);
    }
    EXPECT_NEAR(crossings / 2.0 / 2.0, 440.0, 1.0);
    EXPECT_GT(peak, 6'000) << "about a quarter of full scale";
}

// Live production on a fake runner: frames follow the clock's frame grid, nothing runs
// between grid points or after the stop, and the provider gets a stream that starts with
// its tables.
TEST(SyntheticSource, LiveProductionFollowsTheFrameGridFeedsTheProviderAndStopsCleanly)
{
    // Before the provider: its reads may still answer while it stops.
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::optional<QByteArray>> answers;
    orv::FakeClock clock;
    orv::ScopedClock installed(clock);
    orv::FakeTaskRunner runner(clock);
    auto provider = std::make_shared<MPEG2TSDataProvider>(true, [] { return QString(); });
    SyntheticSource::Options options;
    auto source = SyntheticSource::create(options, provider, runner);
    ASSERT_TRUE(source);
    const int64_t frameNs = 1'000'000'000 / int64_t(options.framesPerSecond);

    const int64_t t0 = clock.monotonicNs();
    source->start();
    EXPECT_EQ(source->frameCount(), 0u) << "never inside start()";
    runner.runUntilIdle();
    EXPECT_EQ(source->frameCount(), 1u) << "the first frame at once";
    EXPECT_EQ(source->startTime(), uint64_t(t0));
    runner.advance(frameNs - 1);
    EXPECT_EQ(source->frameCount(), 1u) << "not before its grid point";
    runner.advance(1);
    EXPECT_EQ(source->frameCount(), 2u);
    runner.advance(28 * frameNs);
    EXPECT_EQ(source->frameCount(), 30u) << "one frame per grid point";

    // A tick that comes late (the machine was busy) skips the grid points it missed instead
    // of catching up in a burst: frame 30 at its own point, then on to the point before now.
    const int64_t late = 5 * frameNs + frameNs / 2;
    clock.advance(late);  // time passes without the runner
    runner.runUntilIdle();
    EXPECT_EQ(source->frameCount(), 32u);
    const int64_t toNextPoint = 6 * frameNs - late;
    runner.advance(toNextPoint - 1);
    EXPECT_EQ(source->frameCount(), 32u);
    runner.advance(1);
    EXPECT_EQ(source->frameCount(), 33u);

    // The encoders and the provider hand data on through threads of their own, and a read
    // waits for enough of it: the source goes on producing, a frame at a time, until the
    // provider has answered (at most a minute of stream).
    constexpr int kMaxFramesPerAnswer = 60 * 30;
    constexpr auto kAnswerPoll = std::chrono::milliseconds(5);
    for (size_t i = 0; i < 2; ++i) {
        provider->tsDataOfMaxLength(376'000, [&](std::optional<QByteArray> data) {
            std::lock_guard lock(mutex);
            answers.push_back(std::move(data));
            cv.notify_all();
        });
        const auto answered = [&] {
            std::unique_lock lock(mutex);
            return cv.wait_for(lock, kAnswerPoll, [&] { return answers.size() > i; });
        };
        for (int frame = 0; frame < kMaxFramesPerAnswer && !answered(); ++frame) runner.advance(frameNs);
        std::lock_guard lock(mutex);
        ASSERT_EQ(answers.size(), i + 1);
    }
    ASSERT_TRUE(answers[0] && answers[1]);
    EXPECT_EQ(uint8_t(answers[0]->at(1)) & 0x1F, 0x00);
    EXPECT_EQ(uint8_t(answers[0]->at(2)), 0x11) << "the stream starts with the SDT";

    source->stop();
    const uint64_t frames = source->frameCount();
    runner.advance(10 * frameNs);
    EXPECT_EQ(source->frameCount(), frames);
    EXPECT_EQ(runner.pendingCount(), 0u) << "the last tick ended the chain";
    provider->stopOperation();
}

TEST(SyntheticSource, RefusesSizesAndRatesThePipelineCannotTake)
{
    auto provider = std::make_shared<MPEG2TSDataProvider>(true, [] { return QString(); });
    const struct {
        int width, height;
        uint32_t fps;
    } bad[] = {{321, 180, 30}, {320, 181, 30},   {64, 180, 30},  {320, 40, 30},
               {320, 180, 0},  {320, 180, 1000}, {9000, 180, 30}};
    for (const auto& c : bad) {
        SyntheticSource::Options options;
        options.width = c.width;
        options.height = c.height;
        options.framesPerSecond = c.fps;
        EXPECT_EQ(SyntheticSource::create(options, provider), nullptr)
            << c.width << "x" << c.height << "@" << c.fps;
    }
    provider->stopOperation();
    EXPECT_EQ(SyntheticSource::create(SyntheticSource::Options{}, provider), nullptr) << "no encoder to feed";
}

}  // namespace

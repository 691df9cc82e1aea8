// Whole mirroring sessions on a real desktop: the session engine starts on a private X server
// and a private sound server, captures the display and the virtual audio device's monitor,
// and its stream-data hooks hand out a transport stream (or CMAF fragments) that ffprobe reads
// as H.264 with AAC carrying the tone played into the device meanwhile. A transport-stream
// read that comes before the activity watch runs starts no frame delivery; a CMAF read does.
// The device and the device-and-media API are fakes: the device "plays" what it is asked to.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "DesktopPeers.h"
#include "EncoderTestSupport.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "capture/AudioDriverManager.h"
#include "capture/CaptureEngine.h"
#include "capture/DeviceManager.h"
#include "capture/DevicesAndMedia.h"
#include "capture/MPEG2TSDataProvider.h"
#include "capture/MirroringEngine.h"
#include "capture/PulseAudioConnection.h"
#include "capture/SampleProcessor.h"
#include "platform/MainThread.h"
#include "platform/Settings.h"
#include "support/ChildProcess.h"
#include "support/RunLoop.h"
#include "support/TimeScale.h"

namespace {

using capture_test::PulseServer;
using capture_test::XvfbServer;
using testing_support::ChildProcess;

class OneDevice : public DeviceManager {
public:
    explicit OneDevice(bool cmaf) : cmaf_(cmaf)
    {
        device_->setFriendlyName(QStringLiteral("Desk"));
        device_->setAlias(QStringLiteral("GenericTV"));
    }
    QString currentDeviceAlias() const override { return device_->alias().value_or(QString()); }
    bool isCurrentDeviceCMAF() const override { return cmaf_; }
    bool isCurrentDeviceHLS() const override { return false; }
    std::shared_ptr<ORNXRendererDevice> currentDevice() const override { return device_; }

private:
    const bool cmaf_;
    std::shared_ptr<ORNXRendererDevice> device_ = std::make_shared<ORNXRendererDevice>();
};

// A device that starts playing what it is asked to play, and stops, reporting each on the
// main thread as the API does after the device answered.
class PlayingApi : public DevicesAndMedia::Api, public std::enable_shared_from_this<PlayingApi> {
public:
    int32_t transportState() const override { return state_.load(); }
    double trackPosition() const override { return 0; }
    double duration() const override { return 0; }
    int32_t qualityTier() const override { return 4; }
    void playMedia(const QUrl& url, const std::shared_ptr<ORNXRendererDevice>&, bool) override
    {
        played_.store(!url.isEmpty());
        report(1);
    }
    void stopMediaOnDevice(const std::shared_ptr<ORNXRendererDevice>&) override { report(3); }
    Token addObserver(Observer observer) override
    {
        std::lock_guard lock(mutex_);
        observers_[next_] = std::move(observer);
        return next_++;
    }
    void removeObserver(Token token) override
    {
        std::lock_guard lock(mutex_);
        observers_.erase(token);
    }
    bool played() const { return played_.load(); }

private:
    void report(int32_t state)
    {
        orv::MainThread::post([weak = weak_from_this(), state] {
            auto self = weak.lock();
            if (!self) return;
            self->state_.store(state);
            std::vector<Observer> called;
            {
                std::lock_guard lock(self->mutex_);
                for (auto& [token, observer] : self->observers_) called.push_back(observer);
            }
            for (auto& observer : called) observer(QStringLiteral("transportState"));
        });
    }

    std::atomic<int32_t> state_{0};
    std::atomic<bool> played_{false};
    std::mutex mutex_;
    std::map<Token, Observer> observers_;
    Token next_ = 1;
};

// What a stream's sound measures: its loudest sample in dB (none without sound).
std::optional<double> maxVolumeDb(const QString& file)
{
    const auto r =
        ChildProcess::run(QStringLiteral("ffmpeg"),
                          {QStringLiteral("-v"), QStringLiteral("info"), QStringLiteral("-i"), file,
                           QStringLiteral("-vn"), QStringLiteral("-af"), QStringLiteral("volumedetect"),
                           QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    const auto m =
        QRegularExpression(QStringLiteral("max_volume: (-?[0-9.]+) dB")).match(QString::fromUtf8(r.err));
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1).toDouble();
}

QStringList streamCodecs(const QString& file)
{
    const auto r = ChildProcess::run(
        QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
         QStringLiteral("stream=codec_name"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), file});
    return QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

struct Road {
    const char* name;
    bool cmaf;
};
void PrintTo(const Road& r, std::ostream* os)
{
    *os << r.name;
}

class MirroringEngineX11Test : public ::testing::TestWithParam<Road> {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "pulseaudio", "paplay", "sox", "ffprobe", "ffmpeg"})
            if (ChildProcess::run(QStringLiteral("which"), {QLatin1String(tool)}).exitCode != 0)
                GTEST_SKIP() << tool << " is not installed";
        folder_ = testing_support::makeTempDir(true);  // the settings live in a home of the test's own
        QString error;
        x_ = XvfbServer::start(640, 360, false, &error);
        if (!x_) GTEST_SKIP() << "no X server for the test: " << error.toStdString();
        qputenv("DISPLAY", x_->display().toUtf8());
        pulse_ = PulseServer::start(&error);
        if (!pulse_) GTEST_SKIP() << "no sound server for the test: " << error.toStdString();
        orv::Settings::standard().setValue(QStringLiteral("enableAudio"), true);
        DeviceManager::install(std::make_shared<OneDevice>(GetParam().cmaf));
        DevicesAndMedia::install(api_);
        engine_ = MirroringEngine::sharedInstance();
        engine_->setCapturedDisplayID(0);
        engine_->setCapturedWindowNumber(-1);
    }
    void TearDown() override
    {
        if (engine_) {
            if (engine_->currentState() != MirroringEngine::MirroringEngineStateIdle) {
                engine_->stopMirroring();
                testing_support::runUntil(
                    [&] { return engine_->currentState() == MirroringEngine::MirroringEngineStateIdle; },
                    10000);
            }
            engine_->stopStreamGeneration();
            testing_support::runMainThreadUntilIdle();
        }
        tone_.reset();
        DeviceManager::install(nullptr);
        DevicesAndMedia::install(nullptr);
    }

    // A tone into the virtual device, playing once the sound server has its stream.
    void playTone()
    {
        const QString wav = QDir(folder_).filePath(QStringLiteral("tone.wav"));
        ASSERT_EQ(ChildProcess::run(QStringLiteral("sox"),
                                    {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                     QStringLiteral("-c"), QStringLiteral("2"), wav, QStringLiteral("synth"),
                                     QStringLiteral("60"), QStringLiteral("sine"), QStringLiteral("440"),
                                     QStringLiteral("vol"), QStringLiteral("0.25")})
                      .exitCode,
                  0);
        tone_ = std::make_unique<ChildProcess>();
        ASSERT_TRUE(
            tone_->start(QStringLiteral("paplay"),
                         {QStringLiteral("--device=") + QLatin1String(AudioDriverManager::kSinkName), wav}));
        ASSERT_TRUE(testing_support::runUntil(
            [&] {
                return !pulse_
                            ->pactl({QStringLiteral("list"), QStringLiteral("short"),
                                     QStringLiteral("sink-inputs")})
                            .trimmed()
                            .isEmpty();
            },
            10000));
    }

    // Reads the transport stream through the engine's hook until `bytes` arrived.
    QByteArray readTS(qsizetype bytes)
    {
        QByteArray stream;
        while (stream.size() < bytes) {
            auto answer = std::make_shared<std::optional<QByteArray>>();
            auto done = std::make_shared<std::atomic<bool>>(false);
            engine_->readDataOfLength(188 * 100, [answer, done](const QByteArray& data, bool) {
                *answer = data;
                done->store(true);
            });
            if (!testing_support::runUntil([&] { return done->load(); }, 10000)) break;
            stream += **answer;
        }
        return stream;
    }

    // Reads CMAF fragments through the engine's hook until `bytes` arrived; joined.
    QByteArray readCMAF(qsizetype bytes)
    {
        QByteArray stream;
        auto last = std::make_shared<std::atomic<int64_t>>(OrvantideDelegate::kFirstCMAFRead);
        while (stream.size() < bytes) {
            auto answer = std::make_shared<QByteArray>();
            auto done = std::make_shared<std::atomic<bool>>(false);
            engine_->readCMAFFragmentsOfMaxLength(
                1 << 20, last->load(),
                [answer, done, last](const QByteArray& data, int64_t, int64_t, int64_t sequence, int64_t) {
                    *answer = data;
                    last->store(sequence);
                    done->store(true);
                });
            if (!testing_support::runUntil([&] { return done->load(); }, 10000) || answer->isEmpty()) break;
            stream += *answer;
        }
        return stream;
    }

    // The loudest sound of a transport stream in dB (none without sound).
    std::optional<double> streamLevel(const QByteArray& stream)
    {
        const QString file = QDir(folder_).filePath(QStringLiteral("level.ts"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(stream) != stream.size()) return std::nullopt;
        out.close();
        return maxVolumeDb(file);
    }

    QString folder_;
    std::unique_ptr<XvfbServer> x_;
    std::unique_ptr<PulseServer> pulse_;
    std::unique_ptr<ChildProcess> tone_;
    std::shared_ptr<PlayingApi> api_ = std::make_shared<PlayingApi>();
    std::shared_ptr<MirroringEngine> engine_;
};

TEST_P(MirroringEngineX11Test, StreamsTheDisplayWithTheDevicesSound)
{
    engine_->startMirroring();
    ASSERT_EQ(engine_->currentState(), MirroringEngine::MirroringEngineStateStarting);
    // The session's objects come once the sound server has answered the start's questions.
    ASSERT_TRUE(testing_support::runUntil(
        [&] { return engine_->captureEngine() && engine_->captureEngine()->isCapturing(); }));
    const auto processor = engine_->sampleProcessor();
    ASSERT_TRUE(processor);
    EXPECT_EQ(bool(engine_->tsDataProvider()), !GetParam().cmaf);

    // The watch comes up just after the start: a transport-stream read before it leaves the
    // frame clock off (its answer, the stream's first bytes, comes once frames flow).
    auto early = std::make_shared<QByteArray>();
    auto earlyDone = std::make_shared<std::atomic<bool>>(false);
    if (!GetParam().cmaf) {
        engine_->readDataOfLength(188 * 100, [early, earlyDone](const QByteArray& data, bool) {
            *early = data;
            earlyDone->store(true);
        });
        EXPECT_FALSE(processor->isDeliveringMediaData());
    }
    ASSERT_TRUE(testing_support::runUntil([&] {
        return engine_->currentState() == MirroringEngine::MirroringEngineStateMirroring &&
               engine_->hasActivityCheckTimer();
    }));
    EXPECT_TRUE(api_->played());
    EXPECT_EQ(pulse_->defaultSink(), QLatin1String(AudioDriverManager::kSinkName));
    playTone();

    const QString file =
        QDir(folder_).filePath(GetParam().cmaf ? QStringLiteral("stream.mp4") : QStringLiteral("stream.ts"));
    QByteArray stream = GetParam().cmaf ? readCMAF(400'000) : readTS(400'000);
    if (!GetParam().cmaf) {
        ASSERT_TRUE(earlyDone->load());
        stream.prepend(*early);
    }
    EXPECT_TRUE(processor->isDeliveringMediaData());
    ASSERT_GE(stream.size(), 400'000);
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(stream);
    out.close();

    const QStringList codecs = streamCodecs(file);
    EXPECT_TRUE(codecs.contains(QStringLiteral("h264"))) << codecs.join(u',').toStdString();
    EXPECT_TRUE(codecs.contains(QStringLiteral("aac"))) << codecs.join(u',').toStdString();
    const auto errors = encoder_test::decodeWithFfmpeg(file);
    EXPECT_TRUE(errors.err.isEmpty()) << errors.err.toStdString();
    const auto level = maxVolumeDb(file);
    ASSERT_TRUE(level) << "no sound in the stream";
    EXPECT_GT(*level, -30.0) << "the tone is not in the stream's sound";

    // The device's Stopped report ends the session and gives the output back.
    engine_->stopMirroring();
    ASSERT_TRUE(testing_support::runUntil(
        [&] { return engine_->currentState() == MirroringEngine::MirroringEngineStateIdle; }, 10000));
    EXPECT_FALSE(engine_->sampleProcessor());
    // The output goes back on the sound's own queue, since the stop waits for no sound server.
    EXPECT_TRUE(testing_support::runUntil(
        [&] { return pulse_->defaultSink() == QStringLiteral("user_speakers"); }, 10000))
        << pulse_->defaultSink().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Roads, MirroringEngineX11Test,
                         ::testing::Values(Road{"TransportStream", false}, Road{"CMAF", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Sessions that start while the sound server stands still (stopped, as a stalled machine or a
// debugger leaves it) longer than a call's time limit.
using MirroringEngineX11StoppedServerTest = MirroringEngineX11Test;

// The control thread never waits for the server: the session plays at once, its sound silence;
// once the server goes on, the virtual device is loaded (once), the output switched to it and
// the sound captured into the stream; the stop gives the user's output back.
//
// A turn of the control thread that waited for the server stood still until the call's time
// limit or the server's return. The start's own work (the encoder's set-up) takes a few hundred
// milliseconds, and over a second in a sanitizer build on a loaded machine: the longest
// stand-still may take a second scaled for the build, but never as long as a wait for the
// server. The start's own work comes once its question to the server has run out of time, so the
// server stays stopped until a call made at the end of that work has stood still beyond the bound.
TEST_P(MirroringEngineX11StoppedServerTest, TheStartWaitsForNoServerAndGetsItsSoundOnceItAnswers)
{
    constexpr int kTimeLimitMs = PulseAudioConnection::kDefaultTimeoutMs;
    constexpr int kFrozenMs = kTimeLimitMs * 5 / 6;  // no wait for the server stays under it
    constexpr int kStallGoalMs = 1000;
    const int boundMs = std::min(testing_support::scaledMs(kStallGoalMs), kFrozenMs);
    const int stoppedMs = kTimeLimitMs + 2 * boundMs + 500;
    const pid_t server = pulse_->pid();
    ::kill(server, SIGSTOP);
    std::atomic<bool> resumed{false};
    std::thread resume([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(stoppedMs));
        ::kill(server, SIGCONT);
        resumed.store(true);
    });
    testing_support::StillWatch still;
    engine_->startMirroring();
    const bool playing = testing_support::runUntil(
        [&] {
            return engine_->currentState() == MirroringEngine::MirroringEngineStateMirroring &&
                   engine_->hasActivityCheckTimer();
        },
        20000);
    const bool switched = testing_support::runUntil(
        [&] {
            return resumed.load() && pulse_->defaultSink() == QLatin1String(AudioDriverManager::kSinkName);
        },
        20000);
    const qint64 longestMs = still.longestMs();
    resume.join();
    ASSERT_TRUE(playing) << "the session did not start";
    ASSERT_TRUE(switched) << "the output is not on the virtual device once the server answers: "
                          << pulse_->defaultSink().toStdString();
    std::fprintf(stderr, "the control thread stood still for %lld ms at most (bound %d ms)\n",
                 static_cast<long long>(longestMs), boundMs);
    EXPECT_LT(longestMs, boundMs) << "the control thread stood still for " << longestMs
                                  << " ms: a wait for the sound server?";
    EXPECT_EQ(pulse_->pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")})
                  .count(AudioDriverManager::kSinkName),
              1);

    playTone();
    const auto level = streamLevel(readTS(400'000));
    ASSERT_TRUE(level) << "no sound in the stream";
    EXPECT_GT(*level, -30.0) << "the tone is not in the stream's sound";

    engine_->stopMirroring();
    ASSERT_TRUE(testing_support::runUntil(
        [&] { return engine_->currentState() == MirroringEngine::MirroringEngineStateIdle; }, 10000));
    EXPECT_TRUE(testing_support::runUntil(
        [&] { return pulse_->defaultSink() == QStringLiteral("user_speakers"); }, 10000))
        << pulse_->defaultSink().toStdString();
}

// A stop while the start waits for the server: the engine is idle at once and nothing was
// played; once the server answers, nothing of that session starts: the output stays the
// user's and nothing records.
TEST_P(MirroringEngineX11StoppedServerTest, AStopWhileTheStartWaitsForTheServerLeavesNothingStarted)
{
    const pid_t server = pulse_->pid();
    ::kill(server, SIGSTOP);
    struct ResumeAtEnd {
        pid_t pid;
        ~ResumeAtEnd() { ::kill(pid, SIGCONT); }
    } resume{server};
    engine_->startMirroring();
    testing_support::runFor(500);
    engine_->stopMirroring();
    EXPECT_EQ(engine_->currentState(), MirroringEngine::MirroringEngineStateIdle);
    ::kill(server, SIGCONT);
    // The start's question is answered now (or has run out of time): nothing follows it.
    testing_support::runFor(4000);
    EXPECT_EQ(engine_->currentState(), MirroringEngine::MirroringEngineStateIdle);
    EXPECT_FALSE(api_->played());
    EXPECT_FALSE(engine_->sampleProcessor());
    EXPECT_EQ(pulse_->defaultSink().toStdString(), "user_speakers");
    EXPECT_TRUE(
        pulse_->pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")})
            .trimmed()
            .isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Roads, MirroringEngineX11StoppedServerTest,
                         ::testing::Values(Road{"TransportStream", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

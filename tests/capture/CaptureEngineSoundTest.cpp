// The capture engine's sound against real sound servers (private PulseAudio daemons) reached
// through a proxy that can make a server hang or go away. A stop never waits for the sound
// server: not while an attempt to record again waits for a server that hangs, not just after
// one gave up, not while the server hangs or is away. The user's output comes back once the
// server answers, and nothing of ours is left behind: no recording, no later switch. A start the
// server does not answer takes it as away: the sound comes in once it answers.
#include <gtest/gtest.h>
#include <pulse/pulseaudio.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "DesktopPeers.h"
#include "capture/AudioDriverManager.h"
#include "capture/CaptureEngine.h"
#include "capture/MirroringEngine.h"
#include "capture/PulseAudioConnection.h"
#include "platform/QtPrinters.h"
#include "platform/Settings.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/RowName.h"
#include "support/RunLoop.h"
#include "support/TimeScale.h"

namespace {

using capture_test::PulseProxy;
using capture_test::PulseServer;
using testing_support::ChildProcess;

const QString kUsersOutput = QStringLiteral("user_speakers");

// A stopped server goes on when the test ends, however it ends, so that it can be ended.
struct ResumeAtEnd {
    pid_t pid;
    ~ResumeAtEnd() { ::kill(pid, SIGCONT); }
};

QString recordings(const PulseServer& server)
{
    return QString::fromUtf8(server.pactl({QStringLiteral("list"), QStringLiteral("short"),
                                           QStringLiteral("source-outputs")}))
        .trimmed();
}

QString rememberedOutput()
{
    return orv::Settings::standard().stringValue(QStringLiteral("originalAudioDevice"));
}

// A capture of the virtual device on a server of the test's own, reached through the proxy;
// the server's default output is the virtual device.
// A stop that waited for a request to a server that does not answer took the request's time
// limit (3 s); one that asked nothing takes far less (in a regular build, even on a loaded machine).
constexpr int64_t kQuickStopMs = 2500;

class CaptureEngineSoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startServer();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(engine_->startAudioCapture());
        // A server just started may let the start in only after the program's time limit on a
        // busy machine: the capture then comes with the recovery's next attempt.
        ASSERT_TRUE(testing_support::runUntil(
            [&] {
                return server_->defaultSink() == QLatin1String(AudioDriverManager::kSinkName) &&
                       !recordings(*server_).isEmpty();
            },
            20000))
            << server_->defaultSink().toStdString();
        ASSERT_EQ(rememberedOutput(), kUsersOutput);
    }

    // The server, the proxy before it and the engine, with no capture yet.
    void startServer()
    {
        for (const char* tool : {"pulseaudio", "pactl"})
            if (ChildProcess::run(QStringLiteral("which"), {QLatin1String(tool)}).exitCode != 0)
                GTEST_SKIP() << tool << " is not installed";
        testing_support::makeTempDir(true);  // the settings live in a home of the test's own
        QString error;
        server_ = PulseServer::start(&error);
        if (!server_) GTEST_SKIP() << "no sound server for the test: " << error.toStdString();
        proxy_ = PulseProxy::start(server_->socket(), &error);
        ASSERT_TRUE(proxy_) << error.toStdString();
        qputenv("PULSE_SERVER", (QStringLiteral("unix:") + proxy_->socket()).toUtf8());
        MirroringEngine::sharedInstance();  // made here, not on a capture thread
        engine_ = CaptureEngine::create();
    }

    // Stops the capture, which must wait for no server; what was logged during the stop. A
    // stop that waited for a call to a server that does not answer lasts at least the call's
    // time limit, and the call says in the log that it ran out: a wait on the stopping thread
    // itself, or a call elsewhere that ran out while the stop lasted that long. A sanitizer
    // build on a busy machine may take seconds for the stop's own work, so there a stop over
    // the bound fails only when a call ran out meanwhile; a regular build's stop is quick.
    QByteArray stopWaitingForNoServer(const testing_support::LogCapture& log)
    {
        const qsizetype before = log.text().size();
        const auto began = std::chrono::steady_clock::now();
        engine_->stopAudioCapture();
        const int64_t tookMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began)
                .count();
        const QByteArray duringStop = log.text().mid(before);
        EXPECT_FALSE(duringStop.contains("on the main thread within its time limit"))
            << "the stop waited " << tookMs << " ms for the server:\n"
            << duringStop.toStdString();
        if (tookMs >= kQuickStopMs &&
            (testing_support::timeScale() == 1 || duringStop.contains("within its time limit")))
            ADD_FAILURE() << "the stop took " << tookMs << " ms; it logged:\n" << duringStop.toStdString();
        return duringStop;
    }

    // The server ends the capture's recording (as when it removes the recorded device) and
    // stays: the capture tries to record again. This asks through the proxy: one connection.
    void endTheRecording()
    {
        bool ok = false;
        const uint32_t recording = recordings(*server_).section(QLatin1Char('\t'), 0, 0).toUInt(&ok);
        ASSERT_TRUE(ok) << recordings(*server_).toStdString();
        auto connection =
            PulseAudioConnection::open(QStringLiteral("test"), QStringLiteral("test"),
                                       testing_support::scaledMs(PulseAudioConnection::kDefaultTimeoutMs));
        ASSERT_TRUE(connection);
        bool killed = false;
        connection->run([&](pa_context* c) {
            return pa_context_kill_source_output(
                c, recording,
                [](pa_context*, int success, void* done) { *static_cast<bool*>(done) = success; }, &killed);
        });
        ASSERT_TRUE(killed);
    }

    std::unique_ptr<PulseServer> server_;
    std::unique_ptr<PulseProxy> proxy_;
    std::shared_ptr<CaptureEngine> engine_;
};

constexpr char kSwitchUnanswered[] =
    "cannot switch the system sound output to \"Orvantide Audio\": the sound server does not answer";

TEST_F(CaptureEngineSoundTest, AStopDuringAReconnectToAHungServerReturnsAtOnceAndLeavesNothingBehind)
{
    QString error;
    auto restarted = PulseServer::start(&error);  // the server that takes the first one's place
    if (!restarted) GTEST_SKIP() << "no second sound server for the test: " << error.toStdString();
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + proxy_->socket()).toUtf8());

    // The server goes away and another takes its place, which hangs as soon as the attempt
    // to record again, past its check that a server answers (the first connection), asks it
    // for anything.
    proxy_->setUpstream(restarted->socket());
    proxy_->stopServerAtConnection(2, restarted->pid());
    ResumeAtEnd resume{restarted->pid()};
    testing_support::LogCapture log;
    server_->kill();
    ASSERT_TRUE(testing_support::runUntil([&] { return proxy_->serverStopped(); }, 20000))
        << "no attempt to record again reached the new server";

    const QByteArray duringStop = stopWaitingForNoServer(log);
    ::kill(restarted->pid(), SIGCONT);
    // The attempt's first request gives up only after the server's time limit: a stop that
    // waited for the attempt returns after that, its failure already in the log.
    EXPECT_FALSE(duringStop.contains("the sound server did not accept the connection"))
        << "the stop waited for the hung server:\n"
        << duringStop.toStdString();

    // The server answers again: the attempt finds the capture stopped, starts no recording
    // and gives back the output it may have switched (the log says so as the restore begins).
    ASSERT_TRUE(testing_support::runUntil(
        [&] { return log.text().contains("Restore the original system sound output device"); }, 20000))
        << log.text().toStdString();
    EXPECT_TRUE(testing_support::runUntil([&] { return restarted->defaultSink() == kUsersOutput; }, 20000))
        << restarted->defaultSink().toStdString();
    EXPECT_EQ(recordings(*restarted), QString());
    // Nothing follows: no later attempt records or switches the output.
    testing_support::runFor(1500);
    EXPECT_EQ(restarted->defaultSink(), kUsersOutput);
    EXPECT_EQ(recordings(*restarted), QString());
    EXPECT_FALSE(log.text().contains("Audio capture resumed")) << log.text().toStdString();
}

// The server does not answer when the capture stops: it hangs (stopped), or it is away (its
// socket refuses). The stop returns at once, the user's output stays remembered, and it is the
// default again once the server answers, with no start in between.
struct Outage {
    const char* name;
    bool hangs;
};
void PrintTo(const Outage& o, std::ostream* os)
{
    *os << o.name;
}

class CaptureEngineSoundOutageTest : public CaptureEngineSoundTest,
                                     public ::testing::WithParamInterface<Outage> {};

TEST_P(CaptureEngineSoundOutageTest, AStopWaitsForNoServerAndTheUsersOutputComesBackWithIt)
{
    testing_support::LogCapture log;
    ResumeAtEnd resume{server_->pid()};
    if (GetParam().hangs)
        ::kill(server_->pid(), SIGSTOP);
    else
        proxy_->setUpstream(QDir(testing_support::makeTempDir()).filePath(QStringLiteral("gone")));

    stopWaitingForNoServer(log);
    ASSERT_TRUE(testing_support::runUntil(
        [&] { return log.text().contains("ERROR: cannot restore the original system sound output device!"); },
        10000))
        << log.text().toStdString();
    EXPECT_EQ(rememberedOutput(), kUsersOutput) << "a restore that failed forgot the user's output";

    if (GetParam().hangs)
        ::kill(server_->pid(), SIGCONT);
    else
        proxy_->setUpstream(server_->socket());
    EXPECT_TRUE(testing_support::runUntil([&] { return server_->defaultSink() == kUsersOutput; }, 20000))
        << "the default output is still " << server_->defaultSink().toStdString() << "\n"
        << log.text().toStdString();
    // Forgotten once given back (just after the server took it).
    EXPECT_TRUE(testing_support::runUntil([&] { return rememberedOutput().isEmpty(); }, 5000));
    EXPECT_EQ(recordings(*server_), QString());
}

INSTANTIATE_TEST_SUITE_P(Table, CaptureEngineSoundOutageTest,
                         ::testing::Values(Outage{"Hangs", true}, Outage{"IsAway", false}),
                         testing_support::RowName());

// The recording ends, and the attempt to record again meets the same server hung (stopped at
// its first request past its check that the server answers). The capture stops while the
// attempt waits, or just after it gave up; the server answers again only once the attempt and
// the first restore gave up. The stop returns at once, and the user's output comes back
// with the server.
struct StopMoment {
    const char* name;
    bool duringTheAttempt;
};
void PrintTo(const StopMoment& m, std::ostream* os)
{
    *os << m.name;
}

class CaptureEngineSoundHungReconnectTest : public CaptureEngineSoundTest,
                                            public ::testing::WithParamInterface<StopMoment> {};

TEST_P(CaptureEngineSoundHungReconnectTest, AStopReturnsAtOnceAndTheUsersOutputComesBackWithTheServer)
{
    testing_support::LogCapture log;
    // Past the end of the recording and the attempt's check that the server answers.
    proxy_->stopServerAtConnection(3, server_->pid());
    ResumeAtEnd resume{server_->pid()};
    endTheRecording();
    ASSERT_TRUE(testing_support::runUntil([&] { return proxy_->serverStopped(); }, 20000))
        << "no attempt to record again reached the server\n"
        << log.text().toStdString();
    if (!GetParam().duringTheAttempt) {
        // Its first request gives up after the server's time limit and the attempt ends; the
        // next one is as long at its check that the server answers.
        ASSERT_TRUE(testing_support::runUntil([&] { return log.text().contains(kSwitchUnanswered); }, 30000))
            << log.text().toStdString();
        testing_support::runFor(1000);
    }

    stopWaitingForNoServer(log);
    ASSERT_TRUE(testing_support::runUntil(
        [&] { return log.text().contains("ERROR: cannot restore the original system sound output device!"); },
        30000))
        << log.text().toStdString();

    ::kill(server_->pid(), SIGCONT);
    EXPECT_TRUE(testing_support::runUntil([&] { return server_->defaultSink() == kUsersOutput; }, 20000))
        << "the default output is still " << server_->defaultSink().toStdString() << "\n"
        << log.text().toStdString();
    EXPECT_EQ(recordings(*server_), QString());
    EXPECT_FALSE(log.text().contains("Audio capture resumed")) << log.text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, CaptureEngineSoundHungReconnectTest,
                         ::testing::Values(StopMoment{"DuringTheAttempt", true},
                                           StopMoment{"JustAfterItGaveUp", false}),
                         testing_support::RowName());

// The server stands still as a capture starts (stopped before it lets the start's first
// connection in) and goes on as soon as that connection has given up, so it answers the
// start's later questions at once. The start takes it as away for that moment and the sound
// comes in once it answers, instead of the session going on without sound to its end; the
// output the switch replaced is the user's, and it comes back at the stop.
class CaptureEngineSoundStartTest : public CaptureEngineSoundTest {
protected:
    void SetUp() override { startServer(); }
};

TEST_F(CaptureEngineSoundStartTest, AServerThatStandsStillAtTheStartGivesTheSoundOnceItGoesOn)
{
    testing_support::LogCapture log;
    ResumeAtEnd resume{server_->pid()};
    proxy_->stopServerAtConnection(1, server_->pid());
    std::atomic<bool> started{false};
    std::thread goOn([&] {
        while (!started.load() && !log.text().contains("the sound server did not accept the connection"))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::kill(server_->pid(), SIGCONT);
    });
    const bool ok = engine_->startAudioCapture();
    started = true;
    goOn.join();
    ASSERT_TRUE(ok);
    ASSERT_TRUE(proxy_->serverStopped()) << "the start asked the server nothing";
    EXPECT_TRUE(log.text().contains(kSwitchUnanswered)) << log.text().toStdString();
    EXPECT_TRUE(
        testing_support::runUntil([&] { return log.text().contains("Audio capture started after"); }, 20000))
        << log.text().toStdString();
    EXPECT_FALSE(log.text().contains("Audio is enabled but the device is not present"))
        << log.text().toStdString();
    EXPECT_EQ(server_->defaultSink(), QLatin1String(AudioDriverManager::kSinkName));
    EXPECT_NE(recordings(*server_), QString());
    EXPECT_EQ(rememberedOutput(), kUsersOutput);

    engine_->stopAudioCapture();
    EXPECT_TRUE(testing_support::runUntil([&] { return server_->defaultSink() == kUsersOutput; }, 20000))
        << server_->defaultSink().toStdString();
}

constexpr char kEndWithoutTeardown[] = "ORVANTIDE_TEST_SOUND_END_WITHOUT_TEARDOWN";

// Run as a child by the test below: captures the sound, stops, and ends as a program that skips
// the process's teardown ends (orvantide-cli): at once after what the sound needs at the end.
TEST(CaptureEngineSoundEndChild, StopsTheSoundAndEndsWithoutTeardown)
{
    if (!qEnvironmentVariableIsSet(kEndWithoutTeardown)) GTEST_SKIP() << "only in the child";
    MirroringEngine::sharedInstance();
    auto engine = CaptureEngine::create();
    ASSERT_TRUE(engine->startAudioCapture());
    engine->stopAudioCapture();
    std::printf("capture stopped\n");
    std::fflush(nullptr);
    CaptureEngine::finishSoundBeforeExit();
    std::_Exit(0);
}

// A stop queues the restore of the user's output and returns; a process that ends without its
// teardown right after gives the restore its moment first, so the user's output is the default
// when it has ended.
TEST(CaptureEngineSoundEndTest, AnEndWithoutTeardownGivesTheUsersOutputBackFirst)
{
    for (const char* tool : {"pulseaudio", "pactl"})
        if (ChildProcess::run(QStringLiteral("which"), {QLatin1String(tool)}).exitCode != 0)
            GTEST_SKIP() << tool << " is not installed";
    testing_support::makeTempDir(true);  // the child's settings, in a home of the test's own
    QString error;
    const auto server = PulseServer::start(&error);  // the child reaches it through the environment
    if (!server) GTEST_SKIP() << "no sound server for the test: " << error.toStdString();
    const auto run = ChildProcess::run(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("exec env \"$@\" 2>&1"), QStringLiteral("sh"),
         QStringLiteral("%1=1").arg(QLatin1String(kEndWithoutTeardown)),
         QCoreApplication::applicationFilePath(),
         QStringLiteral("--gtest_filter=CaptureEngineSoundEndChild.StopsTheSoundAndEndsWithoutTeardown")});
    ASSERT_TRUE(run.finished) << run.out.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    ASSERT_TRUE(run.out.contains("capture stopped")) << run.out.toStdString();
    EXPECT_EQ(server->defaultSink().toStdString(), kUsersOutput.toStdString()) << run.out.toStdString();
}

}  // namespace

// The capture engine's sound against real sound servers (private PulseAudio daemons) reached
// through a proxy that can make a server hang: a stop while an attempt to record again waits
// for a server that hangs returns at once, and once the server answers, that attempt leaves
// nothing behind: no recording, and the user's output is the default again.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "DesktopPeers.h"
#include "capture/AudioDriverManager.h"
#include "capture/CaptureEngine.h"
#include "capture/MirroringEngine.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/RunLoop.h"

namespace {

using capture_test::PulseProxy;
using capture_test::PulseServer;
using testing_support::ChildProcess;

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

TEST(CaptureEngineSoundTest, AStopDuringAReconnectToAHungServerReturnsAtOnceAndLeavesNothingBehind)
{
    for (const char* tool : {"pulseaudio", "pactl"})
        if (ChildProcess::run(QStringLiteral("which"), {QLatin1String(tool)}).exitCode != 0)
            GTEST_SKIP() << tool << " is not installed";
    testing_support::makeTempDir(true);  // the settings live in a home of the test's own
    QString error;
    auto first = PulseServer::start(&error);
    if (!first) GTEST_SKIP() << "no sound server for the test: " << error.toStdString();
    auto restarted = PulseServer::start(&error);  // the server that takes the first one's place
    if (!restarted) GTEST_SKIP() << "no second sound server for the test: " << error.toStdString();
    auto proxy = PulseProxy::start(first->socket(), &error);
    ASSERT_TRUE(proxy) << error.toStdString();
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + proxy->socket()).toUtf8());
    MirroringEngine::sharedInstance();  // made here, not on a capture thread

    auto engine = CaptureEngine::create();
    ASSERT_TRUE(engine->startAudioCapture());
    ASSERT_EQ(first->defaultSink(), QLatin1String(AudioDriverManager::kSinkName));

    // The server goes away and another takes its place, which hangs as soon as the attempt
    // to record again, past its check that a server answers (the first connection), asks it
    // for anything.
    proxy->setUpstream(restarted->socket());
    proxy->stopServerAtConnection(2, restarted->pid());
    ResumeAtEnd resume{restarted->pid()};
    testing_support::LogCapture log;
    first->kill();
    ASSERT_TRUE(testing_support::runUntil([&] { return proxy->serverStopped(); }, 20000))
        << "no attempt to record again reached the new server";

    const auto began = std::chrono::steady_clock::now();
    engine->stopAudioCapture();
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began)
            .count();
    const QByteArray duringStop = log.text();
    ::kill(restarted->pid(), SIGCONT);
    // The attempt's first request gives up only after the server's time limit: a stop that
    // waited for the attempt returns after that, its failure already in the log.
    EXPECT_FALSE(duringStop.contains("the sound server did not accept the connection"))
        << "the stop waited " << tookMs << " ms for the hung server:\n"
        << duringStop.toStdString();

    // The server answers again: the attempt finds the capture stopped, starts no recording
    // and gives back the output it may have switched.
    ASSERT_TRUE(testing_support::runUntil(
        [&] { return log.text().contains("Restore the original system sound output device"); }, 20000))
        << log.text().toStdString();
    // That line comes as the restore begins: its end is the output back on the speakers.
    EXPECT_TRUE(testing_support::runUntil(
        [&] { return restarted->defaultSink() == QStringLiteral("user_speakers"); }, 20000))
        << restarted->defaultSink().toStdString();
    EXPECT_EQ(recordings(*restarted), QString());
    // Nothing follows: no later attempt records or switches the output.
    testing_support::runFor(1500);
    EXPECT_EQ(restarted->defaultSink(), QStringLiteral("user_speakers"));
    EXPECT_EQ(recordings(*restarted), QString());
    EXPECT_FALSE(log.text().contains("Audio capture resumed")) << log.text().toStdString();
}

}  // namespace

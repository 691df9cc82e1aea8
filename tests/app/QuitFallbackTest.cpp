// Quitting ends the application although the device never answers the stop: the quit gives
// the stop its time, then ends the process without waiting for the device (the engine itself
// would give up on the device only later). The application runs as a child process
// (tests/app/quit) so that its end is the real one.
#include <gtest/gtest.h>

#include <QString>

#include "app/ui/ApplicationShell.h"
#include "capture/MirroringEngine.h"
#include "support/ChildProcess.h"
#include "support/RunLoop.h"

namespace {

// Far above the quit's own bound: a run that takes this long did not end by itself.
constexpr int kChildTimeoutMs = 60'000;

long long valueAfter(const QByteArray& out, const char* label)
{
    for (const QByteArray& line : out.split('\n'))
        if (line.startsWith(label)) return line.mid(qstrlen(label)).trimmed().toLongLong();
    return -1;
}

TEST(QuitFallbackTest, QuitEndsTheProcessWhileTheDeviceNeverAnswersTheStop)
{
    const QString child = testing_support::binaryDir() + QStringLiteral("/tests/app/quit_with_silent_device");
    const auto run = testing_support::ChildProcess::run(child, {}, {}, kChildTimeoutMs);
    ASSERT_TRUE(run.finished) << "the application did not end: " << run.err.constData();
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_EQ(valueAfter(run.out, "stop requests"), 1) << run.out.constData();
    EXPECT_EQ(valueAfter(run.out, "engine state at quit"), MirroringEngine::MirroringEngineStateStopping)
        << "the quit ended before the device (or the engine's own fallback) finished the stop";
    // The stop gets its time first: the quit does not cut it short (a coarse timer may fire
    // a little early, hence the margin).
    EXPECT_GE(valueAfter(run.out, "quit took"), ApplicationShell::kQuitFallbackMs * 3 / 4)
        << run.out.constData();
}

}  // namespace

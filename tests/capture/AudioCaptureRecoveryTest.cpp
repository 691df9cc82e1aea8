// The recovery of a lost sound capture on the fake clock and a fake runner: silence at once,
// attempts soon and then at growing intervals up to a cap, until one succeeds; nothing after
// the capture stops; every loss a fresh start.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "capture/AudioCaptureRecovery.h"
#include "platform/Clock.h"
#include "support/FakeTaskRunner.h"
#include "support/LogCapture.h"

namespace {

constexpr int64_t kMs = 1'000'000;

class AudioCaptureRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AudioCaptureRecovery::Hooks hooks;
        hooks.soundLost = [this](AudioCaptureRecovery&) { ++silenced; };
        hooks.reconnect = [this](AudioCaptureRecovery&) {
            attemptTimes.push_back(clock.monotonicNs() - lostAt);
            return serverBack;
        };
        recovery = AudioCaptureRecovery::create(runner, std::move(hooks));
    }
    void lose(const QString& reason = QStringLiteral("the sound server went away (Connection terminated)"))
    {
        lostAt = clock.monotonicNs();
        attemptTimes.clear();
        // Reported from the recording's own thread.
        std::thread([&] { recovery->captureLost(reason); }).join();
        runner.runUntilIdle();
    }

    orv::FakeClock clock{50'000 * kMs};
    orv::ScopedClock installed{clock};
    orv::FakeTaskRunner runner{clock};
    std::shared_ptr<AudioCaptureRecovery> recovery;
    int silenced = 0;
    bool serverBack = false;
    int64_t lostAt = 0;
    std::vector<int64_t> attemptTimes;  // after the loss
};

TEST_F(AudioCaptureRecoveryTest, SilenceAtOnceThenAttemptsBackingOffUntilTheServerIsBack)
{
    testing_support::LogCapture log;
    lose();
    EXPECT_EQ(silenced, 1);
    EXPECT_TRUE(attemptTimes.empty()) << "the first attempt waits for the server to restart";
    EXPECT_TRUE(recovery->isRecovering());
    EXPECT_TRUE(
        log.text().contains("WARNING: Audio capture lost: the sound server went away (Connection "
                            "terminated). The stream carries silence until the sound is captured again."))
        << log.text().toStdString();

    runner.advance(9'749 * kMs);
    // 250 ms, then twice as long after each failure, never more than 2 s apart.
    EXPECT_EQ(attemptTimes, (std::vector<int64_t>{250 * kMs, 750 * kMs, 1'750 * kMs, 3'750 * kMs, 5'750 * kMs,
                                                  7'750 * kMs}));
    serverBack = true;
    runner.advance(1 * kMs);
    EXPECT_EQ(attemptTimes.size(), 7u);
    EXPECT_EQ(attemptTimes.back(), 9'750 * kMs);
    EXPECT_FALSE(recovery->isRecovering());
    EXPECT_EQ(recovery->attempts(), 7u);
    EXPECT_TRUE(log.text().contains("Audio capture resumed after 9.8 s (7 attempts)"))
        << log.text().toStdString();

    runner.advance(60'000 * kMs);
    EXPECT_EQ(attemptTimes.size(), 7u) << "nothing is attempted once the capture is back";
    EXPECT_EQ(silenced, 1);
}

// A capture whose start the server did not answer is brought in the same way, and the log
// says that it never ran (not that it was lost); a loss after it ran is a loss again.
TEST_F(AudioCaptureRecoveryTest, ACaptureThatNeverStartedIsNotCalledLost)
{
    testing_support::LogCapture log;
    recovery->captureNotStarted(QStringLiteral("the sound server does not answer"));
    runner.runUntilIdle();
    EXPECT_EQ(silenced, 1);
    serverBack = true;
    runner.advance(250 * kMs);
    EXPECT_FALSE(recovery->isRecovering());
    EXPECT_TRUE(
        log.text().contains("WARNING: Audio capture did not start: the sound server does not answer. "
                            "The stream carries silence until the sound is captured."))
        << log.text().toStdString();
    EXPECT_TRUE(log.text().contains("Audio capture started after ")) << log.text().toStdString();
    EXPECT_FALSE(log.text().contains("Audio capture lost")) << log.text().toStdString();
    EXPECT_FALSE(log.text().contains("Audio capture resumed")) << log.text().toStdString();

    lose();
    runner.advance(250 * kMs);
    EXPECT_TRUE(log.text().contains("WARNING: Audio capture lost: the sound server went away"));
    EXPECT_TRUE(log.text().contains("Audio capture resumed after ")) << log.text().toStdString();
}

TEST_F(AudioCaptureRecoveryTest, ReportsOfTheSameLossAreOneLoss)
{
    lose();
    lose(QStringLiteral("the recording of \"orvantide_audio.monitor\" ended (Entity killed)"));
    runner.advance(250 * kMs);
    EXPECT_EQ(silenced, 1);
    EXPECT_EQ(attemptTimes.size(), 1u);
}

TEST_F(AudioCaptureRecoveryTest, ALossAfterTheReturnStartsAfresh)
{
    serverBack = true;
    lose();
    runner.advance(250 * kMs);
    ASSERT_FALSE(recovery->isRecovering());
    serverBack = false;
    runner.advance(10'000 * kMs);
    lose();
    EXPECT_EQ(silenced, 2);
    runner.advance(750 * kMs);
    EXPECT_EQ(attemptTimes, (std::vector<int64_t>{250 * kMs, 750 * kMs}))
        << "the second loss is retried as soon as the first was";
}

TEST_F(AudioCaptureRecoveryTest, NothingIsAttemptedOnceTheCaptureStops)
{
    lose();
    runner.advance(250 * kMs);
    ASSERT_EQ(attemptTimes.size(), 1u);
    recovery->stop();
    runner.advance(60'000 * kMs);
    EXPECT_EQ(attemptTimes.size(), 1u);
    recovery->captureLost(QStringLiteral("late report"));
    runner.runUntilIdle();
    EXPECT_EQ(silenced, 1);
}

TEST_F(AudioCaptureRecoveryTest, AnAttemptThatFindsTheCaptureStoppedEndsTheRecovery)
{
    // The capture stops while an attempt runs: the attempt answers that nothing is left to
    // bring back, and nothing follows.
    AudioCaptureRecovery::Hooks hooks;
    int attempts = 0;
    hooks.reconnect = [&](AudioCaptureRecovery& r) {
        ++attempts;
        r.stop();
        return true;
    };
    auto stopping = AudioCaptureRecovery::create(runner, std::move(hooks));
    testing_support::LogCapture log;
    stopping->captureLost(QStringLiteral("gone"));
    runner.advance(60'000 * kMs);
    EXPECT_EQ(attempts, 1);
    EXPECT_FALSE(log.text().contains("Audio capture resumed"));
}

}  // namespace

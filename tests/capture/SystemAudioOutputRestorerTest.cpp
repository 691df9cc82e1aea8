// The restore of the user's sound output after a stop, on the fake clock and a fake runner: a
// try the server did not take is made again once the server answers, which is asked quietly
// at growing intervals; a start takes a restore not yet made over; a server that answers and
// still refuses ends the tries.
#include <gtest/gtest.h>

#include <vector>

#include "capture/SystemAudioOutputRestorer.h"
#include "platform/Clock.h"
#include "support/FakeTaskRunner.h"

namespace {

constexpr int64_t kMs = 1'000'000;

class SystemAudioOutputRestorerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SystemAudioOutputRestorer::Hooks hooks;
        hooks.serverAnswers = [this] {
            asked.push_back((clock.monotonicNs() - stoppedAt) / kMs);
            return answers;
        };
        hooks.restore = [this] {
            ++restores;
            return answers && restoreTaken;
        };
        restorer = SystemAudioOutputRestorer::create(runner, std::move(hooks));
    }
    void stop()
    {
        stoppedAt = clock.monotonicNs();
        restorer->restoreSoon();
    }

    orv::FakeClock clock{50'000 * kMs};
    orv::ScopedClock installed{clock};
    orv::FakeTaskRunner runner{clock};
    std::shared_ptr<SystemAudioOutputRestorer> restorer;
    bool answers = false;
    bool restoreTaken = true;
    int64_t stoppedAt = 0;
    std::vector<int64_t> asked;  // ms after the stop
    int restores = 0;
};

TEST_F(SystemAudioOutputRestorerTest, ARestoreTheServerDidNotTakeIsMadeOnceItAnswers)
{
    stop();
    EXPECT_EQ(restores, 0) << "the stop itself asks nothing";
    runner.runUntilIdle();
    EXPECT_EQ(restores, 1);
    EXPECT_TRUE(restorer->isOwed());

    runner.advance(5'749 * kMs);
    // Quietly, 250 ms after the failed try, then twice as long each time, never 2 s apart.
    EXPECT_EQ(asked, (std::vector<int64_t>{250, 750, 1'750, 3'750}));
    EXPECT_EQ(restores, 1);
    answers = true;
    runner.advance(1 * kMs);
    EXPECT_EQ(restores, 2);
    EXPECT_FALSE(restorer->isOwed());
    runner.advance(60'000 * kMs);
    EXPECT_EQ(restores, 2) << "nothing is tried once the output is back";
    EXPECT_EQ(asked.size(), 5u);
}

TEST_F(SystemAudioOutputRestorerTest, AStartTakesItOverAndARefusalEndsTheTries)
{
    stop();
    restorer->takeOver();  // before the queue got to it
    runner.advance(10'000 * kMs);
    EXPECT_EQ(restores, 0);
    EXPECT_FALSE(restorer->isOwed());

    stop();
    runner.runUntilIdle();  // the server is away
    restorer->takeOver();   // a start while tries are pending
    runner.advance(10'000 * kMs);
    EXPECT_EQ(restores, 1);
    EXPECT_TRUE(asked.empty());

    answers = true;
    restoreTaken = false;  // the server answers, and keeps its default output
    stop();
    runner.advance(10'000 * kMs);
    EXPECT_EQ(restores, 3) << "a try, and one more once the server was seen to answer";
    EXPECT_FALSE(restorer->isOwed());
}

}  // namespace

// The restore of the user's sound output after a stop, on the fake clock and a fake runner: a
// try the server did not take is made again once the server answers, which is asked quietly
// at growing intervals; a start takes a restore not yet made over; a server that answers and
// still refuses ends the tries. A server that answers without the user's output (not back yet
// after a restart of the server) is asked quietly whether it came, and the output goes back
// when it does; one that never comes is left to the server's choice after the bound, or at
// once at the process's end.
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
            using Outcome = SystemAudioOutputRestorer::Outcome;
            if (!answers || !restoreTaken) return Outcome::Failed;
            return outputThere ? Outcome::Restored : Outcome::OutputMissing;
        };
        hooks.outputThere = [this] {
            looked.push_back((clock.monotonicNs() - stoppedAt) / kMs);
            return answers && outputThere;
        };
        hooks.leaveToServer = [this] { leftAt.push_back((clock.monotonicNs() - stoppedAt) / kMs); };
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
    bool outputThere = true;
    std::vector<int64_t> looked;  // ms after the stop: asked whether the user's output is there
    std::vector<int64_t> leftAt;  // ms after the stop: the output was left to the server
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

// The server answers at once, without the user's output: it is looked for quietly at the
// restorer's intervals, and given back as soon as it is there.
TEST_F(SystemAudioOutputRestorerTest, AnOutputNotThereYetIsGivenBackWhenItComes)
{
    answers = true;
    outputThere = false;
    stop();
    runner.runUntilIdle();
    EXPECT_EQ(restores, 1);
    EXPECT_TRUE(restorer->isWaitingForOutput());
    runner.advance(5'749 * kMs);
    EXPECT_EQ(looked, (std::vector<int64_t>{250, 750, 1'750, 3'750}));
    EXPECT_EQ(restores, 1) << "no restore is tried while the output is not there";

    outputThere = true;  // the session manager brought the device up
    runner.advance(1 * kMs);
    EXPECT_EQ(restores, 2);
    EXPECT_FALSE(restorer->isOwed());
    runner.advance(60'000 * kMs);
    EXPECT_TRUE(leftAt.empty());
    EXPECT_EQ(looked.size(), 5u);
}

// An output that never comes is looked for up to the bound; then the server's choice takes the
// output, once, and nothing more is tried. A start meanwhile ends the wait with no choice made.
TEST_F(SystemAudioOutputRestorerTest, AnOutputThatNeverComesIsLeftToTheServerAfterTheBound)
{
    answers = true;
    outputThere = false;
    stop();
    runner.advance(60'000 * kMs);
    const int64_t bound = SystemAudioOutputRestorer::kOutputWaitNs / kMs;
    ASSERT_EQ(leftAt.size(), 1u);
    EXPECT_GE(leftAt[0], bound);
    EXPECT_LT(leftAt[0], bound + 2'000) << "left at the first look after the bound";
    EXPECT_EQ(looked.back(), leftAt[0]);
    EXPECT_EQ(restores, 1);
    EXPECT_FALSE(restorer->isOwed());

    stop();
    runner.advance(5'000 * kMs);
    restorer->takeOver();
    runner.advance(60'000 * kMs);
    EXPECT_EQ(leftAt.size(), 1u) << "a start took the output over";
}

struct EndCase {
    const char* name;
    bool answers;      // when the process ends
    bool outputThere;  // when the process ends
    bool endsWait;     // endWaitForOutput()
    int restores;
    size_t left;
};
void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.name;
}

class SystemAudioOutputRestorerEndTest : public SystemAudioOutputRestorerTest,
                                         public ::testing::WithParamInterface<EndCase> {};

// The process's end waits for no output: one still missing is left to the server's choice at
// once, one that has just come is given back; a restore that waits for the server (not for the
// output) is left as it is, owed to the next start.
TEST_P(SystemAudioOutputRestorerEndTest, TheProcessEndWaitsNoLongerForTheOutput)
{
    const auto& c = GetParam();
    answers = c.answers;
    outputThere = false;
    stop();
    runner.advance(1'000 * kMs);
    outputThere = c.outputThere;
    EXPECT_EQ(restorer->endWaitForOutput(), c.endsWait);
    runner.runUntilIdle();
    EXPECT_EQ(restores, c.restores);
    EXPECT_EQ(leftAt.size(), c.left);
    EXPECT_EQ(restorer->isOwed(), !c.endsWait);
}

INSTANTIATE_TEST_SUITE_P(Table, SystemAudioOutputRestorerEndTest,
                         ::testing::Values(EndCase{"OutputMissing", true, false, true, 1, 1},
                                           EndCase{"OutputJustCame", true, true, true, 2, 0},
                                           EndCase{"ServerAway", false, false, false, 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

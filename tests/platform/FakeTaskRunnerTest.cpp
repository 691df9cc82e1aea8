// The test runner that drives time-driven code: tasks run only when the test says so, on the
// test's thread, in due order, with the clock at each task's due time.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Check.h"
#include "platform/Clock.h"
#include "platform/SerialQueue.h"
#include "support/FakeTaskRunner.h"

namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kStartNs = 5'000 * kMs;

class FakeTaskRunnerTest : public ::testing::Test {
protected:
    orv::FakeClock clock{kStartNs};
    orv::ScopedClock installed{clock};
    orv::FakeTaskRunner runner{clock};
    // (task, clock reading in ms since the start while it ran)
    std::vector<std::pair<int, int64_t>> order;
    orv::TaskRunner::Task record(int id)
    {
        return [this, id] { order.emplace_back(id, (orv::nowNs() - kStartNs) / kMs); };
    }
    using Order = std::vector<std::pair<int, int64_t>>;
};

TEST_F(FakeTaskRunnerTest, PostedTasksRunOnlyWhenDrivenInOrderWithWhatTheyPost)
{
    runner.post(record(1));
    runner.post([this] {
        order.emplace_back(2, 0);
        runner.post(record(4));  // behind the tasks already waiting
    });
    runner.post(record(3));
    EXPECT_TRUE(order.empty()) << "never inside post()";
    EXPECT_EQ(runner.pendingCount(), 3u);

    EXPECT_EQ(runner.runUntilIdle(), 4u);
    EXPECT_EQ(order, (Order{{1, 0}, {2, 0}, {3, 0}, {4, 0}}));
    EXPECT_EQ(runner.pendingCount(), 0u);
    EXPECT_EQ(orv::nowNs(), kStartNs) << "running what is due does not move time";
}

TEST_F(FakeTaskRunnerTest, AdvanceRunsDueTasksInDueOrderAtTheirTimes)
{
    runner.postDelayed(30 * kMs, record(3));
    runner.postDelayed(10 * kMs, record(1));
    runner.postDelayed(10 * kMs, record(2));  // same time: submission order
    runner.postDelayed(-5 * kMs, record(0));  // a negative delay is none
    // Work posted by due work inside the window runs in the same advance, at its own time.
    runner.postDelayed(40 * kMs, [this] {
        order.emplace_back(4, (orv::nowNs() - kStartNs) / kMs);
        runner.postDelayed(5 * kMs, record(5));
        runner.postDelayed(100 * kMs, record(6));  // beyond the window
        runner.post(record(7));                    // due at once: before the one at 45 ms
    });

    EXPECT_EQ(runner.advanceMs(9), 1u);
    EXPECT_EQ(order, (Order{{0, 0}}));
    EXPECT_EQ(runner.advanceMs(41), 6u);
    EXPECT_EQ(order, (Order{{0, 0}, {1, 10}, {2, 10}, {3, 30}, {4, 40}, {7, 40}, {5, 45}}));
    EXPECT_EQ(orv::nowNs(), kStartNs + 50 * kMs) << "the clock ends at the target";
    EXPECT_EQ(runner.pendingCount(), 1u);
    runner.advanceMs(89);
    EXPECT_EQ(order.size(), 7u) << "not a moment early";
    runner.advanceMs(1);
    EXPECT_EQ(order.back(), std::make_pair(6, int64_t(140)));
}

TEST_F(FakeTaskRunnerTest, QueueWorkOnTheSameClockRunsInTheSameSweepInTimeOrder)
{
    orv::SerialQueue queue(QStringLiteral("beside the runner"));
    std::atomic<int64_t> queueRanAtMs{-1};
    std::atomic<bool> onQueue{false};
    queue.after(20 * kMs, [&] {
        onQueue = queue.isCurrent();
        queueRanAtMs = (orv::nowNs() - kStartNs) / kMs;
        // Hands a result back to the runner's sequence, as a worker would.
        runner.post(record(2));
    });
    runner.postDelayed(10 * kMs, record(1));
    runner.postDelayed(30 * kMs, record(3));

    runner.advanceMs(50);
    EXPECT_TRUE(onQueue);
    EXPECT_EQ(queueRanAtMs, 20);
    EXPECT_EQ(order, (Order{{1, 10}, {2, 20}, {3, 30}}));
}

TEST_F(FakeTaskRunnerTest, IsCurrentOnTheOwnersThreadOnlyAndTakesPostsFromAnyThread)
{
    bool inTask = false;
    runner.post([&] { inTask = runner.isCurrent(); });
    EXPECT_TRUE(runner.isCurrent()) << "the test's own calls stand for the runner's sequence";
    ORNX_DCHECK_ON(runner);

    std::atomic<bool> elsewhere{true};
    std::atomic<bool> ranElsewhere{false};
    std::thread other([&] {
        elsewhere = runner.isCurrent();
        runner.postDelayed(5 * kMs, [&] { ranElsewhere = !runner.isCurrent(); });
    });
    other.join();
    EXPECT_FALSE(elsewhere);

    runner.advanceMs(5);
    EXPECT_TRUE(inTask);
    EXPECT_FALSE(ranElsewhere) << "a task posted from another thread runs on the owner's";
    EXPECT_EQ(runner.pendingCount(), 0u);
}

TEST(FakeTaskRunner, DestructionDropsWhatHasNotRun)
{
    orv::FakeClock clock;
    auto captured = std::make_shared<int>(0);
    {
        orv::FakeTaskRunner runner(clock);
        runner.post([captured] { ++*captured; });
        runner.postDelayed(kMs, [captured] { ++*captured; });
        EXPECT_EQ(captured.use_count(), 3);
    }
    EXPECT_EQ(captured.use_count(), 1);
    EXPECT_EQ(*captured, 0);
}

TEST(FakeTaskRunner, ATaskThatKeepsPostingItselfFailsTheTestInsteadOfHangingIt)
{
    orv::FakeClock clock;
    orv::FakeTaskRunner runner(clock);
    std::function<void()> again = [&] { runner.post(again); };
    runner.post(again);
    size_t ran = 0;
    EXPECT_NONFATAL_FAILURE(ran = runner.runUntilIdle(), "keeps posting itself");
    EXPECT_EQ(ran, orv::FakeTaskRunner::kMaxTasksPerRun);
}

}  // namespace

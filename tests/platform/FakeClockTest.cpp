#include <gtest/gtest.h>

#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "support/RunLoop.h"
#include "support/TimeScale.h"

namespace {

constexpr int64_t kMs = 1'000'000;

class FakeClockTest : public ::testing::Test {
protected:
    orv::FakeClock clock{5'000 * kMs, QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC)};
    orv::ScopedClock installed{clock};
};

TEST_F(FakeClockTest, MovesOnlyWhenAdvanced)
{
    EXPECT_EQ(orv::nowNs(), 5'000 * kMs);
    EXPECT_EQ(&orv::Clock::current(), &clock);
    clock.advanceMs(1'500);
    EXPECT_EQ(orv::nowNs(), 6'500 * kMs);
    EXPECT_EQ(clock.wallTime(), QDateTime(QDate(2024, 3, 1), QTime(12, 0, 1, 500), Qt::UTC));
}

TEST_F(FakeClockTest, DelayedWorkRunsWhenItsTimeIsPassedAndNotBefore)
{
    orv::SerialQueue queue(QStringLiteral("delayed"));
    std::atomic<int> ran{0};
    std::atomic<bool> onQueue{false};
    std::atomic<int64_t> seenNow{0};
    queue.after(100 * kMs, [&] {
        onQueue = queue.isCurrent();
        seenNow = orv::nowNs();
        ++ran;
    });
    bool mainRan = false;
    orv::MainThread::after(50 * kMs, [&] { mainRan = orv::MainThread::isMainThread(); });

    testing_support::runFor(30);  // real time passing changes nothing
    EXPECT_EQ(ran, 0);
    EXPECT_FALSE(mainRan);

    clock.advanceMs(99);
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(mainRan);

    clock.advanceMs(1);
    EXPECT_EQ(ran, 1);  // advance() returns after the due work ran
    EXPECT_TRUE(onQueue);
    EXPECT_EQ(seenNow, 5'100 * kMs);
    clock.advanceMs(1'000);
    EXPECT_EQ(ran, 1);
}

TEST_F(FakeClockTest, DueWorkOfSeveralQueuesRunsInDueOrder)
{
    orv::SerialQueue a(QStringLiteral("a")), b(QStringLiteral("b"));
    std::mutex mutex;
    std::vector<std::pair<int, int64_t>> order;  // (task, clock reading while it ran)
    auto record = [&](int id) {
        std::lock_guard lock(mutex);
        order.emplace_back(id, orv::nowNs() - 5'000 * kMs);
    };
    a.after(30 * kMs, [&] { record(3); });
    b.after(10 * kMs, [&] { record(1); });
    orv::MainThread::after(20 * kMs, [&] { record(2); });
    // Work scheduled by due work inside the window runs in the same advance.
    b.after(40 * kMs, [&] {
        b.after(5 * kMs, [&] { record(5); });
        record(4);
    });
    a.after(10 * kMs, [&] { record(11); });  // same time as task 1: first come, first run
    clock.advanceMs(50);
    const std::vector<std::pair<int, int64_t>> expected{{1, 10 * kMs}, {11, 10 * kMs}, {2, 20 * kMs},
                                                        {3, 30 * kMs}, {4, 40 * kMs},  {5, 45 * kMs}};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(orv::nowNs(), 5'050 * kMs);
}

TEST_F(FakeClockTest, DueQueueWorkMayWaitForTheMainThread)
{
    // advance() waits on the main thread for the queue's task, and the task waits for the
    // main thread: both must go on (a deadlock here would hang, so a watchdog ends it).
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 200 * testing_support::timeScale() && !done; ++i) QThread::msleep(50);
        if (!done) {
            std::fputs("DueQueueWorkMayWaitForTheMainThread: advance() deadlocked\n", stderr);
            std::_Exit(1);
        }
    });
    orv::SerialQueue queue(QStringLiteral("waits-for-main"));
    std::vector<int> steps;
    queue.after(10 * kMs, [&] {
        steps.push_back(1);
        orv::MainThread::performAndWait([&] { steps.push_back(orv::MainThread::isMainThread() ? 2 : -2); });
        steps.push_back(3);
    });
    clock.advanceMs(10);
    done = true;
    watchdog.join();
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3}));
}

TEST_F(FakeClockTest, WorkOfADestroyedQueueIsDropped)
{
    std::atomic<bool> ran{false};
    {
        orv::SerialQueue queue(QStringLiteral("gone"));
        queue.after(10 * kMs, [&] { ran = true; });
    }
    clock.advanceMs(20);
    EXPECT_FALSE(ran);
}

TEST(SystemClock, DelayedWorkFiresOnARealTimer)
{
    ASSERT_EQ(&orv::Clock::current(), &orv::Clock::system());
    orv::SerialQueue queue(QStringLiteral("real"));
    std::atomic<int64_t> firedAt{0};
    const int64_t start = orv::nowNs();
    queue.after(20 * kMs, [&] { firedAt = orv::nowNs(); });
    bool mainFired = false;
    orv::MainThread::after(1 * kMs, [&] { mainFired = true; });
    EXPECT_TRUE(testing_support::runUntil([&] { return firedAt.load() != 0 && mainFired; }));
    EXPECT_GE(firedAt - start, 20 * kMs);
}

TEST(SystemClock, DestroyedFakeClockUninstallsItself)
{
    {
        orv::FakeClock fake;
        orv::Clock::setCurrent(&fake);
    }
    EXPECT_EQ(&orv::Clock::current(), &orv::Clock::system());
}

// A clock that notices being read after its end: each read spans a short sleep, so readers on
// another thread are usually inside one when the test uninstalls it.
class MortalClock : public orv::Clock {
public:
    int64_t monotonicNs() const override { return read(); }
    QDateTime wallTime() const override { return QDateTime::fromMSecsSinceEpoch(read(), Qt::UTC); }
    void end() { alive_.store(false); }
    static inline std::atomic<int> readsAfterEnd{0};

private:
    int64_t read() const
    {
        if (!alive_.load()) ++readsAfterEnd;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        if (!alive_.load()) ++readsAfterEnd;
        return 1;
    }
    std::atomic<bool> alive_{true};
};

TEST(SystemClock, AClockUninstalledWhileAnotherThreadReadsItIsNotReadAfterwards)
{
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            orv::nowNs();
            orv::wallNow();
        }
    });
    // Ended clocks are kept until the reader stops, so that a late read finds them ended.
    std::vector<std::unique_ptr<MortalClock>> ended;
    for (int i = 0; i < 100; ++i) {
        auto clock = std::make_unique<MortalClock>();
        orv::Clock::setCurrent(clock.get());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        orv::Clock::setCurrent(nullptr);
        clock->end();  // from here on, a read would be a read of a destroyed clock
        ended.push_back(std::move(clock));
    }
    done.store(true);
    reader.join();
    EXPECT_EQ(MortalClock::readsAfterEnd.load(), 0);
}

}  // namespace

#include <gtest/gtest.h>
#include <pthread.h>

#include <QObject>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/SerialQueue.h"
#include "support/RunLoop.h"
#include "support/TimeScale.h"

namespace {

TEST(SerialQueue, RunsTasksInOrderOnOneNamedThread)
{
    orv::SerialQueue queue(QStringLiteral("OrvantideTestSerialQueueWithALongName"));
    constexpr int kTasks = 2000;  // enough to span several drain batches
    std::mutex mutex;
    std::vector<int> order;
    std::vector<QThread*> threads;
    std::atomic<bool> sawOverlap{false};
    std::atomic<int> running{0};
    // Submitted from several threads at once; each thread's own tasks must stay in order.
    std::vector<std::thread> producers;
    for (int p = 0; p < 3; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kTasks; ++i) {
                queue.async([&, p, i] {
                    if (running.fetch_add(1) != 0) sawOverlap = true;
                    std::lock_guard lock(mutex);
                    order.push_back(p * kTasks + i);
                    threads.push_back(QThread::currentThread());
                    running.fetch_sub(1);
                });
            }
        });
    }
    for (auto& t : producers) t.join();
    char name[32] = {};
    queue.sync([&] { pthread_getname_np(pthread_self(), name, sizeof name); });

    std::lock_guard lock(mutex);
    ASSERT_EQ(order.size(), size_t(3 * kTasks));
    EXPECT_FALSE(sawOverlap);
    std::vector<int> last(3, -1);
    for (int value : order) {
        const int p = value / kTasks;
        EXPECT_LT(last[p], value % kTasks);
        last[p] = value % kTasks;
    }
    for (QThread* t : threads) EXPECT_EQ(t, queue.thread());
    EXPECT_NE(queue.thread(), QThread::currentThread());
    EXPECT_STREQ(name, "OrvantideTestSe");  // the kernel keeps 15 characters
}

TEST(SerialQueue, SyncFromItsOwnQueueRunsInline)
{
    orv::SerialQueue queue(QStringLiteral("sync-inline"));
    std::vector<int> steps;
    queue.sync([&] {
        EXPECT_TRUE(queue.isCurrent());
        steps.push_back(1);
        queue.sync([&] { steps.push_back(2); });  // would deadlock if posted
        steps.push_back(3);
    });
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, SyncIntoAnotherQueueWaitsForIt)
{
    orv::SerialQueue a(QStringLiteral("a")), b(QStringLiteral("b"));
    int value = 0;
    a.sync([&] { b.sync([&] { value = 42; }); });
    EXPECT_EQ(value, 42);
}

TEST(SerialQueue, ContextLivesOnTheQueueThreadAndCarriesTimers)
{
    orv::SerialQueue queue(QStringLiteral("context"));
    EXPECT_EQ(queue.context()->thread(), queue.thread());
    std::atomic<bool> fired{false};
    std::atomic<bool> onQueue{false};
    queue.async([&] {
        // A Qt timer parented to the context fires on the queue's own event loop.
        auto* timer = new QTimer(queue.context());
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, [&] {
            onQueue = queue.isCurrent();
            fired = true;
        });
        timer->start(1);
    });
    EXPECT_TRUE(testing_support::runUntil([&] { return fired.load(); }));
    EXPECT_TRUE(onQueue);
}

TEST(SerialQueue, DestructionFinishesTheRunningTaskAndDropsPendingOnes)
{
    constexpr int kHangGuardPolls = 100'000;  // 10 s of 100 us polls
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::atomic<int> pendingRan{0};
    std::atomic<bool> release{false};
    std::atomic<bool> pendingGone{false};
    std::thread releaser;
    {
        orv::SerialQueue queue(QStringLiteral("teardown"));
        queue.async([&] {
            started = true;
            while (!release) QThread::usleep(100);
            finished = true;
        });
        // Held by the pending tasks only: it goes when the last of them ran or was dropped.
        auto pending = std::shared_ptr<void>(nullptr, [&](void*) { pendingGone = true; });
        for (int i = 0; i < 10; ++i) queue.async([&, pending] { ++pendingRan; });
        pending.reset();
        while (!started) QThread::usleep(100);
        // Let go of the running task only once the destructor has dropped the pending ones
        // (they cannot run before: the queue is busy), so that it must then wait for it. A
        // destructor that keeps them is let go after a while and fails below, not hangs.
        releaser = std::thread([&] {
            for (int i = 0; i < kHangGuardPolls * testing_support::timeScale() && !pendingGone; ++i)
                QThread::usleep(100);
            release = true;
        });
    }
    releaser.join();
    EXPECT_TRUE(finished);
    EXPECT_EQ(pendingRan, 0);
}

// A queue that one of its own tasks destroys cannot join its thread: the thread ends after the
// task and leaves its object to the next such thread, which frees it (no main thread or event
// loop needed, as when the process exits). At most one such object is kept.
TEST(SerialQueue, DestroyedByItsOwnTaskEndsAndItsThreadObjectGoes)
{
    // Ends a queue from one of its own tasks; `gone` turns true once its thread object is freed.
    auto endByOwnTask = [](const std::shared_ptr<std::atomic<bool>>& gone) {
        auto* queue = new orv::SerialQueue(QStringLiteral("self-ended"));
        std::atomic<bool> destroyed{false};
        queue->async([&queue, &destroyed, gone] {
            QObject::connect(QThread::currentThread(), &QObject::destroyed, [gone] { *gone = true; });
            delete queue;
            destroyed = true;
        });
        for (int i = 0; i < 50'000 * testing_support::timeScale() && !destroyed; ++i) QThread::usleep(100);
        return destroyed.load();
    };
    auto first = std::make_shared<std::atomic<bool>>(false);
    auto second = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(endByOwnTask(first));
    ASSERT_TRUE(endByOwnTask(second));
    for (int i = 0; i < 50'000 * testing_support::timeScale() && !*first; ++i) QThread::usleep(100);
    EXPECT_TRUE(first->load()) << "the second thread frees the first one's object as it ends";
}

}  // namespace

// Handing a task to the thread of a Qt object (the handlers of a fetch, say, on whatever thread
// the caller lives): it runs there, in the order handed over, and never after the object died.
#include <gtest/gtest.h>

#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Completion.h"
#include "platform/SerialQueue.h"
#include "platform/TaskMailbox.h"
#include "support/TimeScale.h"

namespace {

// A Qt object living on the queue's thread; deleted there.
QObject* objectOn(orv::SerialQueue& queue)
{
    auto* object = new QObject;
    object->moveToThread(queue.thread());
    return object;
}

TEST(TaskMailboxPostToThreadOf, RunsOnTheObjectsThreadInTheOrderHandedOver)
{
    orv::SerialQueue queue(QStringLiteral("MailboxTarget"));
    QObject* target = objectOn(queue);
    constexpr int kTasks = 200;
    // Written on the queue's thread only; read here after the last task signalled.
    std::vector<int> order;
    std::vector<QThread*> threads;
    orv::Completion allRan;
    // Handed over from another thread, as the network thread hands over a fetch's results.
    std::thread producer([&, token = allRan.token()] {
        for (int i = 0; i < kTasks; ++i)
            EXPECT_TRUE(orv::TaskMailbox::postToThreadOf(target, [&, i, token] {
                order.push_back(i);
                threads.push_back(QThread::currentThread());
            }));
    });
    producer.join();
    ASSERT_TRUE(allRan.waitFor(testing_support::scaled(std::chrono::seconds(30))));
    ASSERT_EQ(order.size(), size_t(kTasks));
    for (int i = 0; i < kTasks; ++i) {
        EXPECT_EQ(order[size_t(i)], i);
        EXPECT_EQ(threads[size_t(i)], queue.thread());
    }
    queue.sync([target] { delete target; });
}

TEST(TaskMailboxPostToThreadOf, DropsTheTaskWhenTheObjectDiesFirst)
{
    orv::SerialQueue queue(QStringLiteral("MailboxTarget"));
    QObject* target = objectOn(queue);
    // The queue's thread is held while the task is handed over, then deletes the object
    // before its event loop gets to the task.
    std::mutex mutex;
    std::condition_variable changed;
    bool handedOver = false;
    queue.async([&] {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return handedOver; });
        delete target;
    });
    std::atomic<bool> ran{false};
    orv::Completion released;
    ASSERT_TRUE(orv::TaskMailbox::postToThreadOf(target, [&ran, token = released.token()] { ran = true; }));
    {
        std::lock_guard lock(mutex);
        handedOver = true;
    }
    changed.notify_all();
    EXPECT_TRUE(released.waitFor(testing_support::scaled(std::chrono::seconds(30))))
        << "the dropped task's captures are released";
    EXPECT_FALSE(ran.load());
    EXPECT_FALSE(orv::TaskMailbox::postToThreadOf(nullptr, [] {})) << "no object, nothing handed over";
}

}  // namespace

#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/NotificationCenter.h"
#include "platform/SerialQueue.h"

namespace {

const QString kName = QStringLiteral("TestNotification");

// A private center per test: observers of other tests never interfere.
class NotificationCenterTest : public ::testing::Test {
protected:
    orv::NotificationCenter center;
};

TEST_F(NotificationCenterTest, DeliversSynchronouslyOnThePostersThreadWithUserInfo)
{
    orv::SerialQueue queue(QStringLiteral("poster"));
    QThread* deliveredOn = nullptr;
    QVariantMap received;
    center.addObserver(this, kName, [&](const orv::Notification& n) {
        deliveredOn = QThread::currentThread();
        received = n.userInfo;
    });
    queue.sync([&] {
        center.post(kName, nullptr, {{QStringLiteral("k"), 1}});
        // Delivered before post() returned.
        EXPECT_EQ(deliveredOn, queue.thread());
    });
    EXPECT_EQ(received.value(QStringLiteral("k")).toInt(), 1);
}

TEST_F(NotificationCenterTest, FiltersByNameAndSender)
{
    int senderA = 0, senderB = 0;
    std::vector<QString> all, fromA, named;
    center.addObserver(this, QString(), [&](const orv::Notification& n) { all.push_back(n.name); });
    center.addObserver(
        this, QString(), [&](const orv::Notification& n) { fromA.push_back(n.name); }, &senderA);
    center.addObserver(this, kName, [&](const orv::Notification& n) { named.push_back(n.name); });
    center.post(kName, &senderA);
    center.post(QStringLiteral("Other"), &senderB);
    orv::Notification withObject;
    withObject.name = QStringLiteral("Object");
    withObject.object = std::shared_ptr<void>(&senderA, [](void*) {});  // the object also names the sender
    center.post(withObject);
    EXPECT_EQ(all, (std::vector<QString>{kName, QStringLiteral("Other"), QStringLiteral("Object")}));
    EXPECT_EQ(fromA, (std::vector<QString>{kName, QStringLiteral("Object")}));
    EXPECT_EQ(named, (std::vector<QString>{kName}));
}

TEST_F(NotificationCenterTest, HandlersMayRemoveAndAddObserversDuringDelivery)
{
    std::vector<int> calls;
    orv::NotificationCenter::Token second = 0;
    int owner2 = 0;
    center.addObserver(this, kName, [&](const orv::Notification&) {
        calls.push_back(1);
        center.removeObserver(second);  // removed before its turn: not called
        center.addObserver(this, kName,
                           [&](const orv::Notification&) { calls.push_back(4); });  // from the next post
        center.post(QStringLiteral("Nested"));  // re-entrant post while delivering
    });
    second = center.addObserver(&owner2, kName, [&](const orv::Notification&) { calls.push_back(2); });
    center.addObserver(this, kName, [&](const orv::Notification&) {
        calls.push_back(3);
        center.removeObserver(this);  // removes itself and its owner's others while running
    });
    center.post(kName);
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
    center.post(kName);
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
}

TEST_F(NotificationCenterTest, RemoveByOwnerAndName)
{
    int count = 0;
    center.addObserver(this, kName, [&](const orv::Notification&) { ++count; });
    center.addObserver(this, QStringLiteral("Other"), [&](const orv::Notification&) { count += 10; });
    center.removeObserver(this, kName);
    center.post(kName);
    center.post(QStringLiteral("Other"));
    EXPECT_EQ(count, 10);
}

// The observer may be destroyed as soon as removal returns: a handler still running on another
// thread would use it after it is gone.
TEST_F(NotificationCenterTest, RemovalWaitsForAHandlerRunningOnAnotherThread)
{
    std::promise<void> entered;
    std::atomic<bool> release{false};
    std::atomic<bool> handlerReturned{false};
    const auto token = center.addObserver(this, kName, [&](const orv::Notification&) {
        entered.set_value();
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        handlerReturned = true;
    });
    std::thread poster([&] { center.post(kName); });
    entered.get_future().wait();

    std::atomic<bool> removed{false};
    bool handlerDoneAtRemoval = false;
    std::thread remover([&] {
        center.removeObserver(token);
        handlerDoneAtRemoval = handlerReturned;
        removed = true;
    });
    // Long enough for a removal that does not wait to have returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(removed);
    release = true;
    remover.join();
    poster.join();
    EXPECT_TRUE(handlerDoneAtRemoval);
    center.post(kName);  // removed: nothing runs (entered would be set twice)
}

TEST_F(NotificationCenterTest, PostsFromManyThreadsWhileObserversComeAndGo)
{
    std::atomic<int> delivered{0};
    std::atomic<bool> stop{false};
    center.addObserver(this, kName, [&](const orv::Notification&) { ++delivered; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) center.post(kName);
        });
    std::thread churn([&] {
        int owner = 0;
        while (!stop) {
            auto token = center.addObserver(&owner, kName, [](const orv::Notification&) {});
            center.removeObserver(token);
        }
    });
    for (auto& t : threads) t.join();
    stop = true;
    churn.join();
    EXPECT_EQ(delivered, 6000);
}

}  // namespace

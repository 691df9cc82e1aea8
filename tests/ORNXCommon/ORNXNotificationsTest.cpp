#include <gtest/gtest.h>

#include <QThread>
#include <mutex>
#include <thread>
#include <vector>

#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXCommon/ORNXNotifications.h"
#include "platform/MainThread.h"
#include "support/RunLoop.h"

namespace {

// Records what it receives, and on which thread.
class RecordingObserver : public ORNXNotificationObserver {
public:
    struct Delivery {
        QString name;
        QVariantMap userInfo;
        std::shared_ptr<void> object;
        bool onMainThread;
    };
    void didReceiveNotification(const orv::Notification& notification) override
    {
        std::lock_guard lock(mutex);
        deliveries.push_back(
            {notification.name, notification.userInfo, notification.object, orv::MainThread::isMainThread()});
    }
    std::vector<Delivery> received()
    {
        std::lock_guard lock(mutex);
        return deliveries;
    }

private:
    std::mutex mutex;
    std::vector<Delivery> deliveries;
};

// Names unique to this file, so no other part's notifications interfere.
const QString kFirst = QStringLiteral("ORNXNotificationsTestFirst");
const QString kSecond = QStringLiteral("ORNXNotificationsTestSecond");

struct NotificationsFixture : ::testing::Test {
    RecordingObserver observer;
    void SetUp() override
    {
        ORNXNotifications::RegisterObserver(&observer, kFirst);
        ORNXNotifications::RegisterObserver(&observer, kSecond);
    }
    void TearDown() override { ORNXNotifications::UnregisterObserver(&observer); }
    // Runs every hop and flush waiting for the main thread (all posted from this thread).
    void deliverPending() { ASSERT_TRUE(testing_support::runMainThreadUntilIdle()); }
};

TEST_F(NotificationsFixture, PostsOfOneNameInOneTurnCoalesceAndDifferentNamesKeepTheirOrder)
{
    ORNXNotifications::Post(kFirst);
    ORNXNotifications::Post(kSecond);
    ORNXNotifications::Post(kFirst);
    EXPECT_TRUE(observer.received().empty()) << "never delivered inside the poster's call";
    deliverPending();

    const auto received = observer.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].name, kFirst);
    EXPECT_EQ(received[1].name, kSecond);
}

TEST_F(NotificationsFixture, UserInfoHoldsOnlyThePostingStyleAndTheObjectTravels)
{
    auto object = std::make_shared<int>(42);
    ORNXNotifications::Post(kFirst, object);
    deliverPending();
    const auto received = observer.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].userInfo, (QVariantMap{{QStringLiteral("postingStyle"), false}}));
    EXPECT_EQ(received[0].object, object);
}

TEST_F(NotificationsFixture, PostNowReplacesTheWaitingPostOfItsName)
{
    ORNXNotifications::Post(kFirst);
    ORNXNotifications::Post(kFirst, nullptr, true);
    deliverPending();
    const auto received = observer.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].userInfo.value(QStringLiteral("postingStyle")), QVariant(true));
}

TEST_F(NotificationsFixture, PostsFromOtherThreadsAreDeliveredOnTheMainThread)
{
    std::thread poster([] { ORNXNotifications::Post(kSecond); });
    poster.join();
    ASSERT_TRUE(testing_support::runUntil([&] { return !observer.received().empty(); }));
    EXPECT_TRUE(observer.received()[0].onMainThread);
}

TEST_F(NotificationsFixture, UnregisterDropsAWaitingDelivery)
{
    ORNXNotifications::Post(kFirst);
    ORNXNotifications::UnregisterObserver(&observer);
    deliverPending();
    EXPECT_TRUE(observer.received().empty());
}

TEST_F(NotificationsFixture, UnregisterWithThisRemovesAnObserverWhoseInterfaceIsNotTheFirstBase)
{
    // The usual shape: another base first, so the object's address and that of its observer
    // interface differ. A registration left behind would call a destroyed object.
    struct FirstBase {
        virtual ~FirstBase() = default;
        int state[4] = {};
    };
    struct Observer : FirstBase, RecordingObserver {
        void start()
        {
            ORNXNotifications::RegisterObserver(this, kFirst);
            ORNXNotifications::RegisterObserver(this, kSecond,
                                                [this](const orv::Notification& n) { didReceiveNotification(n); });
        }
        void stop() { ORNXNotifications::UnregisterObserver(this); }
    };
    Observer late;
    ASSERT_NE(static_cast<const void*>(&late),
              static_cast<const void*>(static_cast<RecordingObserver*>(&late)));
    late.start();
    late.stop();
    ORNXNotifications::Post(kFirst);
    ORNXNotifications::Post(kSecond);
    deliverPending();
    EXPECT_TRUE(late.received().empty());
    EXPECT_EQ(observer.received().size(), 2u);
}

TEST_F(NotificationsFixture, RegistrationFromAnotherThreadWaitsForTheMainThread)
{
    RecordingObserver late;
    std::atomic<bool> registered{false};
    std::thread registrar([&] {
        ORNXNotifications::RegisterObserver(&late, kSecond);
        registered = true;
    });
    ASSERT_TRUE(testing_support::runUntil([&] { return registered.load(); }));
    registrar.join();
    ORNXNotifications::Post(kSecond);
    deliverPending();
    EXPECT_EQ(late.received().size(), 1u);
    ORNXNotifications::UnregisterObserver(&late);
}

}  // namespace

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <mutex>
#include <thread>
#include <vector>

#include "ORNXCommon/ORNXCore.h"
#include "ORNXCommon/ORNXNetworkIndicator.h"
#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXCommon/ORNXNotifications.h"
#include "support/RunLoop.h"

namespace {

struct CountingCore {
    std::mutex mutex;
    std::vector<QString> posted;
    ORNXCore core{[this](const QString& name) {
        std::lock_guard lock(mutex);
        posted.push_back(name);
    }};
    int count(const QString& name)
    {
        std::lock_guard lock(mutex);
        return int(std::count(posted.begin(), posted.end(), name));
    }
};

TEST(ORNXCoreTest, PostsOnlyWhenTheCounterLeavesOrReachesZero)
{
    CountingCore counting;
    ORNXCore& core = counting.core;
    EXPECT_EQ(core.didStartNetworkActivity(), 1);
    EXPECT_EQ(core.didStartNetworkActivity(), 2);
    EXPECT_EQ(core.didStopNetworkActivity(), 1);
    EXPECT_EQ(counting.posted, std::vector<QString>{ORNXDidStartNetworkActivityNotification});
    EXPECT_EQ(core.didStopNetworkActivity(), 0);
    EXPECT_EQ(core.didStopNetworkActivity(), 0) << "an unmatched stop stays at 0";
    EXPECT_EQ(counting.posted, (std::vector<QString>{ORNXDidStartNetworkActivityNotification,
                                                     ORNXDidStopNetworkActivityNotification}));
}

TEST(ORNXCoreTest, ConcurrentStartsFromZeroPostOneStartAndBalancedPairsEndAtZero)
{
    constexpr int kThreads = 8;  // more threads than cores on the build machines, to interleave
    CountingCore counting;
    std::barrier sync(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            sync.arrive_and_wait();
            counting.core.didStartNetworkActivity();
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counting.count(ORNXDidStartNetworkActivityNotification), 1);
    EXPECT_EQ(counting.core.networkActivityCounter(), kThreads);

    threads.clear();
    constexpr int kPairs = 20'000;  // enough to make lost updates show
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            sync.arrive_and_wait();
            counting.core.didStopNetworkActivity();  // one stop per earlier start
            for (int n = 0; n < kPairs; ++n) {
                counting.core.didStartNetworkActivity();
                counting.core.didStopNetworkActivity();
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counting.core.networkActivityCounter(), 0);
    EXPECT_EQ(counting.count(ORNXDidStartNetworkActivityNotification),
              counting.count(ORNXDidStopNetworkActivityNotification));
}

TEST(ORNXNetworkIndicatorTest, ShowAndHideAnnounceStartAndStopOnTheMainThread)
{
    // Deliver what earlier tests in this process left queued, so it cannot coalesce with ours.
    ASSERT_TRUE(testing_support::runMainThreadUntilIdle());
    std::vector<QString> received;
    int observer = 0;
    for (const QString& name :
         {ORNXDidStartNetworkActivityNotification, ORNXDidStopNetworkActivityNotification})
        ORNXNotifications::RegisterObserver(&observer, name,
                                            [&](const orv::Notification& n) { received.push_back(n.name); });
    ORNXNetworkIndicator::Show();
    ORNXNetworkIndicator::Hide();
    EXPECT_TRUE(testing_support::runUntil([&] { return received.size() == 2; }));
    ORNXNotifications::UnregisterObserver(&observer);
    EXPECT_EQ(received, (std::vector<QString>{ORNXDidStartNetworkActivityNotification,
                                              ORNXDidStopNetworkActivityNotification}));
}

}  // namespace

#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <thread>

#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "support/RunLoop.h"

namespace {

TEST(MainThread, PostNeverRunsInsideTheCall)
{
    ASSERT_TRUE(orv::MainThread::isMainThread());
    bool ran = false;
    orv::MainThread::post([&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(testing_support::runUntil([&] { return ran; }));
}

TEST(MainThread, PostsFromManyThreadsRunInOrderPerThreadOnMain)
{
    constexpr int kPerThread = 500;
    std::vector<int> seen[4];
    std::atomic<int> offMain{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            EXPECT_FALSE(orv::MainThread::isMainThread());
            for (int i = 0; i < kPerThread; ++i)
                orv::MainThread::post([&, t, i] {
                    offMain += !orv::MainThread::isMainThread();
                    seen[t].push_back(i);
                });
        });
    for (auto& t : threads) t.join();
    ASSERT_TRUE(testing_support::runUntil([&] {
        size_t total = 0;
        for (auto& s : seen) total += s.size();
        return total == 4 * kPerThread;
    }));
    EXPECT_EQ(offMain, 0);
    for (auto& s : seen) EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
}

TEST(MainThread, PerformAndWaitRunsInlineOnMain)
{
    int depth = 0;
    orv::MainThread::performAndWait([&] {
        ++depth;
        orv::MainThread::performAndWait([&] { ++depth; });  // nested: still inline
    });
    EXPECT_EQ(depth, 2);
}

TEST(MainThread, PerformAndWaitFromAQueueRunsOnMainAndWaits)
{
    orv::SerialQueue queue(QStringLiteral("performer"));
    std::atomic<bool> done{false};
    bool ranOnMain = false;
    int result = 0;
    queue.async([&] {
        orv::MainThread::performAndWait([&] {
            ranOnMain = orv::MainThread::isMainThread();
            result = 7;
        });
        // The work finished before performAndWait returned.
        EXPECT_EQ(result, 7);
        done = true;
    });
    EXPECT_TRUE(testing_support::runUntil([&] { return done.load(); }));
    EXPECT_TRUE(ranOnMain);
}

}  // namespace

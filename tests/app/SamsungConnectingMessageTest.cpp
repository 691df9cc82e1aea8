// The reminder to allow the connection on a Samsung television, on a fake clock.
#include <gtest/gtest.h>

#include "app/core/SamsungConnectingMessage.h"
#include "platform/Clock.h"
#include "support/FakeTaskRunner.h"

namespace {

constexpr int32_t kPlaying = 1;
constexpr int32_t kStopped = 3;
constexpr int32_t kTransitioning = 4;

struct Harness {
    orv::FakeClock clock;
    orv::ScopedClock installed{clock};
    orv::FakeTaskRunner runner{clock};
    bool hasDevice = true;
    std::vector<AlertSpec> shown;
    std::function<void(int)> lastCompletion;
    int refreshes = 0;
    SamsungConnectingMessage message{runner,
                                     {[this] { return hasDevice; },
                                      [this](const AlertSpec& spec, std::function<void(int)> done) {
                                          shown.push_back(spec);
                                          lastCompletion = std::move(done);
                                      },
                                      [this] { ++refreshes; }}};
};

TEST(SamsungConnectingMessageTest, DelayFollowsTheModelYear)
{
    const std::vector<std::pair<std::optional<QString>, int64_t>> cases = {
        {QStringLiteral("Y2013"), 24'500},
        {QStringLiteral("Y2013,Y2015"), 7'000},
        {QStringLiteral("Y2017"), 7'000},
        {QStringLiteral("Y2015"), 7'000},
        {QStringLiteral("Y2016"), 4'000},
        {QStringLiteral("Y2018"), 4'000},
        {std::nullopt, 4'000},
    };
    for (const auto& [cap, delayMs] : cases) {
        Harness h;
        h.message.transportStateChanged(kTransitioning, true, cap);
        h.runner.advanceMs(delayMs - 1);
        EXPECT_TRUE(h.shown.empty()) << cap.value_or("nil").toStdString();
        h.runner.advanceMs(1);
        ASSERT_EQ(h.shown.size(), 1u) << cap.value_or("nil").toStdString();
        EXPECT_EQ(h.shown[0].title, QStringLiteral("Allow Connection with TV"));
    }
}

TEST(SamsungConnectingMessageTest, PlayingBeforeTheTimerShowsNothing)
{
    for (int32_t end : {kPlaying, kStopped}) {
        Harness h;
        h.message.transportStateChanged(kTransitioning, true, QStringLiteral("Y2016"));
        h.runner.advanceMs(1000);
        h.message.transportStateChanged(end, true, QStringLiteral("Y2016"));
        EXPECT_EQ(h.refreshes, 1);
        h.runner.advanceMs(60'000);
        EXPECT_TRUE(h.shown.empty());
    }
}

TEST(SamsungConnectingMessageTest, OtherDevicesNeverGetTheReminder)
{
    Harness h;
    h.message.transportStateChanged(kTransitioning, false, QStringLiteral("Y2016"));
    h.runner.advanceMs(60'000);
    EXPECT_TRUE(h.shown.empty());
}

// A second "transitioning" replaces the timer: only the newer one fires (the older one is
// cancelled, not left to fire as well).
TEST(SamsungConnectingMessageTest, AReplacedTimerIsCancelled)
{
    Harness h;
    h.message.transportStateChanged(kTransitioning, true, QStringLiteral("Y2016"));
    h.runner.advanceMs(3000);
    h.message.transportStateChanged(kTransitioning, true, QStringLiteral("Y2016"));
    h.runner.advanceMs(1000);  // the first timer's time
    EXPECT_TRUE(h.shown.empty());
    h.runner.advanceMs(3000);
    EXPECT_EQ(h.shown.size(), 1u);
    h.runner.advanceMs(60'000);
    EXPECT_EQ(h.shown.size(), 1u);
}

TEST(SamsungConnectingMessageTest, ContinueWhileStillWaitingAsksAgain)
{
    Harness h;
    h.message.transportStateChanged(kTransitioning, true, QStringLiteral("Y2016"));
    h.runner.advanceMs(4000);
    ASSERT_EQ(h.shown.size(), 1u);
    h.lastCompletion(AlertSpec::kFirstButtonCode);
    ASSERT_EQ(h.shown.size(), 2u);
    EXPECT_TRUE(h.shown[1].message.contains(QLatin1String("still not allowed")));
    // The television answers: the reminder goes away.
    h.message.transportStateChanged(kPlaying, true, QStringLiteral("Y2016"));
    EXPECT_EQ(h.refreshes, 1);
    h.lastCompletion(AlertSpec::kFirstButtonCode);
    EXPECT_EQ(h.shown.size(), 2u);
    EXPECT_EQ(h.refreshes, 2) << "Continue after the wait ended returns to the main content";
}

TEST(SamsungConnectingMessageTest, NoDeviceNoReminder)
{
    Harness h;
    h.hasDevice = false;
    h.message.transportStateChanged(kTransitioning, true, QStringLiteral("Y2016"));
    h.runner.advanceMs(4000);
    EXPECT_TRUE(h.shown.empty());
}

}  // namespace

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include "CommonTestPrinters.h"
#include "ORNXCommon/ORNXDDPerformDebugger.h"
#include "platform/SerialQueue.h"
#include "support/RunLoop.h"

namespace {

TEST(ORNXDDPerformDebuggerTest, PublishesWhereTheCallWasScheduledWhileItRuns)
{
    QString seen;
    ORNXDDPerformDebugger debugger(QStringLiteral("Target 0x1"), QStringLiteral("refresh"),
                                   QStringLiteral("nil"),
                                   [&] { seen = ORNXDDPerformDebugger::currentPerformDescription(); });
    EXPECT_FALSE(debugger.backtrace().isEmpty());
    debugger.perform();
    EXPECT_TRUE(seen.contains(QStringLiteral("selector: <refresh>"))) << seen.toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("target: <Target 0x1>")));
    EXPECT_TRUE(ORNXDDPerformDebugger::currentPerformDescription().isEmpty()) << "cleared after the call";
    EXPECT_EQ(ornx_currentPerformDescription, nullptr);
}

TEST(ORNXDDPerformDebuggerTest, DeferredCallsRunWhereAsked)
{
    orv::SerialQueue queue(QStringLiteral("PerformDebuggerTest"));
    QThread* ranOn = nullptr;
    ORNXDDPerformDebugger::performOnThread(
        queue.context(), QStringLiteral("work"), [&] { ranOn = QThread::currentThread(); }, true);
    EXPECT_EQ(ranOn, queue.thread()) << "waited for the call on the queue's thread";

    bool later = false;
    ORNXDDPerformDebugger::performAfterDelay(
        QCoreApplication::instance(), QStringLiteral("later"), [&] { later = true; }, 20);
    EXPECT_FALSE(later);
    EXPECT_TRUE(testing_support::runUntil([&] { return later; }));
}

}  // namespace

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <functional>
#include <thread>

#include "CommonTestPrinters.h"
#include "ORNXCommon/ORNXDDPerformDebugger.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "support/ChildProcess.h"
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
        queue, QStringLiteral("work"), [&] { ranOn = QThread::currentThread(); }, true);
    EXPECT_EQ(ranOn, queue.thread()) << "waited for the call on the queue's thread";

    bool later = false;
    ORNXDDPerformDebugger::performAfterDelay(
        orv::MainThread::runner(), QStringLiteral("later"), [&] { later = true; }, 20);
    EXPECT_FALSE(later);
    EXPECT_TRUE(testing_support::runUntil([&] { return later; }));
}

// What the runtime's deferred and cross-thread calls publish while their task runs: for each
// way of scheduling, the queue and the call, or nothing while the aid is off.
std::vector<std::pair<std::string, QString>> descriptionsSeenByRuntimeTasks()
{
    orv::SerialQueue queue(QStringLiteral("DescribedQueue"));
    const auto seen = [] { return ORNXDDPerformDebugger::currentPerformDescription(); };
    std::vector<std::pair<std::string, QString>> results;
    const auto waitFor = [](const std::function<bool()>& done) { testing_support::runUntil(done); };

    // Written by the task on its thread, read here once `done` is seen.
    QString text;
    std::atomic<bool> done{false};
    queue.async([&] {
        text = seen();
        done = true;
    });
    waitFor([&] { return done.load(); });
    results.emplace_back("async", text);
    queue.sync([&] { text = seen(); });
    results.emplace_back("sync", text);
    done = false;
    queue.after(1'000'000, [&] {
        text = seen();
        done = true;
    });
    waitFor([&] { return done.load(); });
    results.emplace_back("after", text);
    done = false;
    orv::MainThread::post([&] {
        text = seen();
        done = true;
    });
    waitFor([&] { return done.load(); });
    results.emplace_back("post", text);
    std::atomic<bool> returned{false};
    std::thread other([&] {
        orv::MainThread::performAndWait([&] { text = seen(); });
        returned = true;
    });
    waitFor([&] { return returned.load(); });
    other.join();
    results.emplace_back("performAndWait", text);
    return results;
}

void expectDescribed(const std::vector<std::pair<std::string, QString>>& results)
{
    for (const auto& [operation, text] : results) {
        EXPECT_TRUE(text.contains(QStringLiteral("selector: <%1>").arg(QLatin1String(operation.c_str()))))
            << operation << ": " << text.toStdString();
        const QString target = operation == "post" || operation == "performAndWait"
                                   ? QStringLiteral("target: <MainThread>")
                                   : QStringLiteral("target: <DescribedQueue>");
        EXPECT_TRUE(text.contains(target)) << operation << ": " << text.toStdString();
        EXPECT_GT(text.count(QLatin1Char('\n')), 2) << operation << ": the scheduling call stack";
    }
}

TEST(ORNXDDPerformDebuggerTest, RuntimeCallsRunThroughTheDebuggerOnlyWhileActive)
{
    ASSERT_FALSE(ORNXDDPerformDebugger::isEnabled()) << "run without DDPerformDebug";
    ORNXDDPerformDebugger::setActive(true);
    const auto described = descriptionsSeenByRuntimeTasks();
    ORNXDDPerformDebugger::setActive(false);
    expectDescribed(described);
    for (const auto& [operation, text] : descriptionsSeenByRuntimeTasks())
        EXPECT_TRUE(text.isEmpty()) << operation << ": off, tasks run as they are";
}

// Run by the next test in a child process started with the switch set.
TEST(ORNXDDPerformDebuggerTest, SwitchedOnAtStart)
{
    if (!ORNXDDPerformDebugger::isEnabled()) GTEST_SKIP() << "only in the child with DDPerformDebug=YES";
    EXPECT_TRUE(ORNXDDPerformDebugger::isActive());
    expectDescribed(descriptionsSeenByRuntimeTasks());
}

TEST(ORNXDDPerformDebuggerTest, TheEnvironmentSwitchTurnsItOnAtStart)
{
    const auto result = testing_support::ChildProcess::run(
        QStringLiteral("env"),
        {QStringLiteral("DDPerformDebug=YES"), QCoreApplication::applicationFilePath(),
         QStringLiteral("--gtest_filter=ORNXDDPerformDebuggerTest.SwitchedOnAtStart")});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << result.out.toStdString();
    EXPECT_TRUE(result.out.contains("[  PASSED  ] 1 test")) << result.out.toStdString();
}

}  // namespace

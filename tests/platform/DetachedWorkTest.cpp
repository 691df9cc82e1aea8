// Work nobody waits for but the exit: drain() returns once it and what it holds have ended, or
// gives up after its bound naming what it leaves; a queue destroyed by its own task is waited
// for as well.
#include <gtest/gtest.h>

#include <QString>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/DetachedWork.h"
#include "platform/SerialQueue.h"

namespace {

using namespace std::chrono_literals;

// Work that ends a little after it starts, so that an exit that does not wait for it would
// find it still running.
constexpr auto kSlowEnd = 100ms;

// Sets its flag when destroyed: what the work holds.
struct Held {
    explicit Held(std::atomic<bool>& released) : released(released) {}
    ~Held() { released = true; }
    std::atomic<bool>& released;
};

// The platform's warnings while it lives.
class WarningCapture {
public:
    WarningCapture()
    {
        std::lock_guard lock(mutex());
        text().clear();
        previous_ = qInstallMessageHandler(&WarningCapture::handle);
    }
    ~WarningCapture() { qInstallMessageHandler(previous_); }
    QString captured() const
    {
        std::lock_guard lock(mutex());
        return text();
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static QString& text()
    {
        static QString t;
        return t;
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        std::lock_guard lock(mutex());
        text() += message + QLatin1Char('\n');
    }
    QtMessageHandler previous_ = nullptr;
};

TEST(DetachedWork, DrainReturnsOnceTheWorkAndWhatItHoldsHaveEnded)
{
    std::atomic<bool> ended{false};
    std::atomic<bool> released{false};
    orv::DetachedWork::run(QStringLiteral("slow work"), [held = std::make_shared<Held>(released), &ended] {
        std::this_thread::sleep_for(kSlowEnd);
        ended = true;
    });
    EXPECT_TRUE(orv::DetachedWork::drain());
    EXPECT_TRUE(ended.load());
    EXPECT_TRUE(released.load()) << "what the work held is let go before the drain returns";
}

TEST(DetachedWork, DrainGivesUpAfterItsBoundAndNamesWhatItLeaves)
{
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> released{false};
    {
        WarningCapture warnings;
        orv::DetachedWork::run(QStringLiteral("stuck work"),
                               [opened, held = std::make_shared<Held>(released)] { opened.wait(); });
        EXPECT_FALSE(orv::DetachedWork::drain(50));
        const QString text = warnings.captured();
        EXPECT_TRUE(text.contains(QLatin1String("left running at exit: stuck work"))) << text.toStdString();
    }
    EXPECT_TRUE(orv::DetachedWork::drain(0)) << "what was left behind is not waited for again";
    gate.set_value();
    // The work left behind still ends on its own.
    for (int i = 0; i < 20'000 && !released; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(released.load());
}

TEST(DetachedWork, DrainWaitsForAQueueThatItsOwnTaskDestroyed)
{
    std::atomic<bool> finished{false};
    auto* queue = new orv::SerialQueue(QStringLiteral("self-ended"));
    std::promise<void> deleted;
    queue->async([queue, &finished, &deleted] {
        delete queue;
        deleted.set_value();
        std::this_thread::sleep_for(kSlowEnd);
        finished = true;
    });
    deleted.get_future().wait();
    EXPECT_TRUE(orv::DetachedWork::drain());
    EXPECT_TRUE(finished.load()) << "the exit waits for the task that outlived its queue";
}

}  // namespace

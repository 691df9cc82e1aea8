#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <mutex>

#include "platform/Clock.h"
#include "platform/Completion.h"
#include "platform/PlatformLog.h"
#include "platform/Scheduler.h"
#include "platform/TaskMailbox.h"

namespace {

std::mutex& setupMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The mailbox of the main thread, with its waker on the thread of the current application
// object (made again should a test replace the application). Never destroyed: threads may
// still post while the process exits.
std::shared_ptr<TaskMailbox> mailbox(QCoreApplication* app)
{
    static std::shared_ptr<TaskMailbox>* box = nullptr;
    static QPointer<QCoreApplication> boxApp;
    std::lock_guard lock(setupMutex());
    if (!box || boxApp != app) {
        box = new std::shared_ptr<TaskMailbox>(std::make_shared<TaskMailbox>());
        auto* waker = new TaskMailbox::Waker(*box);
        waker->setObjectName(QStringLiteral("MainThreadMailbox"));
        waker->moveToThread(app->thread());
        (*box)->attach(waker);
        boxApp = app;
    }
    return *box;
}

}  // namespace

namespace MainThread {

bool isMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void post(std::function<void()> work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        platformLog(QStringLiteral("ERROR: no application object; main-thread work dropped"));
        return;
    }
    mailbox(app)->push(std::move(work));
}

void performAndWait(const std::function<void()>& work)
{
    if (!work) return;
    if (isMainThread()) {
        work();
        return;
    }
    Completion completion;
    post([&work, token = completion.token()]() { work(); });
    completion.wait();
}

void after(int64_t delayNs, std::function<void()> work)
{
    if (!work) return;
    Clock& clock = Clock::current();
    if (&clock == &Clock::system()) {
        const int ms = Scheduler::timerMs(delayNs);
        post([ms, work = std::move(work)]() mutable {
            QTimer::singleShot(ms, Qt::PreciseTimer, QCoreApplication::instance(), std::move(work));
        });
        return;
    }
    Scheduler::instance().schedule(
        clock, clock.monotonicNs() + std::max<int64_t>(delayNs, 0),
        [](Scheduler::Task task) { performAndWait(task); }, std::move(work));
}

}  // namespace MainThread

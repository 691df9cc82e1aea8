#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/Clock.h"
#include "platform/Completion.h"
#include "platform/PlatformLog.h"
#include "platform/Scheduler.h"
#include "platform/TaskMailbox.h"
#include "platform/TaskRunner.h"

namespace orv {

namespace {

std::mutex& setupMutex()
{
    static auto* mutex = new std::mutex;  // never destroyed: threads may post during exit
    return *mutex;
}

// The mailbox of the main thread, with its waker on the thread of the current application
// object (made again should a test replace the application). Never destroyed: threads may
// still post while the process exits.
std::shared_ptr<TaskMailbox> mailbox(QCoreApplication* app)
{
    static std::shared_ptr<TaskMailbox>* box = nullptr;
    static auto* boxApp = new QPointer<QCoreApplication>;  // never destroyed either
    std::lock_guard lock(setupMutex());
    if (!box || *boxApp != app) {
        box = new std::shared_ptr<TaskMailbox>(std::make_shared<TaskMailbox>());
        auto* waker = new TaskMailbox::Waker(*box);
        waker->setObjectName(QStringLiteral("MainThreadMailbox"));
        waker->moveToThread(app->thread());
        (*box)->attach(waker);
        *boxApp = app;
    }
    return *box;
}

// How often a main thread in waitServingRequests() looks for requests; only fake-clock
// tests wait there, so a short poll costs nothing that matters.
constexpr std::chrono::milliseconds kServePollInterval{1};

// A performAndWait() request from another thread. It is posted to the main thread's mailbox
// and also listed for a main thread that waits in waitServingRequests(); whichever reaches
// it first runs the work, the other finds nothing left to do.
struct WaitRequest {
    std::mutex mutex;
    const std::function<void()>* work = nullptr;  // the caller's, alive until the token is gone
    std::shared_ptr<void> token;                  // wakes the caller when released
    bool claimed = false;

    void runOnce()
    {
        std::shared_ptr<void> held;
        {
            std::lock_guard lock(mutex);
            if (claimed) return;
            claimed = true;
            held = std::move(token);
        }
        (*work)();
    }
};

std::mutex& requestsMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Not owning: a request lives as long as its mailbox task, so a dropped task still wakes
// the caller.
std::deque<std::weak_ptr<WaitRequest>>& pendingRequests()
{
    static auto* requests = new std::deque<std::weak_ptr<WaitRequest>>;  // never destroyed
    return *requests;
}

// The main thread's name in the descriptions of intercepted tasks.
const QString& mainThreadName()
{
    static const QString* name = new QString(QStringLiteral("MainThread"));
    return *name;
}

// Hands `work` to the main thread as it is (callers intercept it first where they should).
void push(std::function<void()> work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        platformLog(QStringLiteral("ERROR: no application object; main-thread work dropped"));
        return;
    }
    mailbox(app)->push(std::move(work));
}

void performAndWaitAs(const std::function<void()>& work, const char* operation)
{
    if (!work) return;
    if (MainThread::isMainThread()) {
        work();
        return;
    }
    Completion completion;
    auto request = std::make_shared<WaitRequest>();
    request->work = &work;
    request->token = completion.token();
    {
        std::lock_guard lock(requestsMutex());
        auto& requests = pendingRequests();
        std::erase_if(requests, [](const std::weak_ptr<WaitRequest>& r) { return r.expired(); });
        requests.push_back(request);
    }
    std::function<void()> run = [request]() { request->runOnce(); };
    if (operation) run = TaskMailbox::intercept(std::move(run), mainThreadName(), operation);
    push(std::move(run));
    request.reset();  // only the mailbox task holds it now
    completion.wait();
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
    if (!work) return;
    push(TaskMailbox::intercept(std::move(work), mainThreadName(), "post"));
}

void performAndWait(const std::function<void()>& work)
{
    performAndWaitAs(work, "performAndWait");
}

void waitServingRequests(const Completion& completion)
{
    if (!isMainThread()) {
        completion.wait();
        return;
    }
    while (!completion.waitFor(kServePollInterval)) {
        for (;;) {
            std::shared_ptr<WaitRequest> next;
            {
                std::lock_guard lock(requestsMutex());
                auto& requests = pendingRequests();
                while (!next && !requests.empty()) {
                    next = requests.front().lock();
                    requests.pop_front();
                }
            }
            if (!next) break;
            next->runOnce();
        }
    }
}

void after(int64_t delayNs, std::function<void()> work)
{
    if (!work) return;
    work = TaskMailbox::intercept(std::move(work), mainThreadName(), "after");
    Clock& clock = Clock::current();
    if (&clock == &Clock::system()) {
        const int ms = Scheduler::timerMs(delayNs);
        push([ms, work = std::move(work)]() mutable {
            QTimer::singleShot(ms, Qt::PreciseTimer, QCoreApplication::instance(), std::move(work));
        });
        return;
    }
    Scheduler::instance().schedule(
        clock, clock.monotonicNs() + std::max<int64_t>(delayNs, 0),
        [](Scheduler::Task task) { performAndWaitAs(task, nullptr); }, std::move(work));
}

size_t pendingTaskCount()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app ? mailbox(app)->pendingCount() : 0;
}

namespace {
class MainThreadRunner final : public orv::TaskRunner {
public:
    void post(Task task) override { MainThread::post(std::move(task)); }
    void postDelayed(int64_t delayNs, Task task) override { MainThread::after(delayNs, std::move(task)); }
    bool isCurrent() const override { return MainThread::isMainThread(); }
};
}  // namespace

orv::TaskRunner& runner()
{
    static auto* instance = new MainThreadRunner;  // never destroyed: threads may post at exit
    return *instance;
}

}  // namespace MainThread

}  // namespace orv

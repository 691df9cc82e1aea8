#include "platform/SerialQueue.h"

#include <pthread.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <mutex>
#include <vector>

#include "platform/Clock.h"
#include "platform/Completion.h"
#include "platform/DetachedWork.h"
#include "platform/MainThread.h"
#include "platform/PlatformLog.h"
#include "platform/Scheduler.h"
#include "platform/TaskMailbox.h"

namespace orv {

namespace {

// Linux thread names hold 15 characters plus the terminating zero.
constexpr int kMaxThreadNameLength = 15;

struct Core;
thread_local const Core* tlsCurrentQueue = nullptr;

// State shared with the thread and with delayed tasks, which may outlive the SerialQueue.
struct Core : std::enable_shared_from_this<Core> {
    QString name;
    std::shared_ptr<TaskMailbox> mailbox = std::make_shared<TaskMailbox>();
    QThread* thread = nullptr;
    QObject* context = nullptr;  // the mailbox's waker; lives on `thread`, deleted there at the end
    // Set by the thread as its last step; the destructor reads it after QThread::wait(). Qt's
    // own join is invisible to ThreadSanitizer, this mutex makes the thread's end visible.
    std::mutex endMutex;
    bool ended = false;
    // Set by a queue destroyed by one of its own tasks, read by the same thread at its end;
    // the hold keeps the process's exit waiting until that thread has run its last task.
    bool deleteThreadAtEnd = false;
    std::unique_ptr<DetachedWork::Hold> endHold;
};

// A queue destroyed by one of its own tasks leaves its thread, which cannot join itself: the
// thread leaves its object here as its last step, and the next one to do so frees it (the one
// before has returned from run() by then, or does so at once). Neither the main thread nor an
// application object is needed, so this holds also while the process exits.
void leaveEndedThread(QThread* thread)
{
    static auto* mutex = new std::mutex;         // never destroyed: threads may end during the exit
    static auto* left = new QThread*(nullptr);   // the one left last
    QThread* previous;
    {
        std::lock_guard lock(*mutex);
        previous = *left;
        *left = thread;
    }
    if (previous) {
        previous->wait();
        delete previous;
    }
}

class QueueThread : public QThread {
public:
    explicit QueueThread(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    // Destroyed once the thread has finished, by the queue's destructor or, for a queue
    // destroyed on its own thread, by the next such thread (leaveEndedThread). Taking the end
    // mutex makes the thread's last steps visible to ThreadSanitizer before the core may be
    // freed here.
    ~QueueThread() override { std::lock_guard lock(core_->endMutex); }

protected:
    void run() override
    {
        const QByteArray name = core_->name.toUtf8().left(kMaxThreadNameLength);
        pthread_setname_np(pthread_self(), name.constData());
        tlsCurrentQueue = core_.get();
        exec();
        // Objects that tasks parented to the context die on their own thread.
        delete core_->context;
        tlsCurrentQueue = nullptr;
        bool deleteThread;
        {
            std::lock_guard lock(core_->endMutex);
            core_->ended = true;
            deleteThread = core_->deleteThreadAtEnd;  // after this lock a joining owner frees all
        }
        // Handed over under a mutex, which ThreadSanitizer sees (a queued signal's hand-off it
        // does not); the next thread's wait is for this function's return only.
        if (deleteThread) {
            leaveEndedThread(this);
            core_->endHold.reset();
        }
    }

private:
    std::shared_ptr<Core> core_;
};

// How long the end at exit waits for a queue's task in progress: a task still blocked then
// (waiting for the main thread, say) is left behind with a warning rather than hang the exit.
constexpr unsigned long kEndAtExitWaitMs = 5000;

// The queues that end with the application object.
struct EndRegistry {
    std::mutex mutex;
    std::vector<std::weak_ptr<Core>> cores;
    bool routineAdded = false;
};

EndRegistry& endRegistry()
{
    static auto* registry = new EndRegistry;  // never destroyed: read by the application's end
    return *registry;
}

void endRegisteredQueues()
{
    std::vector<std::shared_ptr<Core>> cores;
    {
        EndRegistry& r = endRegistry();
        std::lock_guard lock(r.mutex);
        for (const auto& weak : r.cores) {
            if (auto core = weak.lock()) cores.push_back(std::move(core));
        }
        r.cores.clear();
        r.routineAdded = false;  // a later application object ends them again
    }
    for (const auto& core : cores) {
        core->mailbox->close();
        core->thread->quit();
        if (!core->thread->wait(kEndAtExitWaitMs))
            platformLog(
                QStringLiteral("WARNING: serial queue %1 did not end with the application").arg(core->name));
    }
}

void registerForEnd(const std::shared_ptr<Core>& core)
{
    EndRegistry& r = endRegistry();
    std::lock_guard lock(r.mutex);
    for (const auto& weak : r.cores) {
        if (weak.lock() == core) return;
    }
    r.cores.push_back(core);
    if (!r.routineAdded) {
        r.routineAdded = true;
        qAddPostRoutine(endRegisteredQueues);
    }
}

}  // namespace

struct SerialQueue::Impl {
    std::shared_ptr<Core> core;
};

SerialQueue::SerialQueue(const QString& name) : d(std::make_unique<Impl>())
{
    d->core = std::make_shared<Core>();
    d->core->name = name;
    d->core->context = new TaskMailbox::Waker(d->core->mailbox);
    d->core->context->setObjectName(name);
    auto* thread = new QueueThread(d->core);
    thread->setObjectName(name);
    d->core->context->moveToThread(thread);
    d->core->mailbox->attach(d->core->context);
    d->core->thread = thread;
    thread->start();
}

SerialQueue::~SerialQueue()
{
    Core& core = *d->core;
    core.mailbox->close();
    core.thread->quit();
    if (isCurrent()) {
        // Destroyed by one of its own tasks: the thread cannot join itself. It ends when this
        // task returns and leaves its thread object to the next such thread.
        platformLog(QStringLiteral("WARNING: serial queue %1 destroyed on its own thread").arg(core.name));
        core.deleteThreadAtEnd = true;
        core.endHold = std::make_unique<DetachedWork::Hold>(QStringLiteral("serial queue ") + core.name);
        return;
    }
    core.thread->wait();
    {
        std::lock_guard lock(core.endMutex);
        if (!core.ended)
            platformLog(QStringLiteral("ERROR: serial queue %1 did not end its thread").arg(core.name));
    }
    delete core.thread;
}

QString SerialQueue::name() const
{
    return d->core->name;
}

void SerialQueue::async(Task task)
{
    if (!task) return;
    d->core->mailbox->push(TaskMailbox::intercept(std::move(task), d->core->name, "async"));
}

void SerialQueue::sync(const Task& task)
{
    if (!task) return;
    if (isCurrent()) {
        task();
        return;
    }
    Completion completion;
    if (d->core->mailbox->push(
            TaskMailbox::intercept([&task, token = completion.token()]() { task(); }, d->core->name, "sync")))
        completion.wait();
}

void SerialQueue::after(int64_t delayNs, Task task)
{
    if (!task) return;
    task = TaskMailbox::intercept(std::move(task), d->core->name, "after");
    Clock& clock = Clock::current();
    std::weak_ptr<Core> weak = d->core;
    if (&clock == &Clock::system()) {
        const int ms = Scheduler::timerMs(delayNs);
        d->core->mailbox->push([weak, ms, task = std::move(task)]() mutable {
            if (auto core = weak.lock())
                QTimer::singleShot(ms, Qt::PreciseTimer, core->context, std::move(task));
        });
        return;
    }
    Scheduler::instance().schedule(
        clock, clock.monotonicNs() + std::max<int64_t>(delayNs, 0),
        [weak](Scheduler::Task t) {
            auto core = weak.lock();
            if (!core) return;
            if (tlsCurrentQueue == core.get()) {
                t();
                return;
            }
            Completion completion;
            if (core->mailbox->push([&t, token = completion.token()]() { t(); })) {
                core.reset();  // the queue may be destroyed while we wait; the token still wakes us
                // The task may wait for the main thread, which is often the one waiting here.
                MainThread::waitServingRequests(completion);
            }
        },
        std::move(task));
}

void SerialQueue::endWithApplication()
{
    registerForEnd(d->core);
}

void SerialQueue::endCurrentWithApplication()
{
    if (tlsCurrentQueue) registerForEnd(const_cast<Core*>(tlsCurrentQueue)->shared_from_this());
}

bool SerialQueue::isCurrent() const
{
    return tlsCurrentQueue == d->core.get();
}

QThread* SerialQueue::thread() const
{
    return d->core->thread;
}

QObject* SerialQueue::context() const
{
    return d->core->context;
}

}  // namespace orv

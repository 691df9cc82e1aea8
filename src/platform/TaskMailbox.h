// The hand-off of tasks to one thread's event loop: a FIFO under a std::mutex, drained on the
// target thread when a wake-up event reaches the mailbox's waker object there.
//
// Only our own mutex orders the hand-off; the wake-up event carries nothing that the target
// thread reads. So ThreadSanitizer, which does not see inside Debian's uninstrumented Qt, sees
// every task cross threads correctly (a queued functor would look like a data race to it).
#pragma once
#include <QEvent>
#include <QObject>
#include <QString>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace orv {

class TaskMailbox : public std::enable_shared_from_this<TaskMailbox> {
public:
    using Task = std::function<void()>;

    // A QObject on the target thread that drains the mailbox when woken; the context object of
    // a serial queue. Create it, move it to the target thread, then attach it.
    class Waker : public QObject {
    public:
        explicit Waker(std::shared_ptr<TaskMailbox> mailbox) : mailbox_(std::move(mailbox))
        {
            published_.store(mailbox_.get(), std::memory_order_release);
        }

    protected:
        void customEvent(QEvent* event) override;

    private:
        const std::shared_ptr<TaskMailbox> mailbox_;  // keeps the mailbox alive
        // The same, read on the target thread: the atomic orders this thread's construction
        // before that read, as the Qt event hand-off in between is invisible to sanitizers.
        std::atomic<TaskMailbox*> published_{nullptr};
    };

    // The object woken for new tasks (set before the first push; null detaches).
    void attach(QObject* waker);
    // Adds a task and wakes the target thread when no wake-up is outstanding. Returns false
    // (and drops the task) when the mailbox is closed or has no waker.
    bool push(Task task);
    // Tasks waiting to run.
    size_t pendingCount() const;
    // Closes the mailbox and drops what is pending (outside the lock: a task's captures may
    // push again, which is refused). Call before the waker is destroyed.
    void close();

    // Runs `task` once on the thread of `context`, in that thread's event loop, unless
    // `context` is destroyed first (the task is then dropped on that thread). A one-off
    // mailbox carries the task, so our own mutex orders the hand-off, as for the queues; a
    // functor queued through Qt would cross threads unseen by ThreadSanitizer. Returns false,
    // dropping the task, without a context or a task.
    static bool postToThreadOf(QObject* context, Task task);

    // A process-wide wrapper around every task that the runtime defers or hands to another
    // thread (serial queues and the main thread), called on the scheduling thread: `where`
    // names the queue, `operation` the call ("async", "sync", "after", "post",
    // "performAndWait"). A debugging aid above this layer installs it; without one, deferring
    // costs one atomic load.
    using Interceptor = Task (*)(Task task, const QString& where, const char* operation);
    static void setInterceptor(Interceptor interceptor);
    static Task intercept(Task task, const QString& where, const char* operation)
    {
        if (const Interceptor wrap = interceptor_.load(std::memory_order_acquire))
            return wrap(std::move(task), where, operation);
        return task;
    }

private:
    void drain(QObject* waker);
    static QEvent::Type wakeEventType();

    static std::atomic<Interceptor> interceptor_;

    mutable std::mutex mutex_;
    std::deque<Task> tasks_;
    QObject* waker_ = nullptr;
    bool wakePending_ = false;
    bool closed_ = false;
};

}  // namespace orv

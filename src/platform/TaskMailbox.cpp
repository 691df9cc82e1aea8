#include "platform/TaskMailbox.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <exception>

#include "platform/PlatformLog.h"

namespace orv {

namespace {
// Tasks run per wake-up before the loop gets a turn for its own events (sockets, timers),
// so a busy queue cannot starve the Qt objects that live on its thread.
constexpr size_t kBatchSize = 64;
}  // namespace

std::atomic<TaskMailbox::Interceptor> TaskMailbox::interceptor_{nullptr};

void TaskMailbox::setInterceptor(Interceptor interceptor)
{
    interceptor_.store(interceptor, std::memory_order_release);
}

QEvent::Type TaskMailbox::wakeEventType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void TaskMailbox::Waker::customEvent(QEvent* event)
{
    // The event itself is never read here: it was filled on another thread behind Qt's locks.
    (void)event;
    published_.load(std::memory_order_acquire)->drain(this);
}

void TaskMailbox::attach(QObject* waker)
{
    std::lock_guard lock(mutex_);
    waker_ = waker;
    if (waker_ && !tasks_.empty()) {
        wakePending_ = true;
        QCoreApplication::postEvent(waker_, new QEvent(wakeEventType()));
    }
}

bool TaskMailbox::push(Task task)
{
    if (!task) return false;
    std::lock_guard lock(mutex_);
    if (closed_ || !waker_) return false;
    tasks_.push_back(std::move(task));
    if (!wakePending_) {
        wakePending_ = true;
        // Posted under the lock so close() cannot let the waker go in between.
        QCoreApplication::postEvent(waker_, new QEvent(wakeEventType()));
    }
    return true;
}

void TaskMailbox::drain(QObject* waker)
{
    for (size_t i = 0; i < kBatchSize; ++i) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty() || closed_) {
                wakePending_ = false;
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        try {
            task();
        } catch (const std::exception& e) {
            platformLog(
                QStringLiteral("ERROR: a queued task threw: %1").arg(QString::fromLocal8Bit(e.what())));
        } catch (...) {
            platformLog(QStringLiteral("ERROR: a queued task threw an unknown exception"));
        }
    }
    // More is waiting: let the event loop breathe, then continue.
    std::lock_guard lock(mutex_);
    if (tasks_.empty() || closed_)
        wakePending_ = false;
    else
        QCoreApplication::postEvent(waker, new QEvent(wakeEventType()));
}

bool TaskMailbox::postToThreadOf(QObject* context, Task task)
{
    if (!context || !task) return false;
    QThread* thread = context->thread();
    if (!thread) return false;
    auto mailbox = std::make_shared<TaskMailbox>();
    auto* waker = new Waker(mailbox);  // owns the mailbox; deleted on the target thread
    waker->moveToThread(thread);
    mailbox->attach(waker);
    return mailbox->push([guard = QPointer<QObject>(context), task = std::move(task), waker] {
        waker->deleteLater();
        if (guard) task();
    });
}

size_t TaskMailbox::pendingCount() const
{
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

void TaskMailbox::close()
{
    std::deque<Task> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        waker_ = nullptr;
        dropped.swap(tasks_);
    }
}

}  // namespace orv

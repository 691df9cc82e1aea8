// Work started on a QThreadPool crosses to the pool's thread behind Qt's own locks, which
// ThreadSanitizer does not see (Debian's Qt is not instrumented). startOnPool() starts a task
// so that, in a ThreadSanitizer build, what the starting thread did before (the task's own
// captures included) is known to happen before the task runs. In other builds it is
// QThreadPool::start(). Tasks handed over through SerialQueue or MainThread need nothing: that
// hand-off is ours, and visible.
#pragma once
#include <QRunnable>
#include <QThreadPool>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace orv {

namespace pool_handoff_detail {
// One token for every pool hand-off: a task acquires what any start released before it.
inline char token;
}  // namespace pool_handoff_detail

template <typename Task>
void startOnPool(QThreadPool& pool, Task task)
{
#if defined(__SANITIZE_THREAD__)
    QRunnable* runnable = QRunnable::create([task = std::move(task)]() mutable {
        __tsan_acquire(&pool_handoff_detail::token);
        task();
    });
    __tsan_release(&pool_handoff_detail::token);
    pool.start(runnable);
#else
    pool.start(std::move(task));
#endif
}

}  // namespace orv

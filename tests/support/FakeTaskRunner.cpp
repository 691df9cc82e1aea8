#include "support/FakeTaskRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "platform/Check.h"
#include "platform/Clock.h"
#include "platform/Scheduler.h"

namespace orv {

FakeTaskRunner::FakeTaskRunner(FakeClock& clock) : clock_(clock), owner_(std::this_thread::get_id()) {}

FakeTaskRunner::~FakeTaskRunner()
{
    std::map<Key, Task> dropped;  // destroyed outside the lock: captures may post again
    std::lock_guard lock(mutex_);
    dropped.swap(tasks_);
}

void FakeTaskRunner::post(Task task)
{
    add(clock_.monotonicNs(), std::move(task));
}

void FakeTaskRunner::postDelayed(int64_t delayNs, Task task)
{
    add(clock_.monotonicNs() + std::max<int64_t>(delayNs, 0), std::move(task));
}

void FakeTaskRunner::add(int64_t dueNs, Task task)
{
    if (!task) return;
    std::lock_guard lock(mutex_);
    tasks_.emplace(Key{dueNs, nextSequence_++}, std::move(task));
}

bool FakeTaskRunner::isCurrent() const
{
    return std::this_thread::get_id() == owner_;
}

size_t FakeTaskRunner::pendingCount() const
{
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

size_t FakeTaskRunner::runUntilIdle()
{
    return runUpTo(clock_.monotonicNs());
}

size_t FakeTaskRunner::advance(int64_t ns)
{
    const int64_t target = clock_.monotonicNs() + std::max<int64_t>(ns, 0);
    const size_t ran = runUpTo(target);
    // The clock ends at the target also when nothing more was due; work that other threads
    // added meanwhile and that is due by then still runs in this call.
    const int64_t now = clock_.monotonicNs();
    if (target > now) clock_.advance(target - now);
    return ran + runUpTo(target);
}

size_t FakeTaskRunner::runUpTo(int64_t untilNs)
{
    ORNX_CHECK(isCurrent());  // tasks run on the owner's thread only
    ORNX_CHECK(!running_);    // not from inside a task: the order of the run would break
    running_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }  // also when a task throws (gtest reports it)
    } reset{running_};
    size_t ran = 0;
    for (;;) {
        // The next moment anything on this clock is due: a task here or a queue's delayed work.
        std::optional<int64_t> next = Scheduler::instance().nextDueNs(clock_);
        {
            std::lock_guard lock(mutex_);
            if (!tasks_.empty())
                next = std::min(next.value_or(std::numeric_limits<int64_t>::max()),
                                std::get<0>(tasks_.begin()->first));
        }
        if (!next || *next > untilNs) return ran;
        const int64_t now = clock_.monotonicNs();
        Task task = *next <= now ? takeDue(now) : Task();
        if (!task) {
            // Moves time (never back) and runs the queues' work due by then, which may post
            // here; then the next task is chosen afresh.
            clock_.advance(std::max<int64_t>(*next - now, 0));
            continue;
        }
        if (ran == kMaxTasksPerRun) {
            ADD_FAILURE() << "FakeTaskRunner: more than " << kMaxTasksPerRun
                          << " tasks in one run; a task keeps posting itself";
            return ran;
        }
        task();
        ++ran;
    }
}

FakeTaskRunner::Task FakeTaskRunner::takeDue(int64_t nowNs)
{
    std::lock_guard lock(mutex_);
    auto first = tasks_.begin();
    if (first == tasks_.end() || std::get<0>(first->first) > nowNs) return {};
    Task task = std::move(first->second);
    tasks_.erase(first);
    return task;
}

}  // namespace orv

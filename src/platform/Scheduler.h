// Delayed work measured on a FakeClock.
//
// SerialQueue::after and MainThread::after fire with a real Qt timer under the system clock.
// Under a FakeClock they leave their work here until FakeClock::advance() passes its due time;
// advance() then hands each due task, in due order, to its runner, which runs it on the owning
// queue or thread and returns once it ran. Other code with its own threads may schedule here
// as well.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

namespace orv {

class Clock;

class Scheduler {
public:
    using Task = std::function<void()>;
    // Runs the task where it belongs and returns when it ran (or was dropped because its
    // owner is gone).
    using Runner = std::function<void(Task)>;
    using Id = uint64_t;

    static Scheduler& instance();

    // Keeps `task` until `clock` reaches `dueNs` (used for fake clocks).
    Id schedule(const Clock& clock, int64_t dueNs, Runner runner, Task task);
    void cancel(Id id);
    // Drops every task waiting for `clock` (the clock is going away).
    void forgetClock(const Clock& clock);
    // Tasks waiting for `clock`.
    size_t pendingCount(const Clock& clock) const;
    // When the first of them is due; none when nothing waits (a test runner stepping the same
    // clock stops there, so that its own tasks and these run in one time order).
    std::optional<int64_t> nextDueNs(const Clock& clock) const;
    // Runs, in due order, each task of `clock` due at or before `untilNs`, calling `moveTo`
    // with its due time first. Tasks added meanwhile take part when due in the window.
    void runDue(const Clock& clock, int64_t untilNs, const std::function<void(int64_t)>& moveTo);

    // Whole milliseconds for a real timer, rounded up so work never runs early.
    static int timerMs(int64_t delayNs);

private:
    struct Entry {
        const Clock* clock;
        Runner runner;
        Task task;
    };
    // Ordered by (due time, submission order) so equal times run first-in first-out.
    using Key = std::tuple<int64_t, Id>;
    mutable std::mutex mutex_;
    std::map<Key, Entry> entries_;
    Id next_ = 1;
};

}  // namespace orv

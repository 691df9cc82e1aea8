// A task runner for time-driven tests: nothing runs by itself. The test drives it, every task
// runs on the test's own thread, and time moves only when the test says so, so a test of
// time-outs, retries and tickers never sleeps and never races.
//
//   FakeClock clock;
//   ScopedClock installed(clock);       // what nowNs() reads in the code under test
//   orv::FakeTaskRunner runner(clock);
//   Watchdog watchdog(runner);          // posts and postDelayed()s on the runner
//   runner.runUntilIdle();              // runs what is runnable now
//   runner.advanceMs(999);              // moves time, running what falls due, in due order
//
// post() and postDelayed() may be called from any thread; tasks run only inside
// runUntilIdle() and advance(), on the thread that made the runner (its owner), one at a time,
// in order of due time and, at equal times, of submission. A posted task is due at once.
//
// isCurrent() is true on the owner's thread, also between tasks: the test's own calls into an
// object bound to the runner stand for calls made on that object's sequence, so
// ORNX_DCHECK_ON(runner) holds for them and for the tasks, and fails on any other thread.
//
// The clock is shared, not owned: advance() moves it with FakeClock::advance(), so delayed
// work of serial queues and the main thread on the same clock (FakeClock's Scheduler) runs at
// its own due times in the same sweep (before this runner's tasks of the same time).
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include "platform/TaskRunner.h"

namespace orv {

class FakeClock;

class FakeTaskRunner final : public TaskRunner {
public:
    explicit FakeTaskRunner(FakeClock& clock);
    // Drops the tasks that have not run. Everything that posts here must be gone first.
    ~FakeTaskRunner() override;
    FakeTaskRunner(const FakeTaskRunner&) = delete;
    FakeTaskRunner& operator=(const FakeTaskRunner&) = delete;

    void post(Task task) override;
    // Due `delayNs` after the clock's present reading (a negative delay counts as none).
    void postDelayed(int64_t delayNs, Task task) override;
    bool isCurrent() const override;

    // Runs every task that is due at the clock's present time, and those they post that are
    // due as well, until none is left (queue work on the clock that is overdue runs too).
    // Returns how many of this runner's tasks ran. Owner's thread only, not from a task.
    size_t runUntilIdle();
    // Moves the clock forward by `ns`, stepping to each due time in turn, and runs each task
    // as its time comes; while it runs, the clock reads its due time. Tasks posted meanwhile
    // take part when they fall due within the window. Ends at the target time, idle. Returns
    // how many tasks ran. Owner's thread only, not from a task.
    size_t advance(int64_t ns);
    size_t advanceMs(int64_t ms) { return advance(ms * 1'000'000); }

    // Tasks waiting, due or not.
    size_t pendingCount() const;
    FakeClock& clock() const { return clock_; }

    // A task that keeps posting itself would hang the test: one run stops (and fails the
    // test) after this many tasks. Far more than any real sequence of work in a test.
    static constexpr size_t kMaxTasksPerRun = 1'000'000;

private:
    // Ordered by (due time, submission order).
    using Key = std::tuple<int64_t, uint64_t>;
    void add(int64_t dueNs, Task task);
    // Runs due tasks up to `untilNs`, moving the clock to each one's time. Returns how many.
    size_t runUpTo(int64_t untilNs);
    // The first task if it is due at `nowNs`, taken out; otherwise none.
    Task takeDue(int64_t nowNs);

    FakeClock& clock_;
    const std::thread::id owner_;
    mutable std::mutex mutex_;
    std::map<Key, Task> tasks_;
    uint64_t nextSequence_ = 0;
    bool running_ = false;  // owner's thread only
};

}  // namespace orv

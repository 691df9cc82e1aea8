// Where a sequence of tasks runs: a serial queue, the main thread, or a fake runner that
// runs due tasks on the test's own thread. Objects confined to one runner keep a reference
// to it and check it (ORNX_DCHECK_ON).
#pragma once
#include <cstdint>
#include <functional>

namespace orv {

class TaskRunner {
public:
    using Task = std::function<void()>;
    virtual ~TaskRunner() = default;
    // Runs `task` later, never inside this call; tasks run one at a time in order.
    virtual void post(Task task) = 0;
    // Runs `task` once `delayNs` of Clock::current() time has passed.
    virtual void postDelayed(int64_t delayNs, Task task) = 0;
    // True on the thread (or inside the task) that this runner runs.
    virtual bool isCurrent() const = 0;
};

}  // namespace orv

// Lets one thread wait until a task it handed to another thread has run or was dropped.
#pragma once
#include <chrono>
#include <condition_variable>
#include <memory>

#include "platform/Mutex.h"

namespace orv {

class Completion {
public:
    Completion() : state_(std::make_shared<State>()) {}
    // A token for the posted task to hold; the waiter wakes when its last copy is destroyed,
    // that is after the task ran, or when the task was dropped unrun.
    std::shared_ptr<void> token() const
    {
        auto state = state_;
        return std::shared_ptr<void>(nullptr, [state](void*) {
            orv::MutexLock lock(state->mutex);
            state->done = true;
            state->cv.notify_all();
        });
    }
    void wait() const
    {
        orv::MutexLock lock(state_->mutex);
        while (!state_->done) state_->cv.wait(lock.native());
    }
    // Waits at most `timeout`; true when the task ran or was dropped.
    bool waitFor(std::chrono::milliseconds timeout) const
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        orv::MutexLock lock(state_->mutex);
        while (!state_->done) {
            if (state_->cv.wait_until(lock.native(), deadline) == std::cv_status::timeout)
                return state_->done;
        }
        return true;
    }

private:
    struct State {
        orv::Mutex mutex;
        std::condition_variable cv;
        bool done ORNX_GUARDED_BY(mutex) = false;
    };
    std::shared_ptr<State> state_;
};

}  // namespace orv

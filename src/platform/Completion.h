// Lets one thread wait until a task it handed to another thread has run or was dropped.
#pragma once
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

class Completion {
public:
    Completion() : state_(std::make_shared<State>()) {}
    // A token for the posted task to hold; the waiter wakes when its last copy is destroyed,
    // that is after the task ran, or when the task was dropped unrun.
    std::shared_ptr<void> token() const
    {
        auto state = state_;
        return std::shared_ptr<void>(nullptr, [state](void*) {
            std::lock_guard lock(state->mutex);
            state->done = true;
            state->cv.notify_all();
        });
    }
    void wait() const
    {
        std::unique_lock lock(state_->mutex);
        state_->cv.wait(lock, [this] { return state_->done; });
    }
    // Waits at most `timeout`; true when the task ran or was dropped.
    bool waitFor(std::chrono::milliseconds timeout) const
    {
        std::unique_lock lock(state_->mutex);
        return state_->cv.wait_for(lock, timeout, [this] { return state_->done; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    std::shared_ptr<State> state_;
};

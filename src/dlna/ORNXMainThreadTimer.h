// A one-shot timer whose work runs on the main thread after a delay of Clock::current() time
// (a real timer with the system clock, FakeClock::advance() in tests). Arming replaces the
// armed work; cancel() and destruction drop it, from any thread, without waiting for the main
// thread: work that is already running finishes, work not yet started never runs.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class ORNXMainThreadTimer {
public:
    ORNXMainThreadTimer();
    ~ORNXMainThreadTimer();
    ORNXMainThreadTimer(const ORNXMainThreadTimer&) = delete;
    ORNXMainThreadTimer& operator=(const ORNXMainThreadTimer&) = delete;

    // Runs `work` once, `seconds` from now (no delay: the next turn of the main thread), unless
    // cancelled or re-armed before.
    void start(double seconds, std::function<void()> work);
    // true when armed work was dropped.
    bool cancel();
    bool isArmed() const;

private:
    struct Shared {
        mutable std::mutex mutex;
        uint64_t generation = 0;
        bool armed = false;
    };
    const std::shared_ptr<Shared> shared_;
};

#include "dlna/ORNXMainThreadTimer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/MainThread.h"

ORNXMainThreadTimer::ORNXMainThreadTimer() : shared_(std::make_shared<Shared>()) {}

ORNXMainThreadTimer::~ORNXMainThreadTimer()
{
    cancel();
}

void ORNXMainThreadTimer::start(double seconds, std::function<void()> work)
{
    uint64_t generation = 0;
    {
        std::lock_guard lock(shared_->mutex);
        generation = ++shared_->generation;
        shared_->armed = true;
    }
    const auto delayNs = static_cast<int64_t>(std::llround(std::max(0.0, seconds) * 1e9));
    auto run = [weak = std::weak_ptr<Shared>(shared_), generation, work = std::move(work)] {
        const auto shared = weak.lock();
        if (!shared) return;
        {
            std::lock_guard lock(shared->mutex);
            if (!shared->armed || shared->generation != generation) return;
            shared->armed = false;
        }
        work();
    };
    // No delay: the next turn of the main thread, not the next tick of the clock.
    if (delayNs == 0)
        orv::MainThread::post(std::move(run));
    else
        orv::MainThread::after(delayNs, std::move(run));
}

bool ORNXMainThreadTimer::cancel()
{
    std::lock_guard lock(shared_->mutex);
    ++shared_->generation;
    return std::exchange(shared_->armed, false);
}

bool ORNXMainThreadTimer::isArmed() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->armed;
}

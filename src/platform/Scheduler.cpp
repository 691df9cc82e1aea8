#include "platform/Scheduler.h"

#include <limits>
#include <memory>

#include "platform/Clock.h"

namespace orv {

Scheduler& Scheduler::instance()
{
    // Never destroyed: queues may still cancel work during static destruction.
    static Scheduler* scheduler = new Scheduler;
    return *scheduler;
}

int Scheduler::timerMs(int64_t delayNs)
{
    if (delayNs <= 0) return 0;
    const int64_t ms = (delayNs + 999'999) / 1'000'000;
    return ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : int(ms);
}

Scheduler::Id Scheduler::schedule(const Clock& clock, int64_t dueNs, Runner runner, Task task)
{
    std::lock_guard lock(mutex_);
    const Id id = next_++;
    entries_.emplace(Key{dueNs, id}, Entry{&clock, std::move(runner), std::move(task)});
    return id;
}

void Scheduler::cancel(Id id)
{
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (std::get<1>(it->first) == id) {
            entries_.erase(it);
            return;
        }
    }
}

void Scheduler::forgetClock(const Clock& clock)
{
    std::map<Key, Entry> dropped;  // destroyed outside the lock: a task's captures may schedule
    {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->second.clock == &clock)
                dropped.insert(entries_.extract(it++));
            else
                ++it;
        }
    }
}

size_t Scheduler::pendingCount(const Clock& clock) const
{
    std::lock_guard lock(mutex_);
    size_t count = 0;
    for (const auto& [key, entry] : entries_) count += entry.clock == &clock;
    return count;
}

std::optional<int64_t> Scheduler::nextDueNs(const Clock& clock) const
{
    std::lock_guard lock(mutex_);
    for (const auto& [key, entry] : entries_)
        if (entry.clock == &clock) return std::get<0>(key);  // the map is in due order
    return std::nullopt;
}

void Scheduler::runDue(const Clock& clock, int64_t untilNs, const std::function<void(int64_t)>& moveTo)
{
    for (;;) {
        Entry entry;
        int64_t due = 0;
        {
            std::lock_guard lock(mutex_);
            auto it = entries_.begin();
            while (it != entries_.end() && it->second.clock != &clock) ++it;
            if (it == entries_.end() || std::get<0>(it->first) > untilNs) return;
            due = std::get<0>(it->first);
            entry = std::move(it->second);
            entries_.erase(it);
        }
        moveTo(due);
        entry.runner(std::move(entry.task));
    }
}

}  // namespace orv

#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>

#include "platform/Scheduler.h"

namespace orv {

namespace {

class SystemClock : public Clock {
public:
    int64_t monotonicNs() const override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    QDateTime wallTime() const override { return QDateTime::currentDateTimeUtc(); }
};

SystemClock& systemClock()
{
    static SystemClock clock;
    return clock;
}

std::atomic<Clock*> installedClock{nullptr};
// Held shared while an installed clock is read, exclusively while one is replaced: a clock
// is never destroyed under a reader on another thread.
std::shared_mutex& installMutex()
{
    static auto* mutex = new std::shared_mutex;
    return *mutex;
}

template <typename Read>
auto readCurrent(Read read)
{
    // Without an installed clock (the application) no lock is taken.
    if (!installedClock.load(std::memory_order_acquire)) return read(static_cast<Clock&>(systemClock()));
    std::shared_lock lock(installMutex());
    Clock* clock = installedClock.load(std::memory_order_acquire);
    return read(clock ? *clock : static_cast<Clock&>(systemClock()));
}

}  // namespace

Clock& Clock::system()
{
    return systemClock();
}

Clock& Clock::current()
{
    Clock* clock = installedClock.load(std::memory_order_acquire);
    return clock ? *clock : systemClock();
}

void Clock::setCurrent(Clock* clock)
{
    std::unique_lock lock(installMutex());
    installedClock.store(clock, std::memory_order_release);
}

int64_t nowNs()
{
    return readCurrent([](Clock& clock) { return clock.monotonicNs(); });
}

QDateTime wallNow()
{
    return readCurrent([](Clock& clock) { return clock.wallTime(); });
}

struct FakeClock::Impl {
    mutable std::mutex mutex;
    const int64_t startNs;
    const QDateTime startWall;
    int64_t nowNs;
    std::mutex advanceMutex;  // one advance() at a time, so due tasks run in one order
};

FakeClock::FakeClock(int64_t startNs, QDateTime wall) : d(new Impl{{}, startNs, wall.toUTC(), startNs, {}}) {}

FakeClock::~FakeClock()
{
    Scheduler::instance().forgetClock(*this);
    // A clock destroyed while installed must not stay the current one, nor be read meanwhile.
    {
        std::unique_lock lock(installMutex());
        Clock* self = this;
        installedClock.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    }
    delete d;
}

int64_t FakeClock::monotonicNs() const
{
    std::lock_guard lock(d->mutex);
    return d->nowNs;
}

QDateTime FakeClock::wallTime() const
{
    std::lock_guard lock(d->mutex);
    // Derived from the start so that many small steps do not accumulate rounding.
    return d->startWall.addMSecs((d->nowNs - d->startNs) / 1'000'000);
}

void FakeClock::setTo(int64_t ns)
{
    std::lock_guard lock(d->mutex);
    if (ns > d->nowNs) d->nowNs = ns;
}

void FakeClock::advance(int64_t ns)
{
    if (ns < 0) ns = 0;
    std::lock_guard advancing(d->advanceMutex);
    const int64_t target = monotonicNs() + ns;
    // Step through the due tasks one by one so each sees the clock at its own due time and
    // tasks scheduled by them within the window run in this same call.
    Scheduler::instance().runDue(*this, target, [this](int64_t dueNs) { setTo(dueNs); });
    setTo(target);
}

}  // namespace orv

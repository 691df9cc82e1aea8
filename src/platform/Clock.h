// Monotonic and wall time for the whole process, swappable for a fake in tests.
#pragma once
#include <QDateTime>
#include <cstdint>

namespace orv {

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic nanoseconds since an arbitrary start (the host clock of the pipeline).
    virtual int64_t monotonicNs() const = 0;
    virtual QDateTime wallTime() const = 0;

    // The clock everything reads; the system clock unless a test installed another. To read
    // the time from any thread, prefer nowNs() and wallNow(): they hold the installed clock
    // while they read it, so a test can uninstall and destroy it meanwhile.
    static Clock& current();
    // Installs `clock` as current (nullptr restores the system clock). Not owned. Returns once
    // no nowNs() or wallNow() still reads the clock it replaces.
    static void setCurrent(Clock* clock);
    static Clock& system();
};

// Clock::current().monotonicNs() and Clock::current().wallTime(), safe against the clock being
// uninstalled on another thread.
int64_t nowNs();
QDateTime wallNow();

// A clock that moves only when told to. Timers scheduled through a Scheduler that reads
// this clock fire when advance() passes their time (see SerialQueue / Scheduler).
class FakeClock : public Clock {
public:
    explicit FakeClock(int64_t startNs = 1'000'000'000, QDateTime wall = QDateTime::currentDateTimeUtc());
    // Drops the tasks still waiting for this clock; uninstalls it when it is current.
    ~FakeClock() override;
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    int64_t monotonicNs() const override;
    QDateTime wallTime() const override;
    // Moves both clocks forward and runs every delayed task that became due, in due order,
    // each on the queue or thread that owns it; returns when they have run. While a task
    // runs the clock reads that task's due time. Call it from the test (main) thread.
    void advance(int64_t ns);
    void advanceMs(int64_t ms) { advance(ms * 1'000'000); }

private:
    void setTo(int64_t ns);
    struct Impl;
    Impl* d;
};

// Installs a clock for the lifetime of a scope (tests).
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock) { Clock::setCurrent(&clock); }
    ~ScopedClock() { Clock::setCurrent(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace orv

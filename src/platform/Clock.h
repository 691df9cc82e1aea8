// Monotonic and wall time for the whole process, swappable for a fake in tests.
#pragma once
#include <QDateTime>
#include <cstdint>

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic nanoseconds since an arbitrary start (the host clock of the pipeline).
    virtual int64_t monotonicNs() const = 0;
    virtual QDateTime wallTime() const = 0;

    // The clock everything reads; the system clock unless a test installed another.
    static Clock& current();
    // Installs `clock` as current (nullptr restores the system clock). Not owned.
    static void setCurrent(Clock* clock);
    static Clock& system();
};

// Shorthand for Clock::current().monotonicNs().
int64_t nowNs();

// A clock that moves only when told to. Timers scheduled through a Scheduler that reads
// this clock fire when advance() passes their time (see SerialQueue / Scheduler).
class FakeClock : public Clock {
public:
    explicit FakeClock(int64_t startNs = 1'000'000'000, QDateTime wall = QDateTime::currentDateTimeUtc());
    int64_t monotonicNs() const override;
    QDateTime wallTime() const override;
    // Moves both clocks forward and runs every delayed task that became due.
    void advance(int64_t ns);
    void advanceMs(int64_t ms) { advance(ms * 1'000'000); }
private:
    struct Impl;
    Impl* d;
};

// A log line for an event that a flood repeats (a refused connection): the first goes to the log
// as it is, then at most one a second, counting the ones left out since the last.
//
//   ORNXLogThrottle refusals_;
//   if (auto line = refusals_.note(text, nowNs)) ORNXLog(this, *line);
//   ...                                            // now and then (a timer):
//   if (auto line = refusals_.flush(nowNs)) ORNXLog(this, *line);
//
// Threads: one at a time (the owner's).
#pragma once
#include <QString>
#include <cstdint>
#include <optional>

class ORNXLogThrottle {
public:
    static constexpr int64_t kIntervalNs = 1'000'000'000;

    // The line to write now for one more event described by `line`, or nothing when it is
    // counted for later.
    std::optional<QString> note(const QString& line, int64_t nowNs);
    // The line about events counted and not written yet, once kIntervalNs has passed since the
    // last line written; nothing otherwise.
    std::optional<QString> flush(int64_t nowNs);
    // Whether events wait to be told by flush().
    bool pending() const { return leftOut_ > 0; }

private:
    QString summary();

    bool wrote_ = false;
    int64_t lastWriteNs_ = 0;
    uint64_t leftOut_ = 0;
    QString lastLeftOut_;
};

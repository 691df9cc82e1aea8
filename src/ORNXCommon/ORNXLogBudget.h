// Keeps any one kind of log line from filling the log, whoever makes the program repeat it.
//
// A kind is where a line is logged (its call site, or for Qt's messages their category). A
// kind may write a burst of kBurstLines lines at once, then one line per kRefillNs: the token
// bucket of the kernel's rate-limited print. A program that logs what it does (a device found,
// a session started, a choice made) stays well inside that, while a host that sends the same
// thing a thousand times a second gets one line a second of it. What a kind leaves out is
// counted; its next line written says how many ("[N more like this left out in the last S s]"),
// and a kind that goes quiet with lines left out has them told by a summary line within a second
// or two of its last one (takeSummaries()).
//
// Kinds that repeat (that have left a line out and have not yet refilled their burst) also share
// one budget of kSharedBytesPerSecond: however many kinds a flood reaches at once, their lines
// add up to a trickle. Every message is cut to kMaxMessageBytes, the rest counted in its place.
//
// So the log grows by at most about a megabyte a minute under any flood (the shared budget plus
// each kind's burst once), and a kind that is not repeated keeps every line.
//
// Thread-safe: callers on any thread.
#pragma once
#include <QString>
#include <atomic>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/Mutex.h"

class ORNXLogBudget {
public:
    // A kind of line: two values that name it (a file name's address and a line, or a Qt
    // category's name and the message type).
    struct Kind {
        const void* where = nullptr;
        uint32_t line = 0;
        bool operator==(const Kind& other) const = default;
    };

    struct Limits {
        // Lines a kind writes at once: a list the program logs in one go (the devices of a
        // home, the tracks of a file, a description's services) fits in it.
        int burstLines = 20;
        // Then one line of the kind per this long: a line a second tells that it goes on.
        int64_t refillNs = 1'000'000'000;
        // All repeating kinds together: about 700 KB a minute.
        int64_t sharedBytesPerSecond = 12 * 1024;
        // What the shared budget lets through at once, after a quiet time.
        int64_t sharedBurstBytes = 24 * 1024;
        // The longest message written; the longest the program makes itself (a device's
        // capabilities, a SOAP fault) stays well under it.
        int maxMessageBytes = 2048;
        // Kinds told by one summary batch at most; the rest wait for the next one.
        size_t maxSummaryLines = 8;
    };

    static constexpr int64_t kSummaryIntervalNs = 1'000'000'000;

    ORNXLogBudget() = default;
    explicit ORNXLogBudget(Limits limits) : limits_(limits) {}

    // The process's budget, which ORNXLog uses.
    static ORNXLogBudget& shared();

    // The message to write for a line of `kind` logged at `nowNs` (cut, and telling what its
    // kind left out before), or nothing when the line is left out.
    std::optional<QString> admit(Kind kind, const QString& message, int64_t nowNs);
    // The summaries due at `nowNs`, for kinds whose lines left out have not been told by a
    // later line of theirs for a second: one batch a second at most, kMaxSummaryLines lines.
    std::vector<QString> takeSummaries(int64_t nowNs);
    // Whether takeSummaries(nowNs) could return anything (cheap; lock-free when nothing waits).
    bool summariesDue(int64_t nowNs) const;

    // `text` cut to about `maxBytes` bytes of UTF-8 (never inside a character), followed by
    // "… (N bytes left out)" when it was longer.
    static QString cut(const QString& text, int maxBytes);

    const Limits& limits() const { return limits_; }

private:
    struct KindHash {
        size_t operator()(const Kind& kind) const
        {
            return std::hash<const void*>()(kind.where) ^ (size_t(kind.line) << 16);
        }
    };
    struct State {
        double tokens = 0;
        int64_t refilledAtNs = 0;
        bool repeating = false;  // left a line out since its burst was last full
        uint64_t leftOut = 0;    // not yet told
        int64_t leftOutSinceNs = 0;
        int64_t lastLeftOutNs = 0;
        QString example;  // the start of the last line left out, for a summary
    };

    void refill(State& state, int64_t nowNs) const ORNX_REQUIRES(mutex_);
    bool takeShared(int64_t bytes, int64_t nowNs) ORNX_REQUIRES(mutex_);
    void leaveOut(State& state, const QString& message, int64_t nowNs) ORNX_REQUIRES(mutex_);
    static QString secondsText(int64_t ns);

    const Limits limits_{};
    mutable orv::Mutex mutex_;
    std::unordered_map<Kind, State, KindHash> kinds_ ORNX_GUARDED_BY(mutex_);
    double sharedBytes_ ORNX_GUARDED_BY(mutex_) = -1;  // -1: full, not yet used
    int64_t sharedRefilledAtNs_ ORNX_GUARDED_BY(mutex_) = 0;
    std::atomic<uint64_t> untold_{0};                    // kinds with lines left out and not yet told
    std::atomic<int64_t> lastSummaryNs_{INT64_MIN / 2};  // written under the lock
};

// An ordered table of ICU regular expressions with a value each, compiled once. A lookup
// searches the text with each pattern in order and answers the first that matches. Patterns
// come from downloaded lists and texts from devices on the network, so each match runs with
// ICU's time limit on a text of bounded length; a pattern that does not compile is logged and
// never matches, one that runs out of time is logged and counts as no match for that lookup.
#pragma once
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Mutex.h"

struct URegularExpression;

class ORNXRegexPatternTable {
public:
    // ICU match-engine steps (each of the order of a millisecond or less). Model names are
    // short and honest patterns finish in a few steps; lookups run per HTTP request, so a
    // runaway pattern must stop within tens of milliseconds.
    static constexpr int32_t kTimeLimitSteps = 50;
    // Patterns see at most this many UTF-16 units of a text. Device descriptions keep model
    // names under 32 characters and friendly names under 64; anything far longer is junk or
    // an attack, and its length alone would exhaust the time limit of every pattern.
    static constexpr qsizetype kMaxTextLength = 256;
    // Log lines quote at most this many characters of a text or a pattern.
    static constexpr qsizetype kMaxLoggedLength = 80;

    // (pattern, value) pairs in the order they are tried.
    explicit ORNXRegexPatternTable(const std::vector<std::pair<QString, QVariant>>& entries = {});
    ~ORNXRegexPatternTable();
    ORNXRegexPatternTable(const ORNXRegexPatternTable&) = delete;
    ORNXRegexPatternTable& operator=(const ORNXRegexPatternTable&) = delete;

    struct Match {
        QString pattern;
        QVariant value;
    };
    // The first entry whose pattern is found anywhere in the text's first kMaxTextLength
    // units (case-sensitive).
    std::optional<Match> firstMatch(const QString& text) const;

    size_t size() const { return entries_.size(); }
    QStringList patterns() const;

private:
    struct Entry {
        QString pattern;
        QVariant value;
    };
    struct Matcher {
        URegularExpression* regex = nullptr;  // null when the pattern does not compile
    };

    std::vector<Entry> entries_;  // set by the constructor only
    // ICU expression objects hold the text being matched: one lookup at a time, from any
    // thread. One matcher per entry, in the same order.
    mutable orv::Mutex mutex_;
    mutable std::vector<Matcher> matchers_ ORNX_GUARDED_BY(mutex_);
};

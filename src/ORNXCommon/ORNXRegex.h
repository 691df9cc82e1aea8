// ICU regular expressions with a bounded run time, for patterns that come from files or the
// network (capability lists, support lists) as well as our own.
#pragma once
#include <QString>
#include <optional>

class ORNXRegex {
public:
    // Whether `pattern` matches somewhere in `text`. Nothing when the pattern does not
    // compile or the match ran out of time; both are logged.
    static std::optional<bool> findIn(const QString& pattern, const QString& text);
    // Whether `pattern` matches the whole of `text` (same failures as findIn).
    static std::optional<bool> matchesWhole(const QString& pattern, const QString& text);
    // The first match of `pattern` in `text` (empty when none), or nothing on failure.
    static std::optional<QString> firstMatch(const QString& pattern, const QString& text);

    // Match-engine steps an expression may take before it is stopped (ICU counts in steps of
    // the order of a millisecond); honest patterns of the capability lists need a few.
    static constexpr int32_t kTimeLimitSteps = 1000;
};

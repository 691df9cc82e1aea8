#include "ORNXModel/renderers/ORNXRegexPatternTable.h"

#include <unicode/uregex.h>

#include <QStringList>

#include "ORNXCommon/ORNXLog.h"

ORNXRegexPatternTable::ORNXRegexPatternTable(const std::vector<std::pair<QString, QVariant>>& entries)
{
    entries_.reserve(entries.size());
    for (const auto& [pattern, value] : entries) {
        Entry entry{pattern, value, nullptr};
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError{};
        entry.regex = uregex_open(reinterpret_cast<const UChar*>(pattern.utf16()), int32_t(pattern.size()), 0,
                                  &parseError, &status);
        if (U_SUCCESS(status) && entry.regex) uregex_setTimeLimit(entry.regex, kTimeLimitSteps, &status);
        if (U_FAILURE(status)) {
            ORNXLog(this,
                    QStringLiteral("ERROR: pattern \"%1\" is not a regular expression (%2 at offset %3)")
                        .arg(pattern, QString::fromLatin1(u_errorName(status)))
                        .arg(parseError.offset));
            if (entry.regex) uregex_close(entry.regex);
            entry.regex = nullptr;
        }
        entries_.push_back(std::move(entry));
    }
}

ORNXRegexPatternTable::~ORNXRegexPatternTable()
{
    for (Entry& entry : entries_)
        if (entry.regex) uregex_close(entry.regex);
}

std::optional<ORNXRegexPatternTable::Match> ORNXRegexPatternTable::firstMatch(const QString& text) const
{
    std::lock_guard lock(mutex_);
    for (Entry& entry : entries_) {
        if (!entry.regex || entry.timedOut) continue;
        UErrorCode status = U_ZERO_ERROR;
        uregex_setText(entry.regex, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()),
                       &status);
        const UBool found = U_SUCCESS(status) ? uregex_find(entry.regex, 0, &status) : false;
        // Detach the text: it does not outlive this call.
        UErrorCode resetStatus = U_ZERO_ERROR;
        uregex_setText(entry.regex, u"", 0, &resetStatus);
        if (U_FAILURE(status)) {
            entry.timedOut = status == U_REGEX_TIME_OUT;
            ORNXLog(this, QStringLiteral("ERROR: pattern \"%1\" stopped on \"%2\": %3%4")
                              .arg(entry.pattern, text, QString::fromLatin1(u_errorName(status)),
                                   entry.timedOut ? QStringLiteral("; pattern disabled") : QString()));
            continue;
        }
        if (found) return Match{entry.pattern, entry.value};
    }
    return std::nullopt;
}

QStringList ORNXRegexPatternTable::patterns() const
{
    QStringList result;
    for (const Entry& entry : entries_) result.append(entry.pattern);
    return result;
}

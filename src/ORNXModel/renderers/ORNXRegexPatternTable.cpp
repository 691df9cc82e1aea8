#include "ORNXModel/renderers/ORNXRegexPatternTable.h"

#include <unicode/uregex.h>

#include <QStringList>

#include "ORNXCommon/ORNXLog.h"

namespace {

// A text as a log line quotes it: its start, and its length when that is not all of it.
QString excerpt(const QString& text)
{
    if (text.size() <= ORNXRegexPatternTable::kMaxLoggedLength) return text;
    return QStringLiteral("%1... (%2 characters)")
        .arg(text.left(ORNXRegexPatternTable::kMaxLoggedLength), QString::number(text.size()));
}

}  // namespace

ORNXRegexPatternTable::ORNXRegexPatternTable(const std::vector<std::pair<QString, QVariant>>& entries)
{
    entries_.reserve(entries.size());
    matchers_.reserve(entries.size());
    for (const auto& [pattern, value] : entries) {
        Matcher matcher;
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError{};
        matcher.regex = uregex_open(reinterpret_cast<const UChar*>(pattern.utf16()), int32_t(pattern.size()),
                                    0, &parseError, &status);
        if (U_SUCCESS(status) && matcher.regex) uregex_setTimeLimit(matcher.regex, kTimeLimitSteps, &status);
        if (U_FAILURE(status)) {
            ORNXLog(this,
                    QStringLiteral("ERROR: pattern \"%1\" is not a regular expression (%2 at offset %3)")
                        .arg(excerpt(pattern), QString::fromLatin1(u_errorName(status)),
                             QString::number(parseError.offset)));
            if (matcher.regex) uregex_close(matcher.regex);
            matcher.regex = nullptr;
        }
        entries_.push_back(Entry{pattern, value});
        matchers_.push_back(matcher);
    }
}

ORNXRegexPatternTable::~ORNXRegexPatternTable()
{
    for (Matcher& matcher : matchers_)
        if (matcher.regex) uregex_close(matcher.regex);
}

std::optional<ORNXRegexPatternTable::Match> ORNXRegexPatternTable::firstMatch(const QString& text) const
{
    const QString bounded = text.left(kMaxTextLength);
    orv::MutexLock lock(mutex_);
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        Matcher& matcher = matchers_[i];
        if (!matcher.regex) continue;
        UErrorCode status = U_ZERO_ERROR;
        uregex_setText(matcher.regex, reinterpret_cast<const UChar*>(bounded.utf16()),
                       int32_t(bounded.size()), &status);
        const UBool found = U_SUCCESS(status) ? uregex_find(matcher.regex, 0, &status) : false;
        // Detach the text: it does not outlive this call.
        UErrorCode resetStatus = U_ZERO_ERROR;
        uregex_setText(matcher.regex, u"", 0, &resetStatus);
        if (U_FAILURE(status)) {
            // Out of time (or memory) on this text: no match here; the next text may match.
            ORNXLog(this, QStringLiteral("ERROR: pattern \"%1\" stopped on \"%2\": %3")
                              .arg(excerpt(entry.pattern), excerpt(text),
                                   QString::fromLatin1(u_errorName(status))));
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

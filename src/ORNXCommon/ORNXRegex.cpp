#include "ORNXCommon/ORNXRegex.h"

#include <unicode/uregex.h>

#include <memory>

#include "ORNXCommon/ORNXLog.h"

namespace {

enum class Mode { Find, Whole };

struct RegexCloser {
    void operator()(URegularExpression* regex) const { uregex_close(regex); }
};
using RegexPtr = std::unique_ptr<URegularExpression, RegexCloser>;

// Runs one match; the matched text goes to `matched` when asked for.
std::optional<bool> run(const QString& pattern, const QString& text, Mode mode, QString* matched)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    RegexPtr regex(uregex_open(reinterpret_cast<const UChar*>(pattern.utf16()), int32_t(pattern.size()), 0,
                               &parseError, &status));
    if (U_FAILURE(status) || !regex) {
        ORNXLogClass("ORNXRegex", QStringLiteral("ERROR: bad regular expression \"%1\": %2 at offset %3")
                                      .arg(pattern, QString::fromLatin1(u_errorName(status)),
                                           QString::number(parseError.offset)));
        return std::nullopt;
    }
    uregex_setTimeLimit(regex.get(), ORNXRegex::kTimeLimitSteps, &status);
    uregex_setText(regex.get(), reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &status);
    const UBool found =
        mode == Mode::Whole ? uregex_matches(regex.get(), 0, &status) : uregex_find(regex.get(), 0, &status);
    if (U_FAILURE(status)) {
        ORNXLogClass("ORNXRegex", QStringLiteral("ERROR: regular expression \"%1\" stopped: %2")
                                      .arg(pattern, QString::fromLatin1(u_errorName(status))));
        return std::nullopt;
    }
    if (found && matched) {
        const int32_t start = uregex_start(regex.get(), 0, &status);
        const int32_t end = uregex_end(regex.get(), 0, &status);
        if (U_SUCCESS(status) && start >= 0 && end >= start) *matched = text.mid(start, end - start);
    }
    return found != 0;
}

}  // namespace

std::optional<bool> ORNXRegex::findIn(const QString& pattern, const QString& text)
{
    return run(pattern, text, Mode::Find, nullptr);
}

std::optional<bool> ORNXRegex::matchesWhole(const QString& pattern, const QString& text)
{
    return run(pattern, text, Mode::Whole, nullptr);
}

std::optional<QString> ORNXRegex::firstMatch(const QString& pattern, const QString& text)
{
    QString matched;
    const auto found = run(pattern, text, Mode::Find, &matched);
    if (!found) return std::nullopt;
    return *found ? matched : QString();
}

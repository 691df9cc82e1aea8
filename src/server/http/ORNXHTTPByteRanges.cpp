#include "server/http/ORNXHTTPByteRanges.h"

#include <QStringList>
#include <algorithm>
#include <optional>

namespace {
// Digits only: no sign, no blanks inside, no overflow.
std::optional<uint64_t> parseNumber(const QString& text)
{
    if (text.isEmpty()) return std::nullopt;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}
}  // namespace

std::vector<ORNXHTTPByteRange> ORNXHTTPByteRanges::parseRangeRequest(const QString& rangeHeader,
                                                                     uint64_t contentLength)
{
    const qsizetype equals = rangeHeader.indexOf(QLatin1Char('='));
    if (equals < 0) return {};
    if (rangeHeader.left(equals).trimmed().compare(QStringLiteral("bytes"), Qt::CaseInsensitive) != 0)
        return {};
    const uint64_t L = contentLength;
    std::vector<ORNXHTTPByteRange> ranges;
    for (const QString& rawItem : rangeHeader.mid(equals + 1).split(QLatin1Char(','))) {
        const QString item = rawItem.trimmed();
        const qsizetype dash = item.indexOf(QLatin1Char('-'));
        if (dash < 0) {
            const auto n = parseNumber(item);
            if (!n || *n >= L) return {};
            ranges.push_back({*n, 1});
        } else if (dash == 0) {
            // A suffix of 0 bytes selects nothing (and has no last byte to name).
            const auto n = parseNumber(item.mid(1));
            if (!n || *n == 0 || *n > L) return {};
            ranges.push_back({L - *n, *n});
        } else if (dash == item.size() - 1) {
            const auto a = parseNumber(item.left(dash));
            if (!a || *a >= L) return {};
            ranges.push_back({*a, L - *a});
        } else {
            const auto a = parseNumber(item.left(dash));
            const auto b = parseNumber(item.mid(dash + 1));
            if (!a || !b || *a > *b || *b >= L) return {};
            ranges.push_back({*a, *b - *a + 1});
        }
    }
    if (ranges.empty()) return {};
    std::sort(ranges.begin(), ranges.end(),
              [](const ORNXHTTPByteRange& x, const ORNXHTTPByteRange& y) { return x.start < y.start; });
    for (size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].start < ranges[i - 1].end()) return {};
    return ranges;
}

QString ORNXHTTPByteRanges::rangeText(const ORNXHTTPByteRange& range)
{
    return QStringLiteral("%1-%2").arg(range.start).arg(range.start + range.length - 1);
}

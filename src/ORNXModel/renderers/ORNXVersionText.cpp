#include "ORNXModel/renderers/ORNXVersionText.h"

#include <QStringList>
#include <algorithm>

namespace {
// Longer texts are not versions (and would not fit the numbers anyway).
constexpr qsizetype kMaxVersionLength = 64;
}  // namespace

std::optional<ORNXVersionText::Components> ORNXVersionText::parse(const std::optional<QString>& text)
{
    if (!text || text->isEmpty() || text->size() > kMaxVersionLength) return std::nullopt;
    Components components;
    for (const QString& piece : text->split(QLatin1Char('.'))) {
        if (piece.isEmpty() ||
            !std::all_of(piece.begin(), piece.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return std::nullopt;
        bool ok = false;
        const unsigned long long value = piece.toULongLong(&ok);
        if (!ok) return std::nullopt;
        components.push_back(value);
    }
    return components;
}

int ORNXVersionText::compare(const Components& a, const Components& b)
{
    const size_t count = std::max(a.size(), b.size());
    for (size_t i = 0; i < count; ++i) {
        const unsigned long long left = i < a.size() ? a[i] : 0;
        const unsigned long long right = i < b.size() ? b[i] : 0;
        if (left != right) return left < right ? -1 : 1;
    }
    return 0;
}

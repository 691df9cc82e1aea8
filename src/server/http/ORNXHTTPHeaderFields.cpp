#include "server/http/ORNXHTTPHeaderFields.h"

#include <algorithm>

#include "ORNXCommon/ORNXLog.h"

namespace {
bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
}  // namespace

void ORNXHTTPHeaderFields::set(const QString& name, const QString& value)
{
    auto first =
        std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return sameName(f.first, name); });
    if (first == fields_.end()) {
        fields_.emplace_back(name, value);
        return;
    }
    *first = {name, value};
    fields_.erase(
        std::remove_if(first + 1, fields_.end(), [&](const Field& f) { return sameName(f.first, name); }),
        fields_.end());
}

void ORNXHTTPHeaderFields::add(const QString& name, const QString& value)
{
    fields_.emplace_back(name, value);
}

void ORNXHTTPHeaderFields::remove(const QString& name)
{
    std::erase_if(fields_, [&](const Field& field) { return sameName(field.first, name); });
}

std::optional<QString> ORNXHTTPHeaderFields::value(const QString& name) const
{
    for (const auto& field : fields_)
        if (sameName(field.first, name)) return field.second;
    return std::nullopt;
}

int ORNXHTTPHeaderFields::count(const QString& name) const
{
    return int(std::count_if(fields_.begin(), fields_.end(),
                             [&](const Field& field) { return sameName(field.first, name); }));
}

QByteArray ORNXHTTPHeaderFields::serialize() const
{
    QByteArray out;
    for (const auto& [name, value] : fields_) {
        // Values come partly from downloaded device tables and file names: a line break would
        // end the field early and let the rest pose as headers of its own.
        const auto breaksLine = [](const QString& text) {
            return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
        };
        if (breaksLine(name) || breaksLine(value) || name.contains(QLatin1Char(':'))) {
            ORNXLogClass("ORNXHTTPHeaderFields",
                         QStringLiteral("WARNING: header field %1 holds a line break; left out")
                             .arg(name.simplified()));
            continue;
        }
        out += name.toLatin1();
        out += ": ";
        out += value.toUtf8();
        out += "\r\n";
    }
    return out;
}

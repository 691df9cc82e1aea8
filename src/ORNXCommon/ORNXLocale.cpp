#include "ORNXCommon/ORNXLocale.h"

#include <QHash>
#include <QStringList>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXStringUtilities.h"
#include "platform/Guarded.h"
#include "platform/Paths.h"
#include "platform/Value.h"

namespace {

// Language -> table; any thread asks for texts. A table is read once, under the lock.
orv::Guarded<QHash<QString, QVariantMap>> tables;

QVariantMap tableForLanguage(const QString& language)
{
    return tables.with([&](QHash<QString, QVariantMap>& read) {
        auto it = read.find(language);
        if (it != read.end()) return *it;
        QVariantMap table;
        const QString path =
            orv::Paths::bundle() + QStringLiteral("/strings/") + language + QStringLiteral(".plist");
        if (const auto value = orv::Plist::readFile(path); value && value->typeId() == QMetaType::QVariantMap)
            table = value->toMap();
        read.insert(language, table);
        return table;
    });
}

}  // namespace

QString ORNXLocale::GetCurrentLocale()
{
    return QStringLiteral("en");
}

QString ORNXLocale::GetCurrentLanguage()
{
    return QStringLiteral("en");
}

QString ORNXLocale::GetStringForLanguage(const QString& key, const QString& language)
{
    const QVariantMap table = tableForLanguage(language);
    const auto it = table.constFind(key);
    if (it == table.cend() || it->toString().isEmpty()) return key;
    return it->toString();
}

QString ORNXLocale::GetString(const QString& key)
{
    return GetStringForLanguage(key, GetCurrentLanguage());
}

QString ORNXLocale::GetFormattedString(const QString& key, const QVariantMap& formatDictionary)
{
    return GetFormattedString(key, formatDictionary, 0, QString());
}

QString ORNXLocale::GetFormattedString(const QString& key, const QVariantMap& formatDictionary, int32_t limit,
                                       const QString& limitPhrase)
{
    QString text = GetString(key);
    if (formatDictionary.isEmpty()) return text;
    text = ORNXStringUtilities::stringByReplacingOccurrencesOfStrings(
               text, formatDictionary.keys(),
               [&] {
                   QStringList values;
                   for (const QVariant& v : formatDictionary) values.append(v.toString());
                   return values;
               }())
               .value_or(text);
    // "..." takes three places of the limit.
    constexpr int32_t kEllipsisLength = 3;
    // A limit too small to hold the ellipsis counts as fitting.
    if (limit < kEllipsisLength || limitPhrase.isEmpty() || text.size() <= qsizetype(limit) - kEllipsisLength)
        return text;
    if (!formatDictionary.contains(limitPhrase)) return text;
    const QString value = formatDictionary.value(limitPhrase).toString();
    if (value.isEmpty()) return text;
    const qsizetype excess = text.size() - (qsizetype(limit) - kEllipsisLength);
    const qsizetype keep = value.size() - excess - 1;
    const QString shortened = value.left(std::max<qsizetype>(keep, 0)) + QStringLiteral("...");
    return text.replace(value, shortened);
}

void ORNXLocale::resetCache()
{
    tables.set({});
}

#include "ORNXCommon/ORNXArrayAdditions.h"

#include <QVariantMap>

#include "ORNXCommon/ORNXRegex.h"

namespace {

bool isString(const QVariant& value)
{
    return value.typeId() == QMetaType::QString;
}

QVariant nullValue()
{
    return QVariant::fromValue(nullptr);
}

QVariantList toVariantList(const QStringList& list)
{
    QVariantList out;
    out.reserve(list.size());
    for (const QString& s : list) out.append(s);
    return out;
}

}  // namespace

void ORNXArrayAdditions::forEach(const QVariantList& list,
                                 const std::function<void(const QVariant&)>& callback)
{
    if (!callback) return;
    for (const QVariant& element : list) callback(element);
}

std::optional<QVariantList> ORNXArrayAdditions::select(
    const QVariantList& list, const std::function<QVariant(const QVariant&)>& callback)
{
    if (list.isEmpty() || !callback) return std::nullopt;
    QVariantList out;
    out.reserve(list.size());
    for (const QVariant& element : list) {
        QVariant result = callback(element);
        out.append(result.isValid() ? result : nullValue());
    }
    return out;
}

std::optional<QVariantList> ORNXArrayAdditions::where(const QVariantList& list,
                                                      const std::function<bool(const QVariant&)>& callback)
{
    if (list.isEmpty() || !callback) return std::nullopt;
    QVariantList out;
    for (const QVariant& element : list) {
        if (callback(element)) out.append(element);
    }
    return out;
}

QVariant ORNXArrayAdditions::singleOrDefault(const QVariantList& list,
                                             const std::function<bool(const QVariant&)>& callback)
{
    const auto found = where(list, callback);
    return found && !found->isEmpty() ? found->first() : QVariant();
}

bool ORNXArrayAdditions::containsStringFromArray(const QVariantList& list, const QStringList& strings)
{
    for (const QString& candidate : strings) {
        for (const QVariant& element : list) {
            if (isString(element) && element.toString() == candidate) return true;
        }
    }
    return false;
}

bool ORNXArrayAdditions::containsStringFromArray(const QStringList& list, const QStringList& strings)
{
    return containsStringFromArray(toVariantList(list), strings);
}

bool ORNXArrayAdditions::containsNSString(const QVariantList& list, const QString& string, bool caseSensitive)
{
    for (const QVariant& element : list) {
        if (!isString(element)) continue;
        if (caseSensitive ? element.toString() == string
                          : element.toString().compare(string, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool ORNXArrayAdditions::containsNSString(const QStringList& list, const QString& string, bool caseSensitive)
{
    return list.contains(string, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

QString ORNXArrayAdditions::firstRegexMatchingString(const QStringList& patterns, const QString& string)
{
    for (const QString& pattern : patterns) {
        if (ORNXRegex::findIn(pattern, string).value_or(false)) return pattern;
    }
    return QString();
}

QString ORNXArrayAdditions::firstRegexMatchingString(const QVariantList& patterns, const QString& string)
{
    QStringList strings;
    for (const QVariant& pattern : patterns) {
        if (isString(pattern)) strings.append(pattern.toString());
    }
    return firstRegexMatchingString(strings, string);
}

QString ORNXArrayAdditions::describe(const QVariant& value)
{
    if (!value.isValid() || value.typeId() == QMetaType::Nullptr) return QStringLiteral("<null>");
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList)
        return descriptionsOfItemsInOneLine(value.toList());
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        QStringList parts;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            parts.append(QStringLiteral("%1 = %2").arg(it.key(), describe(it.value())));
        return QStringLiteral("{") + parts.join(QStringLiteral("; ")) + QStringLiteral("}");
    }
    if (value.typeId() == QMetaType::QByteArray)
        return QStringLiteral("<%1>").arg(QString::fromLatin1(value.toByteArray().toHex()));
    if (value.canConvert<QString>()) return value.toString();
    return QStringLiteral("<%1>").arg(QString::fromLatin1(value.typeName()));
}

QString ORNXArrayAdditions::descriptionsOfItemsInOneLine(const QVariantList& list)
{
    QStringList parts;
    parts.reserve(list.size());
    for (const QVariant& element : list) parts.append(QStringLiteral("\"%1\"").arg(describe(element)));
    return QStringLiteral("(") + parts.join(QStringLiteral(", ")) + QStringLiteral(")");
}

QString ORNXArrayAdditions::descriptionsOfItemsInOneLine(const QStringList& list)
{
    return descriptionsOfItemsInOneLine(toVariantList(list));
}

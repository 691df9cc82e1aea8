// Additions to lists of values that the SDK uses in many places ("Blocks" on arrays).
//
// A list element that stands for "nothing" inside a list is the null value
// QVariant::fromValue(nullptr) (see ORNXIsNull).
#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <optional>

class ORNXArrayAdditions {
public:
    static void forEach(const QVariantList& list, const std::function<void(const QVariant&)>& callback);
    // The callback's results in order, the null value for an invalid result; nothing (not an
    // empty list) for an empty receiver.
    static std::optional<QVariantList> select(const QVariantList& list,
                                              const std::function<QVariant(const QVariant&)>& callback);
    // The elements the callback accepts; nothing for an empty receiver.
    static std::optional<QVariantList> where(const QVariantList& list,
                                             const std::function<bool(const QVariant&)>& callback);
    // The first accepted element, or an invalid value.
    static QVariant singleOrDefault(const QVariantList& list,
                                    const std::function<bool(const QVariant&)>& callback);
    // Whether some string of `strings` equals some string element of `list`.
    static bool containsStringFromArray(const QVariantList& list, const QStringList& strings);
    static bool containsStringFromArray(const QStringList& list, const QStringList& strings);
    // Case-sensitive: an equal string element; otherwise a case-insensitive comparison.
    static bool containsNSString(const QVariantList& list, const QString& string, bool caseSensitive);
    static bool containsNSString(const QStringList& list, const QString& string, bool caseSensitive);
    // The first element that, read as an ICU regular expression, matches somewhere in
    // `string`; a null string when none does. Patterns run with a time limit.
    static QString firstRegexMatchingString(const QStringList& patterns, const QString& string);
    static QString firstRegexMatchingString(const QVariantList& patterns, const QString& string);
    // "(" then each element's description in double quotes, separated by ", ", then ")".
    static QString descriptionsOfItemsInOneLine(const QVariantList& list);
    static QString descriptionsOfItemsInOneLine(const QStringList& list);

    // The text a value shows in logs: strings and numbers as themselves, "<null>" for the
    // null value, lists and maps in the one-line form.
    static QString describe(const QVariant& value);
};

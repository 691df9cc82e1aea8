// The SDK's text table: texts by key, from the bundle's string table of a language
// ("strings/<language>.plist", a dictionary from key to text). A missing key yields the key.
#pragma once
#include <QString>
#include <QVariantMap>
#include <cstdint>

class ORNXLocale {
public:
    static QString GetCurrentLocale();    // "en"
    static QString GetCurrentLanguage();  // "en"
    static QString GetStringForLanguage(const QString& key, const QString& language);
    static QString GetString(const QString& key);
    // The text of `key` with each key of `formatDictionary` replaced by its value.
    static QString GetFormattedString(const QString& key, const QVariantMap& formatDictionary);
    // The same; when the result is longer than `limit` - 3 characters (UTF-16 units), the
    // value of `limitPhrase` is shortened with "..." so that the text fits in `limit` - 1.
    // When the phrase is not a key of the dictionary the text stays as it is; when its value
    // is too short to give up enough characters, the value becomes "..." alone.
    static QString GetFormattedString(const QString& key, const QVariantMap& formatDictionary, int32_t limit,
                                      const QString& limitPhrase);
    // Forgets the tables read so far (tests, or after the bundle changed).
    static void resetCache();
};

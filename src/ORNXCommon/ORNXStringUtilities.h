// Text helpers the SDK uses in many places (search, replacement, URL and XML escaping, tag
// removal).
#pragma once
#include <QString>
#include <QStringList>
#include <optional>

class ORNXStringUtilities {
public:
    static bool containsString(const QString& receiver, const QString& string, bool caseSensitive);
    // Replaces every occurrence of targets[i] by replacements[i], pair after pair (a later pair
    // sees the results of earlier ones). Misuse (an empty list, or lists of different lengths)
    // is logged and refused with nothing.
    static std::optional<QString> stringByReplacingOccurrencesOfStrings(const QString& receiver,
                                                                        const QStringList& targets,
                                                                        const QStringList& replacements);
    // Removes existing percent escapes, then escapes what may not stand in a URL (reserved
    // characters such as "&" and "/" stay). Nothing when the escapes cannot be removed.
    static std::optional<QString> stringByURLEncoding(const QString& receiver);
    // Removes percent escapes (UTF-8); nothing for a malformed escape or bytes that are not UTF-8.
    static std::optional<QString> stringByURLDecoding(const QString& receiver);
    // "&" <-> "&amp;" only.
    static QString stringByXMLBracketsEncoding(const QString& receiver);
    static QString stringByXMLBracketsDecoding(const QString& receiver);
    // Replaces each "<...>" tag by one blank, then trims; a null string stays null.
    static QString stringByRemovingHTMLTags(const QString& string);
    // Keeps the text between tags, each piece followed by one blank, then trims.
    static QString stringByRemovingHTMLTags2(const QString& string);
};

// Turns an XML document into nested dictionaries.
//
// The result holds one key, the document element's name. Each element is a QVariantMap of
// its attributes (name -> text), of its child elements under their names (a name met again
// under the same parent turns the value into a QVariantList in document order) and of its
// character data under "text" when there is any (white space included, not trimmed). All
// character data met since the previous element end belongs to the next element that ends.
// Documents with a DTD are refused: no entity of a received document is expanded. So are
// documents nested deeper than 256 elements.
#pragma once
#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <optional>

class XMLReader {
public:
    // Nothing when the data is empty or not well-formed XML; the parser's message goes to `error`.
    static std::optional<QVariantMap> dictionaryForXMLData(const QByteArray& data, QString* error = nullptr);
    static std::optional<QVariantMap> dictionaryForXMLString(const QString& string, QString* error = nullptr);
};

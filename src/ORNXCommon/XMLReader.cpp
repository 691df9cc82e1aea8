#include "ORNXCommon/XMLReader.h"

#include <QVariantList>
#include <QXmlStreamReader>
#include <vector>

namespace {

const QString kTextKey = QStringLiteral("text");
// Device descriptions and status answers nest a handful of levels. The nested values are
// released recursively, so a document nested without bound would exhaust the stack.
constexpr size_t kMaxDepth = 256;

struct OpenElement {
    QString name;
    QVariantMap dictionary;
};

// Stores `child` under `name` in `parent`: alone the first time, then as a list in order.
void addChild(QVariantMap& parent, const QString& name, QVariantMap child)
{
    auto it = parent.find(name);
    if (it == parent.end()) {
        parent.insert(name, child);
    } else if (it->typeId() == QMetaType::QVariantList) {
        // Appended in place: the list has no other owner, so this neither copies the list
        // nor the siblings already in it.
        static_cast<QVariantList*>(it->data())->append(std::move(child));
    } else {
        *it = QVariantList{*it, child};
    }
}

}  // namespace

std::optional<QVariantMap> XMLReader::dictionaryForXMLData(const QByteArray& data, QString* error)
{
    if (data.isEmpty()) {
        if (error) *error = QStringLiteral("no XML data");
        return std::nullopt;
    }
    QXmlStreamReader reader(data);
    reader.setNamespaceProcessing(false);
    std::vector<OpenElement> stack;
    stack.push_back({QString(), QVariantMap()});  // the root dictionary
    QString textInProgress;
    bool sawDocumentElement = false;

    while (!reader.atEnd()) {
        switch (reader.readNext()) {
            case QXmlStreamReader::DTD:
                reader.raiseError(QStringLiteral("documents with a DTD are not accepted"));
                break;
            case QXmlStreamReader::StartElement: {
                if (stack.size() > kMaxDepth) {
                    reader.raiseError(QStringLiteral("elements nested deeper than %1 levels").arg(kMaxDepth));
                    break;
                }
                OpenElement element{reader.qualifiedName().toString(), QVariantMap()};
                for (const QXmlStreamAttribute& attribute : reader.attributes())
                    element.dictionary.insert(attribute.qualifiedName().toString(),
                                              attribute.value().toString());
                stack.push_back(std::move(element));
                sawDocumentElement = true;
                break;
            }
            case QXmlStreamReader::Characters:
                textInProgress += reader.text();
                break;
            case QXmlStreamReader::EndElement: {
                OpenElement element = std::move(stack.back());
                stack.pop_back();
                if (!textInProgress.isEmpty()) {
                    element.dictionary.insert(kTextKey, textInProgress);
                    textInProgress.clear();
                }
                addChild(stack.back().dictionary, element.name, std::move(element.dictionary));
                break;
            }
            default:
                break;
        }
    }
    if (reader.hasError() || !sawDocumentElement) {
        if (error)
            *error = reader.hasError() ? QStringLiteral("%1 (line %2, column %3)")
                                             .arg(reader.errorString(), QString::number(reader.lineNumber()),
                                                  QString::number(reader.columnNumber()))
                                       : QStringLiteral("no document element");
        return std::nullopt;
    }
    return stack.front().dictionary;
}

std::optional<QVariantMap> XMLReader::dictionaryForXMLString(const QString& string, QString* error)
{
    return dictionaryForXMLData(string.toUtf8(), error);
}

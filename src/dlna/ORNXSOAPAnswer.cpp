#include "dlna/ORNXSOAPAnswer.h"

#include <QXmlStreamReader>

namespace {
// The text of the element the reader has just opened, its children's text included, read
// to its end tag in one loop (no call per nested element, so no nesting overflows the stack).
// Empty with the reader in error for a DTD or an entity reference.
QString readWholeText(QXmlStreamReader& xml)
{
    QString text;
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.readNext()) {
            case QXmlStreamReader::StartElement:
                ++depth;
                break;
            case QXmlStreamReader::EndElement:
                --depth;
                break;
            case QXmlStreamReader::Characters:
                text += xml.text();
                break;
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::EntityReference:
                xml.raiseError(QStringLiteral("DTD or entity in an action answer"));
                return {};
            default:
                break;
        }
    }
    return text;
}

// Walks the elements below the one the reader has just opened, to its end tag, in one loop:
// `visit` is called with each start element's name and returns true when it read the element
// to its end (readWholeText), false to walk into it. false for a DTD, an entity reference or
// an error of the reader.
template <class Visit>
bool walkBelow(QXmlStreamReader& xml, Visit visit)
{
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference) return false;
        if (token == QXmlStreamReader::EndElement)
            --depth;
        else if (token == QXmlStreamReader::StartElement && !visit(xml.name()))
            ++depth;
    }
    return !xml.hasError();
}
}  // namespace

// The output arguments are the children of the Body's first element; a Fault's errorCode
// and errorDescription are looked for anywhere below it (detail/UPnPError).
bool ORNXSOAPAnswer::read(const QByteArray& body, ORNXUPnPActionCall& action, bool& fault)
{
    fault = false;
    if (body.size() > kMaxAnswerChars || body.contains("<!DOCTYPE")) return false;
    QXmlStreamReader xml(body);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("Envelope")) return false;
    // Into the Body (a Header before it is skipped).
    bool inBody = false;
    while (!inBody && xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("Body"))
            inBody = true;
        else
            xml.skipCurrentElement();
    }
    if (!inBody || !xml.readNextStartElement()) return false;
    if (xml.name() == QLatin1String("Fault")) {
        fault = true;
        return walkBelow(xml, [&](QStringView name) {
            if (name == QLatin1String("errorCode")) {
                action.errorCode = readWholeText(xml).trimmed().toInt();
                return true;
            }
            if (name == QLatin1String("errorDescription")) {
                action.errorDescription = readWholeText(xml).left(1024);
                return true;
            }
            return false;  // errorCode and errorDescription may lie deeper (detail/UPnPError)
        });
    }
    // "<Name>Response": each child is an output argument.
    return walkBelow(xml, [&](QStringView name) {
        const QString argument = name.toString();
        action.outputs.append({argument, readWholeText(xml)});
        return true;
    });
}

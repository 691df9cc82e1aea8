#include "ORNXCommon/WebServiceAccess/ORNXElementParser.h"

#include <QLocale>
#include <QXmlStreamReader>
#include <vector>

#include "ORNXCommon/ORNXLog.h"

namespace {

// Service responses nest a handful of levels. Each open element may own the parser of the
// next one, released recursively, so a document nested without bound would exhaust the stack.
constexpr size_t kMaxDepth = 256;

}  // namespace

// The walk over one document: the stack of parsers whose elements are open.
class ORNXElementWalk {
public:
    using Result = ORNXElementParser::ParseResult;
    static Result run(ORNXElementParser& root, const QByteArray& data)
    {
        QXmlStreamReader reader(data);
        reader.setNamespaceProcessing(true);
        ORNXElementParser* current = &root;
        // Parsers that took over an element, kept alive while it is open.
        std::vector<std::shared_ptr<ORNXElementParser>> open;
        while (!reader.atEnd()) {
            switch (reader.readNext()) {
                case QXmlStreamReader::DTD:
                    reader.raiseError(QStringLiteral("documents with a DTD are not accepted"));
                    break;
                case QXmlStreamReader::StartElement: {
                    if (open.size() >= kMaxDepth) {
                        ORNXLogClass(
                            "ORNXElementParser",
                            QStringLiteral("ERROR: elements nested deeper than %1 levels; parse stopped")
                                .arg(kMaxDepth));
                        return Result::Stopped;
                    }
                    ORNXElementParser::Attributes attributes;
                    for (const QXmlStreamAttribute& attribute : reader.attributes())
                        attributes.insert(attribute.name().toString(), attribute.value().toString());
                    const QString name = reader.name().toString();
                    std::shared_ptr<ORNXElementParser> next = current->parserForElementName(name, attributes);
                    if (!next) return Result::Stopped;
                    if (next.get() == current) {
                        current->beginElement(name, attributes, nullptr);
                        open.push_back(nullptr);
                    } else {
                        next->beginElement(name, attributes, current);
                        current = next.get();
                        open.push_back(std::move(next));
                    }
                    break;
                }
                case QXmlStreamReader::Characters:
                    current->appendCharacters(reader.text());
                    break;
                case QXmlStreamReader::EndElement: {
                    ORNXElementParser* ending = current;
                    ending->didEndElement();
                    if (ORNXElementParser* parent = ending->parent()) {
                        parent->didParseChildElement(*ending);
                        current = parent;
                    }
                    if (!open.empty()) open.pop_back();
                    break;
                }
                default:
                    break;
            }
        }
        return reader.hasError() ? Result::Malformed : Result::Complete;
    }
};

ORNXElementParser::ParseResult ORNXElementParser::parseXML(const QByteArray& data)
{
    return ORNXElementWalk::run(*this, data);
}

void ORNXElementParser::beginElement(const QString& name, const Attributes& attributes,
                                     ORNXElementParser* parent)
{
    elementName_ = name;
    attributes_ = attributes;
    parent_ = parent;
    collected_.clear();
    newElement();
}

std::shared_ptr<ORNXElementParser> ORNXElementParser::parserForElementName(const QString&, const Attributes&)
{
    if (!genericParser_) genericParser_ = std::make_shared<ORNXElementParser>();
    return genericParser_;
}

QString ORNXElementParser::didEndElement()
{
    characters_ = collected_.isEmpty() ? QString() : collected_;
    collected_.clear();
    return characters_;
}

QVariant ORNXElementParser::parsedObject() const
{
    return characters_.isNull() ? QVariant() : QVariant(characters_);
}

QDateTime ORNXElementParser::dateFromString(const QString& text)
{
    // Date and time are read apart and joined in UTC: read as one local date-time first, a
    // time that falls into a daylight-saving gap of the local zone would be lost.
    const qsizetype separator = text.indexOf(QLatin1Char('T'));
    if (separator < 0 || !text.endsWith(QLatin1Char('Z'))) return QDateTime();
    const QDate date = QDate::fromString(text.left(separator), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(text.mid(separator + 1, text.size() - separator - 2),
                                         QStringLiteral("HH:mm:ss.zzz"));
    if (!date.isValid() || !time.isValid()) return QDateTime();
    return QDateTime(date, time, Qt::UTC);
}

QDateTime ORNXElementParser::dateFromShortString(const QString& text)
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    QDate date = locale.toDate(text, locale.dateFormat(QLocale::ShortFormat));
    if (!date.isValid()) return QDateTime();
    // Two-digit years of the short form belong to this century.
    if (date.year() < 1950) date = date.addYears(100);
    return QDateTime(date, QTime(0, 0), Qt::UTC);
}

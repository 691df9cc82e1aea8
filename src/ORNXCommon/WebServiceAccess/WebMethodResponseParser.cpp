#include "ORNXCommon/WebServiceAccess/WebMethodResponseParser.h"

void WebMethodResponseParser::setMethodName(const QString& name)
{
    responseElementName_ = name.section(QLatin1Char('/'), -1) + QStringLiteral("Response");
}

void WebMethodResponseParser::parseResponseData(const QByteArray& data)
{
    if (parseXML(data) == ParseResult::Malformed) returnValuesList_.reset();
}

std::shared_ptr<ORNXElementParser> WebMethodResponseParser::parserForElementName(const QString& name,
                                                                                 const Attributes& attributes)
{
    if (name == QLatin1String("return")) return parserForReturnType(attributes.value(QStringLiteral("type")));
    if (name == responseElementName_)
        return std::shared_ptr<ORNXElementParser>(std::shared_ptr<void>(), this);  // itself, not owned
    return nullptr;
}

void WebMethodResponseParser::didParseChildElement(ORNXElementParser& child)
{
    const QVariant value = child.parsedObject();
    if (value.isValid() && returnValuesList_) returnValuesList_->append(value);
}

QVariant WebMethodResponseParser::parsedObject() const
{
    return returnValuesList_ ? QVariant(*returnValuesList_) : QVariant();
}

std::shared_ptr<ORNXElementParser> WebMethodResponseParser::parserForReturnType(const QString&)
{
    return std::make_shared<ORNXElementParser>();
}

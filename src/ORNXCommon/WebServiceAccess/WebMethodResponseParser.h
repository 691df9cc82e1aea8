// The parser of a web-method response: the root element "<method>Response" (the method
// name's last path component) holding "return" elements; the result is the list of the
// values of the non-empty returns (their text, or what parserForReturnType's parser makes of
// them). Any other root element, or a return that no parser takes, stops the parse; the
// values before such a stop remain. A document that is not XML (cut short, say) gives no
// result at all: its values cannot be told from a part of them.
#pragma once
#include <QVariantList>
#include <optional>

#include "ORNXCommon/WebServiceAccess/ORNXElementParser.h"
#include "ORNXCommon/WebServiceAccess/ORNXResponseParser.h"

class WebMethodResponseParser : public ORNXElementParser, public ORNXResponseParser {
public:
    WebMethodResponseParser() = default;
    explicit WebMethodResponseParser(const QString& methodName) { setMethodName(methodName); }

    void setMethodName(const QString& name) override;
    const QString& responseElementName() const { return responseElementName_; }
    void parseResponseData(const QByteArray& data) override;
    // The list of values once the response element began; invalid before.
    QVariant parsedResponseObject() const override { return parsedObject(); }

    std::shared_ptr<ORNXElementParser> parserForElementName(const QString& name,
                                                            const Attributes& attributes) override;
    void newElement() override { returnValuesList_ = QVariantList(); }
    void didParseChildElement(ORNXElementParser& child) override;
    QVariant parsedObject() const override;
    // The parser of a "return" of the given "type" attribute (default: a generic parser).
    virtual std::shared_ptr<ORNXElementParser> parserForReturnType(const QString& type);

private:
    QString responseElementName_;
    std::optional<QVariantList> returnValuesList_;
};

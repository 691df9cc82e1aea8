// What a web-method call needs of the parser of its response.
#pragma once
#include <QByteArray>
#include <QString>
#include <QVariant>

class ORNXResponseParser {
public:
    virtual ~ORNXResponseParser() = default;
    virtual void parseResponseData(const QByteArray& data) = 0;
    // The parsed result; an invalid value when the response gave none.
    virtual QVariant parsedResponseObject() const = 0;
    virtual void setMethodName(const QString& name) = 0;
};

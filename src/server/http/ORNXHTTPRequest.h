// The header of one HTTP/1.x request, built line by line as the connection reads it.
#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

#include "server/http/ORNXHTTPHeaderFields.h"

class ORNXHTTPRequest {
public:
    enum class LineResult {
        NeedMore,        // the line was taken; the header goes on
        HeaderComplete,  // the empty line after the fields
        Malformed,       // the line is not a request line or a header field
    };

    // One line without its CRLF. Empty lines before the request line are skipped, as
    // clients may send a stray CRLF after an earlier request.
    LineResult appendLine(const QByteArray& line);

    bool hasRequestLine() const { return !method_.isEmpty(); }
    bool isHeaderComplete() const { return complete_; }
    QString method() const { return method_; }
    // The request target as sent: path and query (an absolute-form target is reduced to them).
    QString uri() const { return uri_; }
    QString version() const { return version_; }
    const ORNXHTTPHeaderFields& headers() const { return headers_; }
    std::optional<QString> headerField(const QString& name) const { return headers_.value(name); }
    // The bytes of the header as received (for the request log).
    const QByteArray& rawBytes() const { return raw_; }

private:
    bool parseRequestLine(const QByteArray& line);

    QString method_;
    QString uri_;
    QString version_;
    ORNXHTTPHeaderFields headers_;
    QByteArray raw_;
    bool complete_ = false;
};

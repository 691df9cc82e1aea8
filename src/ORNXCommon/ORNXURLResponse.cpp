#include "ORNXCommon/ORNXURLResponse.h"

#include <QNetworkReply>
#include <QStringList>

ORNXURLResponse ORNXURLResponse::fromReply(const QNetworkReply& reply)
{
    ORNXURLResponse response;
    response.url = reply.url();
    response.statusCode = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.headers = reply.rawHeaderPairs();
    return response;
}

QByteArray ORNXURLResponse::headerValue(const QByteArray& name) const
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) return header.second;
    }
    return QByteArray();
}

bool ORNXURLResponse::hasHeader(const QByteArray& name) const
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

QString ORNXURLResponse::description() const
{
    QStringList lines;
    for (const auto& header : headers)
        lines.append(QStringLiteral("\"%1\" = \"%2\"")
                         .arg(QString::fromLatin1(header.first), QString::fromLatin1(header.second)));
    return QStringLiteral("<ORNXURLResponse> { URL: %1 } { Status Code: %2, Headers { %3 } }")
        .arg(url.toString(), QString::number(statusCode), lines.join(QStringLiteral("; ")));
}

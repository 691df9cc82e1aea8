// The head of an HTTP response as a URL connection reports it.
#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

class QNetworkReply;

struct ORNXURLResponse {
    QUrl url;
    int statusCode = 0;
    QList<QPair<QByteArray, QByteArray>> headers;  // as received, in order

    static ORNXURLResponse fromReply(const QNetworkReply& reply);
    // The first header of that name, compared without letter case; null when absent.
    QByteArray headerValue(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    // "<url> { Status Code: 200, Headers { ... } }" for logs.
    QString description() const;
};

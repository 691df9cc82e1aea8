#include "app/core/ServiceRequest.h"

#include <QCoreApplication>
#include <QNetworkRequest>

#include "ORNXCommon/ORNXFetchPolicy.h"
#include "ORNXCommon/ORNXFetchRequest.h"
#include "ORNXCommon/ORNXFetcher.h"
#include "platform/Settings.h"

QUrl ServiceRequest::endpoint(const char* key)
{
    const QString text = orv::Settings::standard().value(QString::fromLatin1(key)).toString().trimmed();
    if (text.isEmpty()) return QUrl();
    const QUrl url(text);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() ? url : QUrl();
}

bool ServiceRequest::start(const QUrl& url, const QByteArray& method, const QByteArray& body,
                           const QByteArray& contentType, Handler handler)
{
    ORNXFetchPolicy policy;  // https only, capped, timed
    if (!policy.allowsURL(url)) return false;
    ORNXFetchRequest request;
    request.request = QNetworkRequest(url);
    request.request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (!contentType.isEmpty()) request.request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    request.method = method;
    request.body = body;
    ORNXFetcher::Handlers handlers;
    handlers.finished = std::move(handler);
    return ORNXFetcher::start(request, policy, std::move(handlers), QCoreApplication::instance()) != nullptr;
}

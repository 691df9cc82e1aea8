#include "app/core/AnalyticsTracker.h"

#include <QUrlQuery>
#include <QUuid>

#include "ORNXCommon/ORNXLog.h"
#include "app/core/AppDelegate.h"
#include "app/core/AppEndpoints.h"
#include "app/core/ServiceRequest.h"
#include "platform/Settings.h"

namespace {
// A random id of this installation, made the first time an event is sent.
const char* const kClientIDKey = "ORNXAnalyticsClientID";
}  // namespace

QByteArray AnalyticsTracker::hitFor(const QString& trackingID, const QString& clientID, const QString& action,
                                    const QString& label)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("v"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("tid"), trackingID);
    query.addQueryItem(QStringLiteral("cid"), clientID);
    query.addQueryItem(QStringLiteral("t"), QStringLiteral("event"));
    query.addQueryItem(QStringLiteral("ec"), AppDelegate::applicationName());
    query.addQueryItem(QStringLiteral("ea"), action);
    query.addQueryItem(QStringLiteral("el"), label.isNull() ? QString() : label);
    query.addQueryItem(QStringLiteral("ev"), QStringLiteral("0"));
    return query.toString(QUrl::FullyEncoded).toUtf8();
}

void AnalyticsTracker::trackEvent(const QString& action, const QString& label)
{
    const QUrl collector = ServiceRequest::endpoint(AppEndpoints::kAnalyticsURL);
    const QString trackingID =
        orv::Settings::standard().value(QString::fromLatin1(AppEndpoints::kAnalyticsTrackingID)).toString();
    if (collector.isEmpty() || trackingID.isEmpty()) return;  // analytics switched off
    orv::Settings& settings = orv::Settings::standard();
    QString clientID = settings.value(QString::fromLatin1(kClientIDKey)).toString();
    if (clientID.isEmpty()) {
        clientID = QUuid::createUuid().toString(QUuid::WithoutBraces);
        settings.setValue(QString::fromLatin1(kClientIDKey), clientID);
    }
    ServiceRequest::start(collector, "POST", hitFor(trackingID, clientID, action, label),
                          "application/x-www-form-urlencoded", [action](const ORNXFetchResult& result) {
                              if (!result.isSuccess())
                                  ORNXLogClass("AppDelegate",
                                               QStringLiteral("Analytics event \"%1\" not sent").arg(action));
                          });
}

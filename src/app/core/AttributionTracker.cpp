#include "app/core/AttributionTracker.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "ORNXCommon/ORNXLog.h"
#include "app/core/AppDelegate.h"
#include "app/core/AppEndpoints.h"
#include "app/core/ServiceRequest.h"
#include "platform/Settings.h"

namespace {
// Each caller keeps its own log budget.
void log(const QString& text, ORNXLogSite site = ORNXLogSite::current())
{
    ORNXLogClass("ORNXKochavaTracker", text, false, site);
}
}  // namespace

QVariantMap AttributionTracker::requestBody(const QString& event, const QString& appID, const QString& ip,
                                            const QString& version)
{
    const bool install = event == QLatin1String("install");
    QVariantMap data{
        {QStringLiteral("origination_ip"), ip},
        {QStringLiteral("device_ua"), QString()},
        {QStringLiteral("app_version"), version},
    };
    if (!install) data.insert(QStringLiteral("event_name"), event);
    return {
        {QStringLiteral("action"), install ? QStringLiteral("install") : QStringLiteral("event")},
        {QStringLiteral("kochava_app_id"), appID},
        {QStringLiteral("kochava_device_id"), QStringLiteral("null")},
        {QStringLiteral("data"), data},
    };
}

void AttributionTracker::registerEvent(const QString& event)
{
    orv::Settings& settings = orv::Settings::standard();
    if (settings.value(sentKey(event)).toBool()) return;
    const QUrl lookup = ServiceRequest::endpoint(AppEndpoints::kAttributionAddressLookupURL);
    const QUrl track = ServiceRequest::endpoint(AppEndpoints::kAttributionTrackURL);
    const QString appID = settings.value(QString::fromLatin1(AppEndpoints::kAttributionAppID)).toString();
    if (lookup.isEmpty() || track.isEmpty() || appID.isEmpty()) return;  // attribution switched off

    ServiceRequest::start(lookup, "GET", {}, {}, [event, track, appID](const ORNXFetchResult& answer) {
        const QJsonObject object = QJsonDocument::fromJson(answer.body).object();
        const QString ip = object.value(QStringLiteral("ip")).toString();
        if (!answer.isSuccess() || ip.isEmpty()) {
            log(QStringLiteral("Kochava: Exception while preparing data %1")
                    .arg(answer.error ? QStringLiteral("the address lookup failed")
                                      : QStringLiteral("no address in the answer")));
            return;
        }
        const QByteArray body = QJsonDocument(QJsonObject::fromVariantMap(requestBody(
                                                  event, appID, ip, AppDelegate::applicationVersion())))
                                    .toJson(QJsonDocument::Compact);
        ServiceRequest::start(track, "POST", body, "application/json",
                              [event](const ORNXFetchResult& result) {
                                  if (result.isSuccess())
                                      orv::Settings::standard().setValue(sentKey(event), true);
                                  else
                                      log(QStringLiteral("The attribution event \"%1\" was not accepted; it "
                                                         "is sent again at the next start")
                                              .arg(event));
                              });
    });
}

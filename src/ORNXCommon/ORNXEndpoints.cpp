#include "ORNXCommon/ORNXEndpoints.h"

#include "ORNXCommon/ORNXLog.h"
#include "platform/Settings.h"

namespace {
// A setting's text as it may appear in the log: without any user name or password in it.
QString loggable(const QString& text)
{
    const QUrl url(text.contains(QLatin1String("://")) ? text : QStringLiteral("http://") + text);
    return url.userInfo().isEmpty() ? text : url.toDisplayString(QUrl::RemoveUserInfo);
}
}  // namespace

QString ORNXEndpoints::webServiceBaseURL()
{
    const QString host = orv::Settings::standard().stringValue(QLatin1String(kWebServiceHostSetting)).trimmed();
    if (host.isEmpty()) return QString();
    QUrl url(QStringLiteral("http://") + host);
    if (!url.isValid() || url.host().isEmpty() || !url.path().isEmpty()) {
        ORNXLogClass(
            "ORNXEndpoints",
            QStringLiteral("WARNING: the web service host \"%1\" is not a host name").arg(loggable(host)));
        return QString();
    }
    if (url.port() < 0) url.setPort(kDefaultWebServicePort);
    url.setPath(QStringLiteral("/axis2/services"));
    return url.toString(QUrl::FullyEncoded);
}

QUrl ORNXEndpoints::secureEndpoint(const char* settingKey, const QString& purpose)
{
    const QString text = orv::Settings::standard().stringValue(QLatin1String(settingKey)).trimmed();
    if (text.isEmpty()) {
        ORNXLogClass("ORNXEndpoints",
                     QStringLiteral("The %1 endpoint is not set; nothing is sent").arg(purpose));
        return QUrl();
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        ORNXLogClass("ORNXEndpoints",
                     QStringLiteral("WARNING: the %1 endpoint \"%2\" is not an https URL; nothing is sent")
                         .arg(purpose, loggable(text)));
        return QUrl();
    }
    return url;
}

QStringList ORNXEndpoints::siblingAppFragments()
{
    const QVariant value = orv::Settings::standard().value(QLatin1String(kSiblingAppFragmentsSetting));
    QStringList fragments;
    for (const QVariant& entry : value.toList()) fragments.append(entry.toString());
    return fragments;
}

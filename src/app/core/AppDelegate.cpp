#include "app/core/AppDelegate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

#include "ORNXCommon/ORNXLog.h"
#include "platform/Paths.h"
#include "platform/Settings.h"

namespace {
constexpr int kDefaultVideoStreamHeight = 1080;  // full HD until the engine picks the display's height
const char* const kFallbackApplicationName = "Orvantide";  // when Qt has no application name yet
}  // namespace

void AppDelegate::registerDefaults()
{
    orv::Settings::standard().registerDefaults({
        {QStringLiteral("videoStreamHeight"), kDefaultVideoStreamHeight},
        {QStringLiteral("enableAudio"), false},
        {QStringLiteral("fillTvScreen"), false},
    });
}

QString AppDelegate::applicationSupportDirectory()
{
    QString appName = QCoreApplication::applicationName();
    if (appName.isEmpty()) appName = QString::fromLatin1(kFallbackApplicationName);
    QString base = orv::Paths::applicationSupport();
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/Library/Application Support");
    const QString path = base + QStringLiteral("/Orvantide/") + appName;

    const QFileInfo info(path);
    if (info.exists() && !info.isDir()) {
        ORNXLogClass(
            "AppDelegate",
            QStringLiteral("ERROR: the application support directory exists, but is not a directory:  %1")
                .arg(path));
        return QString();
    }
    if (!info.exists() && !QDir().mkpath(path)) {
        ORNXLogClass(
            "AppDelegate",
            QStringLiteral("ERROR: failed to create the application support directory:  %1").arg(path));
        return QString();
    }
    return path;
}

#include "ORNXCommon/ORNXBundleInfo.h"

#include <QCoreApplication>
#include <QVariantMap>

#include "platform/Paths.h"
#include "platform/Value.h"

QVariant ORNXBundleInfo::infoValue(const QString& key)
{
    static const QVariantMap info = [] {
        const auto value = orv::Plist::readFile(orv::Paths::bundle() + QStringLiteral("/Info.plist"));
        return value ? value->toMap() : QVariantMap();
    }();
    return info.value(key);
}

QString ORNXBundleInfo::bundleIdentifier()
{
    const QString identifier = infoValue(QStringLiteral("CFBundleIdentifier")).toString();
    return identifier.isEmpty() ? QCoreApplication::applicationName() : identifier;
}

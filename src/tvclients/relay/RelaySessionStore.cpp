#include "tvclients/relay/RelaySessionStore.h"

#include "ORNXCommon/ORNXBundleInfo.h"
#include "platform/Settings.h"

orv::Settings& RelaySessionStore::standardSettings()
{
    const QString group = ORNXBundleInfo::infoValue(QStringLiteral("SettingsGroupID")).toString();
    return group.isEmpty() ? orv::Settings::standard() : orv::Settings::suite(group);
}

QStringList RelaySessionStore::sessionIDs() const
{
    QStringList ids;
    for (const QVariant& id : settings_.arrayValue(kKey))
        if (id.typeId() == QMetaType::QString) ids << id.toString();
    return ids;
}

void RelaySessionStore::rememberSessionID(const QString& sessionID)
{
    QVariantList ids = settings_.arrayValue(kKey);
    ids.append(sessionID);
    settings_.setValue(kKey, ids);
    settings_.synchronize();
}

void RelaySessionStore::clearPreviousSessionIDs()
{
    settings_.setValue(kKey, QVariantList{});
    settings_.synchronize();
}

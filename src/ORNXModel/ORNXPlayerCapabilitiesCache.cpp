#include "ORNXModel/ORNXPlayerCapabilitiesCache.h"

#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXResourceManager.h"
#include "ORNXModel/renderers/ORNXPlayerDevice.h"
#include "ORNXModel/renderers/ORNXRendererCapabilitiesManager.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"

namespace {
std::optional<QStringList> toStringList(const std::optional<orv::Value>& value)
{
    if (!value || value->typeId() != QMetaType::QVariantList) return std::nullopt;
    QStringList strings;
    for (const QVariant& entry : value->toList()) {
        if (entry.typeId() == QMetaType::QString) strings.append(entry.toString());
    }
    return strings;
}
}  // namespace

ORNXPlayerCapabilitiesCache& ORNXPlayerCapabilitiesCache::sharedPlayerCapabilitiesCache()
{
    static auto* instance = new ORNXPlayerCapabilitiesCache(
        ORNXResourceManager::sharedResourceManager().propertyListWithContentsOfResource(kResourceName));
    return *instance;  // lives for the process
}

ORNXPlayerCapabilitiesCache::ORNXPlayerCapabilitiesCache(std::optional<orv::Value> contents)
{
    if (contents && contents->typeId() == QMetaType::QVariantMap)
        cache_.set(contents->toMap());
    else if (contents)
        ORNXLog(this, QStringLiteral("CodecCache is not a dictionary; no player capabilities"));
}

QString ORNXPlayerCapabilitiesCache::playerDeviceName(const std::shared_ptr<ORNXPlayerDevice>& device)
{
    if (!device) return QStringLiteral("Unknown");
    if (device->deviceType() == 1) return QStringLiteral("iDevice");
    if (device->deviceType() != 2) return QStringLiteral("Unknown");
    const auto renderer = std::dynamic_pointer_cast<ORNXRendererDevice>(device);
    if (!renderer) return QStringLiteral("Unknown");
    const std::optional<QString> alias =
        ORNXRendererCapabilitiesManager::defaultManager().aliasForRendererDevice(renderer.get());
    return alias ? *alias : QStringLiteral("Unsupported");
}

QString ORNXPlayerCapabilitiesCache::keyPathForPlayerDeviceWithName(const QString& name,
                                                                    const QString& capsType)
{
    return name + QStringLiteral(".%1").arg(capsType);
}

void ORNXPlayerCapabilitiesCache::setCacheValue(const orv::Value& value, const QString& name,
                                                const QString& capsType)
{
    cache_.with([&](std::optional<QVariantMap>& cache) {
        if (!cache) return;
        QVariantMap entry = cache->value(name).toMap();
        entry.insert(capsType, value);
        cache->insert(name, entry);
    });
}

std::optional<orv::Value> ORNXPlayerCapabilitiesCache::cachedValueForPlayerDeviceWithName(
    const QString& name, const QString& capsType) const
{
    const QVariant entry = cache_.read(
        [&](const std::optional<QVariantMap>& cache) { return cache ? cache->value(name) : QVariant(); });
    if (entry.typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap values = entry.toMap();
    const auto value = values.constFind(capsType);
    if (value == values.constEnd()) return std::nullopt;
    return *value;
}

std::optional<QStringList> ORNXPlayerCapabilitiesCache::stringsForDevice(
    const std::shared_ptr<ORNXPlayerDevice>& device, const QString& capsType) const
{
    return toStringList(cachedValueForPlayerDeviceWithName(playerDeviceName(device), capsType));
}

ORNXCodecList ORNXPlayerCapabilitiesCache::codecsForPlayerDevice(
    const std::shared_ptr<ORNXPlayerDevice>& device) const
{
    return ORNXCodec::codecsArrayWithArray(stringsForDevice(device, kCodecsType).value_or(QStringList()));
}

std::optional<QStringList> ORNXPlayerCapabilitiesCache::containersForPlayerDevice(
    const std::shared_ptr<ORNXPlayerDevice>& device) const
{
    return stringsForDevice(device, kContainersType);
}

std::optional<QStringList> ORNXPlayerCapabilitiesCache::protocolsForPlayerDevice(
    const std::shared_ptr<ORNXPlayerDevice>& device) const
{
    return stringsForDevice(device, kProtocolsType);
}

void ORNXPlayerCapabilitiesCache::updateCodecs(const QStringList& codecStrings,
                                               const std::shared_ptr<ORNXPlayerDevice>& device)
{
    const QString name = playerDeviceName(device);
    ORNXLog(this, QStringLiteral("PLAYER DEVICE NAME: %1").arg(name));
    setCacheValue(QVariant(codecStrings).toList(), name, kCodecsType);
}

void ORNXPlayerCapabilitiesCache::updateContainers(const QStringList& containers,
                                                   const std::shared_ptr<ORNXPlayerDevice>& device)
{
    setCacheValue(QVariant(containers).toList(), playerDeviceName(device), kContainersType);
}

void ORNXPlayerCapabilitiesCache::updateProtocols(const QStringList& protocols,
                                                  const std::shared_ptr<ORNXPlayerDevice>& device)
{
    setCacheValue(QVariant(protocols).toList(), playerDeviceName(device), kProtocolsType);
}

bool ORNXPlayerCapabilitiesCache::writeCache() const
{
    const std::optional<QVariantMap> snapshot = contents();
    if (!snapshot) return false;
    return ORNXResourceManager::sharedResourceManager().updateResource(kResourceName, orv::Value(*snapshot));
}

std::optional<QVariantMap> ORNXPlayerCapabilitiesCache::contents() const
{
    return cache_.snapshot();
}

// The query side of the capability database: alias decisions, rule objects per device and
// the path, content-type and content-features mappings.
#include <QHash>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXModel/renderers/ORNXCapabilityTables.h"
#include "ORNXModel/renderers/ORNXRendererAliasRules.h"
#include "ORNXModel/renderers/ORNXRendererCapabilitiesManager.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"

namespace {

// The rule object for the device's exact model name, else for its alias.
template <class Rule>
std::shared_ptr<const Rule> ruleFor(const std::map<QString, std::shared_ptr<const Rule>>& table,
                                    const std::optional<QString>& modelName,
                                    const std::function<std::optional<QString>()>& alias)
{
    if (modelName) {
        const auto it = table.find(*modelName);
        if (it != table.end()) return it->second;
    }
    if (const auto key = alias()) {
        const auto it = table.find(*key);
        if (it != table.end()) return it->second;
    }
    return nullptr;
}

// The extension of the last path component ("" when it has none).
QString pathExtension(const QString& path)
{
    const QString last = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? last.mid(dot + 1) : QString();
}

}  // namespace

std::optional<QString> ORNXRendererCapabilitiesManager::aliasWithTables(
    ORNXRendererDevice* device, const ORNXCapabilityTables& tables) const
{
    if (!device) return std::nullopt;
    return ORNXRendererAliasRules::aliasForRendererDevice(*device, tables);
}

std::optional<QString> ORNXRendererCapabilitiesManager::aliasForRendererDevice(
    ORNXRendererDevice* device) const
{
    return aliasWithTables(device, *tables());
}

std::optional<QString> ORNXRendererCapabilitiesManager::modelNameForRendererDevice(
    const ORNXRendererDevice* device) const
{
    if (!device) return std::nullopt;
    return ORNXRendererAliasRules::modelNameForRendererDevice(*device);
}

QStringList ORNXRendererCapabilitiesManager::validAliasses()
{
    return ORNXRendererAliasRules::validAliasses();
}

bool ORNXRendererCapabilitiesManager::isMediaRendererSupported(ORNXRendererDevice* device) const
{
    if (!device) return false;
    const auto alias = aliasForRendererDevice(device);
    device->setAlias(alias);
    ORNXLog(this, QStringLiteral("isMediaRendererSupported alias returned : \"%1\" ")
                      .arg(alias.value_or(QStringLiteral("(null)"))));
    if (!alias) return false;
    const QStringList filter = supportedAliases();
    return filter.isEmpty() || filter.contains(*alias);
}

bool ORNXRendererCapabilitiesManager::isMediaRendererSupportLimited() const
{
    return !supportedAliases().isEmpty();
}

std::shared_ptr<const ORNXRendererCapabilityList> ORNXRendererCapabilitiesManager::getCapabilitiesForDevice(
    ORNXRendererDevice* device) const
{
    if (!device) return nullptr;
    const auto current = tables();
    return ruleFor(current->rendererCapabilityLists, device->modelName(),
                   [&] { return aliasWithTables(device, *current); });
}

std::shared_ptr<const ORNXRendererSequences> ORNXRendererCapabilitiesManager::getSequencesForDevice(
    ORNXRendererDevice* device) const
{
    if (!device) return nullptr;
    const auto current = tables();
    return ruleFor(current->rendererSequenceLists, device->modelName(),
                   [&] { return aliasWithTables(device, *current); });
}

std::shared_ptr<const ORNXRendererWorkarounds> ORNXRendererCapabilitiesManager::getWorkaroundsForDevice(
    ORNXRendererDevice* device) const
{
    if (!device) return nullptr;
    const auto current = tables();
    return ruleFor(current->rendererWorkaroundsLists, device->modelName(),
                   [&] { return aliasWithTables(device, *current); });
}

std::shared_ptr<const ORNXRendererResponseTimeouts>
ORNXRendererCapabilitiesManager::getResponseTimeoutsForDevice(ORNXRendererDevice* device) const
{
    if (!device) return nullptr;
    const auto current = tables();
    return ruleFor(current->actionResponseTimeouts, device->modelName(),
                   [&] { return aliasWithTables(device, *current); });
}

std::optional<QVariantMap> ORNXRendererCapabilitiesManager::keyValueSettingsForDevice(
    ORNXRendererDevice* device) const
{
    const auto current = tables();
    const auto alias = aliasWithTables(device, *current);
    if (!alias) return std::nullopt;
    const QVariant settings = current->keyValueSettings.value(*alias);
    if (settings.typeId() != QMetaType::QVariantMap) return std::nullopt;
    return settings.toMap();
}

QString ORNXRendererCapabilitiesManager::mappedPath(const QString& path, ORNXRendererDevice* device) const
{
    const auto current = tables();
    const auto alias = aliasWithTables(device, *current);
    if (!alias) return path;
    const QString extension = pathExtension(path).toLower();
    const QString mapped = current->extensionMappings.value(*alias).toMap().value(extension).toString();
    if (mapped.isEmpty() || mapped == extension) return path;
    return path + QLatin1Char('.') + mapped;
}

QString ORNXRendererCapabilitiesManager::mappedContentType(const QString& contentType,
                                                           ORNXRendererDevice* device) const
{
    const auto current = tables();
    const auto alias = aliasWithTables(device, *current);
    if (!alias) return contentType;
    const QString mapped = current->contentTypeMappings.value(*alias).toMap().value(contentType).toString();
    return mapped.isEmpty() ? contentType : mapped;
}

bool ORNXRendererCapabilitiesManager::isContentTypeMapped(const QString& contentType,
                                                          ORNXRendererDevice* device) const
{
    const auto current = tables();
    const auto alias = aliasWithTables(device, *current);
    return alias && current->contentTypeMappings.value(*alias).toMap().contains(contentType);
}

void ORNXRendererCapabilitiesManager::getContentType(std::optional<QString>& outContentType,
                                                     std::optional<QString>& outContentFeatures,
                                                     const QString& contentType,
                                                     ORNXRendererDevice* device) const
{
    if (aliasForRendererDevice(device) != QStringLiteral("SharpTV")) return;
    // Sharp renderers refuse items whose DLNA profile does not name these exact features.
    static const QHash<QString, QString> features = {
        {QStringLiteral("video/mp4"),
         QStringLiteral("DLNA.ORG_PN=AVC_MP4_BL_CIF15_AAC_520;DLNA.ORG_OP=01;DLNA.ORG_FLAGS="
                        "01700000000000000000000000000000")},
        {QStringLiteral("audio/mp4"), QLatin1String("")},
        {QStringLiteral("audio/mpeg"),
         QStringLiteral("DLNA.ORG_PN=MP3;DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS="
                        "01500000000000000000000000000000")},
        {QStringLiteral("image/jpeg"),
         QStringLiteral(
             "DLNA.ORG_PN=JPEG_LRG;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=00f00000000000000000000000000000")},
        {QStringLiteral("video/avi"), QStringLiteral("DLNA.ORG_OP=01")},
    };
    QString mapped = mappedContentType(contentType, device);
    if (mapped == QLatin1String("video/x-msvideo")) mapped = QStringLiteral("video/avi");
    outContentType = mapped;
    const auto it = features.constFind(mapped);
    outContentFeatures = it == features.cend() ? std::nullopt : std::optional<QString>(*it);
}

#include "facade/ORNXDeviceListFilter.h"

#include "ORNXCommon/ORNXLog.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"

namespace {
// Two texts are equal only when both are present (a missing name matches nothing).
bool sameText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    return a && b && *a == *b;
}
}  // namespace

std::vector<ORNXDeviceListFilter::DevicePtr> ORNXDeviceListFilter::devicesForAliases(
    const std::vector<DevicePtr>& devices, const QStringList& aliases)
{
    std::vector<DevicePtr> result;
    for (size_t i = 0; i < devices.size(); ++i) {
        const DevicePtr& device = devices[i];
        if (!device) continue;
        const QString alias = device->alias().value_or(QString());
        ORNXLogClass(
            "Orvantide_DevicesAndMedia",
            QStringLiteral("Renderer device at index [%1] : friendlyName: \"%2\": host \"%3\", alias "
                           "\"%4\", description: %5")
                .arg(i)
                .arg(device->friendlyName().value_or(QStringLiteral("(null)")),
                     device->host().value_or(QStringLiteral("(null)")), alias, device->description()));
        const qsizetype preference = device->alias() ? aliases.indexOf(alias) : -1;
        if (preference < 0) continue;

        bool duplicate = false;
        for (DevicePtr& entry : result) {
            const QString entryAlias = entry->alias().value_or(QString());
            const bool fling = entryAlias == kFireTVFlingAlias || alias == kFireTVFlingAlias;
            const bool sameName = fling && sameText(entry->friendlyName(), device->friendlyName());
            const bool sameHost = entryAlias != kFireTVFlingAlias && sameText(entry->host(), device->host());
            if (!sameName && !sameHost) continue;
            duplicate = true;
            if (preference < aliases.indexOf(entryAlias)) entry = device;
        }
        if (!duplicate) result.push_back(device);
    }
    return result;
}

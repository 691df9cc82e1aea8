#include "facade/ORNXDeviceListFilter.h"

#include <map>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "platform/Guarded.h"

namespace {
// What was last logged of each listed device (by UUID, else by address): the list is asked
// for on every change of the registry, and an SSDP flood makes hundreds of changes, so each
// device gets a line when it appears or changes and one when it leaves, not one per call.
using LoggedDevices = std::map<QString, QString>;

orv::Guarded<LoggedDevices>& loggedDevices()
{
    static orv::Guarded<LoggedDevices> logged;
    return logged;
}

QString logKey(const ORNXDeviceListFilter::DevicePtr& device)
{
    if (const auto uuid = device->uuid(); uuid && !uuid->isEmpty()) return *uuid;
    return QStringLiteral("0x%1").arg(quintptr(device.get()), 0, 16);
}

void logChanges(const std::vector<ORNXDeviceListFilter::DevicePtr>& devices)
{
    QStringList lines;
    loggedDevices().with([&](LoggedDevices& logged) {
        LoggedDevices now;
        for (size_t i = 0; i < devices.size(); ++i) {
            const auto& device = devices[i];
            if (!device) continue;
            const QString text =
                QStringLiteral("friendlyName: \"%1\": host \"%2\", alias \"%3\", description: %4")
                    .arg(device->friendlyName().value_or(QStringLiteral("(null)")),
                         device->host().value_or(QStringLiteral("(null)")),
                         device->alias().value_or(QString()), device->description());
            const QString key = logKey(device);
            const auto before = logged.find(key);
            if (before == logged.end() || before->second != text)
                lines.append(QStringLiteral("Renderer device at index [%1] : %2").arg(i).arg(text));
            now.emplace(key, text);
        }
        for (const auto& [key, text] : logged)
            if (!now.count(key)) lines.append(QStringLiteral("Renderer device left the list: %1").arg(text));
        logged = std::move(now);
    });
    for (const QString& line : lines) ORNXLogClass("Orvantide_DevicesAndMedia", line);
}
// Two texts are equal only when both are present (a missing name matches nothing).
bool sameText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    return a && b && *a == *b;
}
}  // namespace

std::vector<ORNXDeviceListFilter::DevicePtr> ORNXDeviceListFilter::devicesForAliases(
    const std::vector<DevicePtr>& devices, const QStringList& aliases)
{
    logChanges(devices);
    std::vector<DevicePtr> result;
    for (size_t i = 0; i < devices.size(); ++i) {
        const DevicePtr& device = devices[i];
        if (!device) continue;
        const QString alias = device->alias().value_or(QString());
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

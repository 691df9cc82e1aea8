#include "app/core/DeviceMenuTitles.h"

#include <algorithm>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXModel/renderers/ORNXRendererKind.h"

namespace {
// The UUID tail that tells two devices of one name apart.
constexpr int kUUIDTailLength = 4;

void logRename(const QString& title)
{
    ORNXLogClass("MainViewController",
                 QStringLiteral("Rename a device with already existing friendly name to \"%1\"").arg(title));
}
}  // namespace

QString DeviceMenuTitles::imageNameFor(int32_t mrType, const QString& alias)
{
    QString name = QStringLiteral("tv");
    if (mrType == ORNXRendererKindCast) name = QStringLiteral("Cast");
    if (alias.contains(QLatin1String("ANDROID"))) name = QStringLiteral("Android");
    if (alias.contains(QLatin1String("Native"))) name = QStringLiteral("baseline_receiver");
    return name;
}

QString DeviceMenuTitles::displayNameForDevice(const Device& device, const Device* other)
{
    const QString name = device.friendlyName.value_or(QString());
    if (other && device.mrType == ORNXRendererKindCast && other->mrType != ORNXRendererKindCast)
        return name + QStringLiteral(" (Google Cast)");
    if (other && device.mrType == ORNXRendererKindDLNA && other->mrType != ORNXRendererKindDLNA)
        return name + QStringLiteral(" (DLNA)");
    const QString tail =
        device.uuid.size() <= kUUIDTailLength ? device.uuid : device.uuid.right(kUUIDTailLength);
    return name + QStringLiteral(" (%1)").arg(tail);
}

std::vector<DeviceMenuTitles::Item> DeviceMenuTitles::titlesFor(const std::vector<Device>& devices)
{
    std::vector<Item> items;
    QStringList colliding;
    for (size_t i = 0; i < devices.size(); ++i) {
        const Device& device = devices[i];
        if (!device.friendlyName || device.friendlyName->isEmpty()) continue;
        QString title = *device.friendlyName;
        // A line break that ends the name is left out; the others show as spaces, as in every
        // place of one line.
        while (title.endsWith(QLatin1Char('\n')) || title.endsWith(QLatin1Char('\r'))) title.chop(1);
        title.replace(QStringLiteral("\r\n"), QStringLiteral(" "))
            .replace(QLatin1Char('\n'), QLatin1Char(' '));
        auto existing =
            std::find_if(items.begin(), items.end(), [&](const Item& item) { return item.title == title; });
        if (existing != items.end()) {
            colliding.append(title);
            existing->title = displayNameForDevice(devices[existing->device], &device);
            logRename(existing->title);
            title = displayNameForDevice(device, &devices[existing->device]);
            logRename(title);
        } else if (colliding.contains(title)) {
            title = displayNameForDevice(device, nullptr);
            logRename(title);
        }
        items.push_back({i, title});
    }
    return items;
}

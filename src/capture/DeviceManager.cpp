#include "capture/DeviceManager.h"

#include "platform/Guarded.h"

namespace {
// Never destroyed: pipeline threads may still ask while the process exits.
orv::Guarded<std::shared_ptr<DeviceManager>>& slot()
{
    static auto* installed = new orv::Guarded<std::shared_ptr<DeviceManager>>();
    return *installed;
}
}  // namespace

std::shared_ptr<DeviceManager> DeviceManager::installed()
{
    return slot().snapshot();
}

void DeviceManager::install(std::shared_ptr<DeviceManager> manager)
{
    slot().set(std::move(manager));
}

QString DeviceManager::sessionDeviceAlias()
{
    const auto manager = installed();
    return manager ? manager->currentDeviceAlias() : QString::fromLatin1(kAliasWithoutDevice);
}

bool DeviceManager::sessionDeviceIsCMAF()
{
    const auto manager = installed();
    return manager && manager->isCurrentDeviceCMAF();
}

bool DeviceManager::sessionDeviceIsHLS()
{
    const auto manager = installed();
    return manager && manager->isCurrentDeviceHLS();
}

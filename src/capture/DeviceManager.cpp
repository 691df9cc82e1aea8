#include "capture/DeviceManager.h"

#include "platform/Installed.h"

namespace {
using Slot = orv::Installed<std::shared_ptr<DeviceManager>>;
}  // namespace

std::shared_ptr<DeviceManager> DeviceManager::installed()
{
    return Slot::get();
}

void DeviceManager::install(std::shared_ptr<DeviceManager> manager)
{
    Slot::set(std::move(manager));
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

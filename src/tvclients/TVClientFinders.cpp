#include "tvclients/TVClientFinders.h"

#include <mutex>

#include "tvclients/firetv_dial/DialFinder.h"
#include "tvclients/firetv_dial/FireTVFinder.h"
#include "tvclients/roku/RokuFinder.h"

void TVClientFinders::installOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { ORNXDeviceFinders::install(std::make_shared<TVClientFinders>()); });
}

void TVClientFinders::addRokuDevice(const DevicePtr& device)
{
    RokuFinder::onlyInstance()->addRokuDevice(device);
}

void TVClientFinders::resetRokuDeviceList()
{
    RokuFinder::onlyInstance()->resetDeviceList();
}

void TVClientFinders::addFireTVDialDevice(const DevicePtr& device)
{
    FireTVFinder::onlyInstance()->addFireTVDialDevice(device);
}

bool TVClientFinders::isFireTVDialDeviceUUID(const QString& uuid)
{
    return FireTVFinder::onlyInstance()->isFireTVDialDeviceUUID(uuid);
}

ORNXDeviceFinders::DevicePtr TVClientFinders::FindNativePlayerOnDevice(const DevicePtr& device)
{
    return FireTVFinder::onlyInstance()->FindNativePlayerOnDevice(device);
}

void TVClientFinders::removeDeviceWithDLNAUUID(const QString& uuid)
{
    FireTVFinder::onlyInstance()->removeDeviceWithDLNAUUID(uuid);
}

void TVClientFinders::addDialDevice(const DevicePtr& device)
{
    DialFinder::onlyInstance()->addDialDevice(device);
}

#include "tvclients/roku_firetv_dial_relay/RokuNativePlayers.h"

#include <mutex>

#include "tvclients/roku_firetv_dial_relay/RokuFinder.h"

void RokuNativePlayers::installOnce()
{
    static std::once_flag once;
    std::call_once(once,
                   [] { ORNXNativePlayers::install(Family::Roku, std::make_shared<RokuNativePlayers>()); });
}

void RokuNativePlayers::stopMediaOnDevice(const DevicePtr& device)
{
    RokuFinder::onlyInstance()->stopMediaOnDevice(device);
}

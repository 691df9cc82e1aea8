#include "cast/CastNativePlayers.h"

#include <mutex>

#include "cast/ChromecastController.h"

void CastNativePlayers::installOnce()
{
    static std::once_flag once;
    std::call_once(once,
                   [] { ORNXNativePlayers::install(Family::Cast, std::make_shared<CastNativePlayers>()); });
}

void CastNativePlayers::stopMediaOnDevice(const DevicePtr&)
{
    ChromecastController::sharedInstance()->stop();
}

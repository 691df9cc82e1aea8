#include "facade/ORNXDefaultDeviceClients.h"

#include "ORNXCommon/ORNXLog.h"
#include "cast/ChromecastController.h"
#include "dlna/ORNXMediaRenderer.h"
#include "dlna/ORNXTaskManager.h"
#include "server/hls/ORNXHLSHandler.h"
#include "tvclients/roku/RokuFinder.h"

void ORNXDefaultDeviceClients::castPause()
{
    ChromecastController::sharedInstance()->pause();
}

void ORNXDefaultDeviceClients::castSeek(double positionSeconds)
{
    ChromecastController::sharedInstance()->seekToPosition(positionSeconds);
}

// Every Cast device of this process is driven by the shared controller.
void ORNXDefaultDeviceClients::castDisconnect(const DevicePtr&)
{
    ChromecastController::sharedInstance()->disconnect();
}

void ORNXDefaultDeviceClients::rokuPause(const DevicePtr& device)
{
    RokuFinder::onlyInstance()->pauseMediaOnDevice(device);
}

void ORNXDefaultDeviceClients::rokuSeek(uint64_t positionSeconds, const DevicePtr& device)
{
    RokuFinder::onlyInstance()->seekMedia(positionSeconds, device);
}

void ORNXDefaultDeviceClients::rokuInstallPlayer(const DevicePtr& device)
{
    RokuFinder::onlyInstance()->installPlayerOnDevice(device);
}

void ORNXDefaultDeviceClients::stopScreenGrabbing()
{
    ORNXHLSHandler::defaultHLSHandler().stopScreenGrabbing();
}

bool ORNXDefaultDeviceClients::addToggleMuteTask(const std::shared_ptr<ORNXMediaRenderer>& renderer)
{
    const auto tasks = renderer ? renderer->taskManager() : nullptr;
    if (!tasks) {
        ORNXLog(this, QStringLiteral("Toggle mute: the renderer has no task queue"));
        return false;
    }
    tasks->addToggleMuteTask();
    return true;
}

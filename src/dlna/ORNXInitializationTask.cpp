#include "dlna/ORNXInitializationTask.h"

#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "dlna/ORNXMediaRenderer.h"

void ORNXInitializationTask::start()
{
    ORNXMediaRendererTask::start();
    getVolume();
}

void ORNXInitializationTask::getVolume()
{
    const auto controller = renderer();
    if (!controller) return;
    if (!controller->rendererDevice()->canControlVolume()) {
        getMute();
        return;
    }
    step();
    controller->getVolume(shared_from_this());
}

void ORNXInitializationTask::onGetVolumeResult(float volume)
{
    if (const auto controller = renderer()) controller->updateVolumeState(volume);
    getMute();
}

void ORNXInitializationTask::getMute()
{
    const auto controller = renderer();
    if (!controller) return;
    if (!controller->rendererDevice()->canMute()) {
        finish();
        return;
    }
    step();
    controller->getMute(shared_from_this());
}

void ORNXInitializationTask::onGetMuteResult(bool mute)
{
    if (const auto controller = renderer()) controller->updateMuteState(mute);
    finish();
}

void ORNXInitializationTask::finish()
{
    actionsSent();
    if (const auto controller = renderer()) controller->postRenderingControlUpdateNotification();
    finishTask();
}

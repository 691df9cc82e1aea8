#include "dlna/ORNXChangeVolumeTask.h"

#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "dlna/ORNXMediaRenderer.h"

void ORNXChangeVolumeTask::start()
{
    ORNXMediaRendererTask::start();
    const auto controller = renderer();
    if (!controller) return;
    if (!controller->rendererDevice()->canControlVolume()) {
        onSetVolumeResult();
        return;
    }
    step();
    controller->setVolumeVolume(shared_from_this(), targetVolume());
}

void ORNXChangeVolumeTask::onSetVolumeResult()
{
    // No capability test: a device that cannot mute answers "not muted" through the wrapper.
    if (const auto controller = renderer()) controller->getMute(shared_from_this());
}

void ORNXChangeVolumeTask::onGetMuteResult(bool mute)
{
    if (const auto controller = renderer())
        controller->updateMuteState(
            controller->isWorkaroundEnabled(QStringLiteral("MuteNotOffSonyTV")) ? mute : false);
    actionsSent();
    finishTask();
}

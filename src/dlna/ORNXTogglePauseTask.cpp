#include "dlna/ORNXTogglePauseTask.h"

#include "ORNXModel/renderers/ORNXRendererDeviceState.h"
#include "dlna/ORNXMediaRenderer.h"

void ORNXTogglePauseTask::start()
{
    ORNXMediaRendererTask::start();
    const auto controller = renderer();
    if (!controller) return;
    const bool playing = controller->state()->transportState() == ORNXRendererTransportStatePlaying;
    step();
    if (playing)
        controller->pause(shared_from_this());
    else
        controller->play(shared_from_this());
}

void ORNXTogglePauseTask::onPlayResult()
{
    actionsSent();
    finishTask();
}

void ORNXTogglePauseTask::onPauseResult()
{
    actionsSent();
    finishTask();
}

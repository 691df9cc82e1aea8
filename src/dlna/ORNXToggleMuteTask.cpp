#include "dlna/ORNXToggleMuteTask.h"

#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "dlna/ORNXMediaRenderer.h"

void ORNXToggleMuteTask::start()
{
    ORNXMediaRendererTask::start();
    const auto controller = renderer();
    if (!controller) return;
    if (!controller->rendererDevice()->canMute()) {
        onSetMuteResult();
        return;
    }
    step();
    controller->getMute(shared_from_this());
}

void ORNXToggleMuteTask::onGetMuteResult(bool mute)
{
    if (const auto controller = renderer()) controller->setMuteMute(shared_from_this(), !mute);
}

void ORNXToggleMuteTask::onSetMuteResult()
{
    actionsSent();
    finishTask();
}

#include "dlna/ORNXPollingTask.h"

#include "ORNXModel/renderers/ORNXRendererDeviceState.h"
#include "dlna/ORNXMediaRenderer.h"
#include "platform/MainThread.h"

void ORNXPollingTask::start()
{
    ORNXMediaRendererTask::start();
    mediaInfo_.set({});
    step();
    if (const auto controller = renderer()) controller->getTransportInfo(shared_from_this());
}

void ORNXPollingTask::onGetTransportInfoResult(const QString& state, const QString& status,
                                               int64_t playbackSpeed)
{
    const auto controller = renderer();
    if (!controller) return;
    const auto deviceState = controller->state();
    deviceState->beginUpdates();
    deviceState->didReceiveTransportInfo(state, status, playbackSpeed);
    if (!isValid()) {
        abortAndFinish();
        return;
    }
    step();
    controller->getPositionInfo(shared_from_this());
}

void ORNXPollingTask::onGetPositionInfoResult(int64_t track, const QString& trackURI,
                                              const QString& trackMetadata, double trackDuration,
                                              double trackPosition)
{
    const auto controller = renderer();
    if (!controller) return;
    if (!isValid()) {
        abortAndFinish();
        return;
    }
    step();
    const auto deviceState = controller->state();
    deviceState->didReceivePositionInfo(track, trackURI, trackMetadata, trackDuration, trackPosition);
    deviceState->endUpdates();
    // The poll reads no volume: the volume and mute values stay as the last reading left them.
    controller->postRenderingControlUpdateNotification();
    orv::MainThread::post(
        [self = std::static_pointer_cast<ORNXPollingTask>(shared_from_this())] { self->notifyUpdateEnd(); });
}

void ORNXPollingTask::handleTaskInvalid()
{
    stopActionResponseTimer();
    abortAndFinish();
}

void ORNXPollingTask::abortAndFinish()
{
    if (const auto controller = renderer()) controller->state()->abortUpdates();
    finishTask();
}

void ORNXPollingTask::notifyUpdateEnd()
{
    if (isValid()) {
        if (const auto controller = renderer()) controller->didUpdateRendererState();
    }
    finishTask();
}

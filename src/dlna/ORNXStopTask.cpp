#include "dlna/ORNXStopTask.h"

#include "ORNXCommon/FeatureProtocol.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "dlna/ORNXMediaRenderer.h"
#include "dlna/ORNXNativePlayback.h"
#include "dlna/ORNXTaskManager.h"

namespace {

// Hands the stop to the family's client; false when the client is not available here.
bool stopNatively(ORNXNativePlayback::Family family, const std::shared_ptr<ORNXRendererDevice>& device,
                  const ORNXStopTask* task)
{
    const auto stop = ORNXNativePlayback::installed(family).stop;
    if (!stop) {
        ORNXLog(task, QStringLiteral("%1 stop is not available").arg(ORNXNativePlayback::familyName(family)));
        return false;
    }
    stop(device);
    return true;
}

}  // namespace

void ORNXStopTask::start()
{
    ORNXMediaRendererTask::start();
    step();
    const auto controller = renderer();
    if (!controller) return;
    const auto device = controller->rendererDevice();
    const auto features = ORNXSDKFacade::hostFeatures();
    const int32_t kind = device->mrType();
    using Family = ORNXNativePlayback::Family;

    if (kind == 2) {
        if (features && features->CHROMECAST_SUPPORT()) stopNatively(Family::Cast, device, this);
        onStopResult();
    } else if (kind == 4) {
        if (features && features->ROKU_SUPPORT()) stopNatively(Family::Roku, device, this);
        onStopResult();
    } else if (device->alias().value_or(QString()) == QLatin1String("LGTVNative")) {
        stopNatively(Family::LG, device, this);
        onStopResultLGNative();
    } else if (features && features->SAMSUNGNATIVE_SUPPORT() && kind == 5) {
        stopNatively(Family::Samsung, device, this);
        onStopResult();
    } else if (kind == 7) {
        stopNatively(Family::Relay, device, this);
        onStopResult();
    } else if (controller->deviceData()) {
        controller->stop(shared_from_this());
    } else {
        // Nothing can carry a stop to this device: end here rather than block the queue.
        ORNXLog(this, QStringLiteral("no way to stop %1: finished at once").arg(device->description()));
        onStopResult();
    }
}

void ORNXStopTask::onStopResult()
{
    stopActionResponseTimer();
    if (const auto controller = renderer()) {
        controller->rendererDevice()->setPlaybackURL(QString());
        controller->publishTransportState(2);
    }
    finishTask();
}

void ORNXStopTask::onStopResultLGNative()
{
    stopActionResponseTimer();
    finishTask();
}

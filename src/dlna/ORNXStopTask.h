// Stops the renderer: UPnP Stop for DLNA renderers, the native stop of the device's client
// for the other kinds. It sends no actionsSent, so no poll follows a stop.
#pragma once
#include "dlna/ORNXMediaRendererTask.h"

class ORNXStopTask : public ORNXMediaRendererTask {
public:
    using ORNXMediaRendererTask::ORNXMediaRendererTask;

    int taskType() const override { return kTaskTypeStop; }
    void start() override;
    // The device stopped: it forgets its playback URL and the host sees STOPPED.
    void onStopResult() override;
    // The LG receiver app stopped; the host's state is left as it is.
    void onStopResultLGNative();
};

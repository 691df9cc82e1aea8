// Pauses a playing renderer, and sends Play in every other state.
#pragma once
#include "dlna/ORNXMediaRendererTask.h"

class ORNXTogglePauseTask : public ORNXMediaRendererTask {
public:
    using ORNXMediaRendererTask::ORNXMediaRendererTask;

    int taskType() const override { return kTaskTypePause; }
    void start() override;
    void onPlayResult() override;
    void onPauseResult() override;
};

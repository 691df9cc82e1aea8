// Reads the renderer's mute state and sets the opposite (nothing when it cannot mute).
#pragma once
#include "dlna/ORNXMediaRendererTask.h"

class ORNXToggleMuteTask : public ORNXMediaRendererTask {
public:
    using ORNXMediaRendererTask::ORNXMediaRendererTask;

    int taskType() const override { return kTaskTypeMute; }
    void start() override;
    void onGetMuteResult(bool mute) override;
    void onSetMuteResult() override;
};

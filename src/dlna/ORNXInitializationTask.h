// Reads a DLNA renderer's volume and mute state once, when its controller starts; each
// reading is skipped when the device cannot do it.
#pragma once
#include "dlna/ORNXMediaRendererTask.h"

class ORNXInitializationTask : public ORNXMediaRendererTask {
public:
    using ORNXMediaRendererTask::ORNXMediaRendererTask;

    int taskType() const override { return kTaskTypeInit; }
    void start() override;
    void onGetVolumeResult(float volume) override;
    void onGetMuteResult(bool mute) override;

private:
    void getVolume();
    void getMute();
    void finish();
};

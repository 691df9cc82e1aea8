// Sets a renderer's volume (when it can control it), then reads its mute state: a volume
// change switches the mute off on most devices.
#pragma once
#include <atomic>

#include "dlna/ORNXMediaRendererTask.h"

class ORNXChangeVolumeTask : public ORNXMediaRendererTask {
public:
    using ORNXMediaRendererTask::ORNXMediaRendererTask;

    int taskType() const override { return kTaskTypeVolume; }
    float targetVolume() const { return targetVolume_; }
    void setTargetVolume(float volume) { targetVolume_ = volume; }

    void start() override;
    void onSetVolumeResult() override;
    void onGetMuteResult(bool mute) override;

private:
    std::atomic<float> targetVolume_{0};
};

// Seeks the renderer to a position in seconds.
#pragma once
#include <atomic>

#include "dlna/ORNXMediaRendererTask.h"

class ORNXSeekTask : public ORNXMediaRendererTask {
public:
    using ORNXMediaRendererTask::ORNXMediaRendererTask;

    int taskType() const override { return kTaskTypeSeek; }
    double seekPosition() const { return seekPosition_; }
    void setSeekPosition(double seconds) { seekPosition_ = seconds; }

    void start() override;
    void onSeekResult() override;

private:
    std::atomic<double> seekPosition_{0};
};

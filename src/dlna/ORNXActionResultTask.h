// What the media-controller bridge hands the result of a UPnP action to: the renderer task
// that sent the action (the task queue's ORNXMediaRendererTask implements it). The bridge
// holds tasks by weak reference only, so a task released before its answer arrives never
// hears of it. Every call comes on a UPnP library thread.
#pragma once
#include <QString>
#include <cstdint>
#include <memory>

class ORNXRendererController;

class ORNXActionResultTask {
public:
    static constexpr int kTaskTypeUpdate = 0;  // "TaskTypeUpdate": its actions are not logged

    virtual ~ORNXActionResultTask() = default;

    virtual int taskType() const = 0;
    virtual bool isValid() const = 0;
    // The renderer controller that runs the task (its workarounds), or nullptr.
    virtual std::shared_ptr<ORNXRendererController> mediaRenderer() const = 0;
    // A description of the task for log lines.
    virtual QString description() const = 0;

    virtual void handleTimeout() = 0;
    virtual void handleError(int errorCode, const QString& description) = 0;
    virtual void handleTaskInvalid() = 0;
    virtual void handleActionResponseError(int errorCode, const QString& description) = 0;
    virtual void setActionFailureCount(int count) = 0;
    // The device answered an action of the task successfully.
    virtual void actionAnswered() {}

    virtual void onGetCurrentTransportActionsResult() {}
    virtual void onGetTransportInfoResult(const QString& state, const QString& status, int64_t playbackSpeed)
    {
    }
    virtual void onGetMediaInfoResultCurrentURI(const QString& currentURI, const QString& currentMetadata) {}
    virtual void onGetPositionInfoResult(int64_t track, const QString& trackURI, const QString& trackMetadata,
                                         double trackDuration, double trackPosition)
    {
    }
    virtual void onGetVolumeResult(float volume) {}
    virtual void onGetMuteResult(bool mute) {}
    virtual void onPauseResult() {}
    virtual void onPlayResult() {}
    virtual void onSeekResult() {}
    virtual void onSetAVTransportURIResult() {}
    virtual void onStopResult() {}
    virtual void onSetMuteResult() {}
    virtual void onSetVolumeResult() {}
};

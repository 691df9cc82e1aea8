// One poll of a DLNA renderer's transport state: GetTransportInfo, then GetPositionInfo, both
// written into the controller's state in one transaction, which the controller then
// evaluates. Made once per controller and cleared before every poll; a poll made invalid
// (the queue stopped polling) commits nothing. It has no response time-out of its own.
#pragma once
#include "dlna/ORNXMediaRendererTask.h"

class ORNXPollingTask : public ORNXMediaRendererTask {
public:
    using ORNXMediaRendererTask::ORNXMediaRendererTask;

    int taskType() const override { return kTaskTypeUpdate; }
    void start() override;
    void actionResponseTimeout() override {}
    // A poll made invalid leaves the state as it was.
    void handleTaskInvalid() override;
    void onGetTransportInfoResult(const QString& state, const QString& status,
                                  int64_t playbackSpeed) override;
    void onGetPositionInfoResult(int64_t track, const QString& trackURI, const QString& trackMetadata,
                                 double trackDuration, double trackPosition) override;

    QString mediaInfoURI() const
    {
        return mediaInfo_.read([](const MediaInfo& m) { return m.uri; });
    }
    QString mediaInfoMetadata() const
    {
        return mediaInfo_.read([](const MediaInfo& m) { return m.metadata; });
    }

private:
    // Main thread: the controller evaluates the committed state, then the poll ends.
    void notifyUpdateEnd();
    void abortAndFinish();

    struct MediaInfo {
        QString uri;
        QString metadata;
    };
    orv::Guarded<MediaInfo> mediaInfo_;
};

// A renderer task for tests of the bridge: records every call it receives, in order, as text.
#pragma once
#include <QStringList>
#include <memory>
#include <mutex>

#include "ORNXModel/renderers/ORNXRendererController.h"
#include "dlna/ORNXActionResultTask.h"

class RecordingTask : public ORNXActionResultTask {
public:
    explicit RecordingTask(std::shared_ptr<ORNXRendererController> renderer = nullptr, int type = 1)
        : renderer_(std::move(renderer)), type_(type)
    {
    }

    QStringList calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    bool valid = true;

    int taskType() const override { return type_; }
    bool isValid() const override { return valid; }
    std::shared_ptr<ORNXRendererController> mediaRenderer() const override { return renderer_; }
    QString description() const override { return QStringLiteral("RecordingTask"); }

    void handleTimeout() override { record(QStringLiteral("timeout")); }
    void handleError(int code, const QString& description) override
    {
        record(QStringLiteral("error %1 %2").arg(code).arg(description));
    }
    void handleTaskInvalid() override { record(QStringLiteral("invalid")); }
    void handleActionResponseError(int code, const QString& description) override
    {
        record(QStringLiteral("response error %1").arg(description));
    }
    void setActionFailureCount(int count) override { record(QStringLiteral("failures %1").arg(count)); }
    void onGetTransportInfoResult(const QString& state, const QString& status, int64_t speed) override
    {
        record(QStringLiteral("transport %1 %2 %3").arg(state, status).arg(speed));
    }
    void onGetPositionInfoResult(int64_t track, const QString& uri, const QString&, double duration,
                                 double position) override
    {
        record(QStringLiteral("position %1 %2 %3 %4").arg(track).arg(uri).arg(duration).arg(position));
    }
    void onGetVolumeResult(float volume) override { record(QStringLiteral("volume %1").arg(volume)); }
    void onGetMuteResult(bool mute) override { record(QStringLiteral("mute %1").arg(mute)); }
    void onSetVolumeResult() override { record(QStringLiteral("set volume")); }
    void onPlayResult() override { record(QStringLiteral("play")); }

private:
    void record(const QString& call)
    {
        std::lock_guard lock(mutex_);
        calls_.append(call);
    }
    const std::shared_ptr<ORNXRendererController> renderer_;
    const int type_;
    mutable std::mutex mutex_;
    QStringList calls_;
};

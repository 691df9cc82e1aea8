#include "dlna/ORNXMediaRendererTask.h"

#include <utility>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXModel/renderers/ORNXRendererUPnPActions.h"
#include "dlna/ORNXMediaRenderer.h"
#include "dlna/ORNXTaskManager.h"

ORNXMediaRendererTask::ORNXMediaRendererTask(const std::shared_ptr<ORNXMediaRenderer>& mediaRenderer)
    : mediaRenderer_(mediaRenderer), taskManager_(mediaRenderer ? mediaRenderer->taskManager() : nullptr)
{
}

ORNXMediaRendererTask::~ORNXMediaRendererTask()
{
    actionResponseTimer_.cancel();
}

std::shared_ptr<ORNXRendererController> ORNXMediaRendererTask::mediaRenderer() const
{
    return mediaRenderer_.lock();
}

std::shared_ptr<ORNXMediaRenderer> ORNXMediaRendererTask::renderer() const
{
    return mediaRenderer_.lock();
}

std::shared_ptr<ORNXTaskManager> ORNXMediaRendererTask::taskManager() const
{
    return taskManager_.lock();
}

QString ORNXMediaRendererTask::taskTypeString(int type)
{
    switch (type) {
        case kTaskTypeUnknown:
            return QStringLiteral("TaskTypeUnknown");
        case kTaskTypeUpdate:
            return QStringLiteral("TaskTypeUpdate");
        case kTaskTypePlayback:
            return QStringLiteral("TaskTypePlayback");
        case kTaskTypeSeek:
            return QStringLiteral("TaskTypeSeek");
        case kTaskTypePause:
            return QStringLiteral("TaskTypePause");
        case kTaskTypeInit:
            return QStringLiteral("TaskTypeInit");
        case kTaskTypeDeinit:
            return QStringLiteral("TaskTypeDeinit");
        case kTaskTypeVolume:
            return QStringLiteral("TaskTypeVolume");
        case kTaskTypeMute:
            return QStringLiteral("TaskTypeMute");
        case kTaskTypePlaybackFinished:
            return QStringLiteral("TaskTypePlaybackFinished");
        case kTaskTypeStop:
            return QStringLiteral("TaskTypeStop");
        default:
            return QStringLiteral("UnknownType %1").arg(type);
    }
}

QString ORNXMediaRendererTask::description() const
{
    return QStringLiteral("<%1: 0x%2, %3>")
        .arg(ornxlog_detail::className(typeid(*this)))
        .arg(reinterpret_cast<quintptr>(this), 0, 16)
        .arg(isValid() ? QStringLiteral("valid") : QStringLiteral("INVALID"));
}

bool ORNXMediaRendererTask::run()
{
    std::lock_guard lock(lock_);
    if (isRunning()) return false;
    start();
    return true;
}

void ORNXMediaRendererTask::start()
{
    areActionsSent_ = false;
    step();
}

void ORNXMediaRendererTask::setNextAction(int action, const std::optional<QString>& info)
{
    setLastActionSent(ORNXRendererUPnPActions::nameForAction(action, info));
    const auto controller = renderer();
    startActionResponseTimer(controller ? controller->timeoutForAction(action)
                                        : ORNXRendererUPnPActions::defaultTimeoutForAction(action));
}

void ORNXMediaRendererTask::startActionResponseTimer(double seconds)
{
    stopActionResponseTimer();
    actionResponseInterval_ = seconds;
    actionResponseTimer_.start(seconds, [weak = weak_from_this()] {
        if (const auto task = weak.lock()) task->actionResponseTimeout();
    });
}

void ORNXMediaRendererTask::stopActionResponseTimer()
{
    actionResponseTimer_.cancel();
}

void ORNXMediaRendererTask::actionResponseTimeout()
{
    if (!isValid()) return;
    if (const auto controller = renderer()) controller->timeoutError(*this);
    if (const auto queue = taskManager())
        queue->handleErrorInTask(shared_from_this(), kErrorTypeResponseTimeout, 0, QStringLiteral("Timeout"));
}

void ORNXMediaRendererTask::actionsSent()
{
    areActionsSent_ = true;
    stopActionResponseTimer();
    if (const auto queue = taskManager()) queue->actionsSent();
}

void ORNXMediaRendererTask::reportError(int type, int code, const QString& description)
{
    stopActionResponseTimer();
    if (const auto queue = taskManager())
        queue->handleErrorInTask(shared_from_this(), type, code, description);
}

void ORNXMediaRendererTask::handleError(int errorCode, const QString& description)
{
    reportError(kErrorTypeAction, errorCode, description);
}

void ORNXMediaRendererTask::handleActionResponseError(int errorCode, const QString& description)
{
    reportError(kErrorTypeResponse, errorCode, description);
}

bool ORNXMediaRendererTask::isRepeatedFailure(const QString& kind)
{
    return lastFailure_.with([&](QString& last) { return std::exchange(last, kind) == kind; });
}

void ORNXMediaRendererTask::handleTimeout()
{
    reportError(kErrorTypeLibraryTimeout, 1, QString());
}

void ORNXMediaRendererTask::handleTaskInvalid()
{
    stopActionResponseTimer();
    finishTask();
}

void ORNXMediaRendererTask::finishTask()
{
    if (const auto queue = taskManager()) queue->taskDidFinish(shared_from_this());
}

void ORNXMediaRendererTask::clear()
{
    std::lock_guard lock(lock_);
    stopActionResponseTimer();
    areActionsSent_ = true;
    isValid_ = true;
    taskState_ = 0;
}

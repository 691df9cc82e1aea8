#include "dlna/ORNXTaskManager.h"

#include <QVariantMap>
#include <algorithm>

#include "ORNXCommon/ORNXCommon.h"
#include "ORNXCommon/ORNXLocale.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXModel/MediaItems/ORNXMediaItem.h"
#include "ORNXModel/MediaItems/ORNXMediaType.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "dlna/ORNXChangeVolumeTask.h"
#include "dlna/ORNXInitializationTask.h"
#include "dlna/ORNXMediaRenderer.h"
#include "dlna/ORNXMediaRendererTask.h"
#include "dlna/ORNXPlaybackTask.h"
#include "dlna/ORNXPollingTask.h"
#include "dlna/ORNXSeekTask.h"
#include "dlna/ORNXStopTask.h"
#include "dlna/ORNXToggleMuteTask.h"
#include "dlna/ORNXTogglePauseTask.h"
#include "platform/Installed.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"

namespace {

using ConnectionCloserSlot = orv::Installed<ORNXTaskManager::ConnectionCloser, ORNXTaskManager>;
using ErrorObserverSlot = orv::Installed<ORNXTaskManager::ErrorObserver, ORNXTaskManager>;

// A renderer's error text reaches an alert; keep it one short line of printable text.
constexpr int kMaxAlertTextLength = 200;

QString alertText(const QString& text)
{
    QString clean;
    clean.reserve(std::min<qsizetype>(text.size(), kMaxAlertTextLength));
    for (const QChar c : text) {
        if (clean.size() >= kMaxAlertTextLength) break;
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) continue;
        clean.append(c);
    }
    return clean.trimmed();
}

QString textOf(const std::optional<QString>& text)
{
    return text.value_or(QString());
}

}  // namespace

ORNXTaskManager::ORNXTaskManager(ORNXMediaRenderer* mediaRenderer) : mediaRenderer_(mediaRenderer) {}

ORNXTaskManager::~ORNXTaskManager()
{
    stopPollingTimer();
}

std::shared_ptr<ORNXMediaRenderer> ORNXTaskManager::mediaRenderer() const
{
    std::lock_guard lock(lock_);
    return mediaRenderer_ ? mediaRenderer_->weak_from_this().lock() : nullptr;
}

void ORNXTaskManager::detach()
{
    std::lock_guard lock(lock_);
    mediaRenderer_ = nullptr;
    pollingTimer_.cancel();
}

bool ORNXTaskManager::isDLNAController() const
{
    const auto renderer = mediaRenderer();
    return renderer && renderer->isDLNARenderer();
}

int32_t ORNXTaskManager::currentMediaType() const
{
    const auto renderer = mediaRenderer();
    const auto item = renderer ? renderer->currentMediaItem() : nullptr;
    return item ? item->mediaType() : ORNXMediaTypeUnknown;
}

void ORNXTaskManager::initPollingTask()
{
    std::lock_guard lock(lock_);
    const auto renderer = mediaRenderer();
    if (pollingTask_ || !renderer || !renderer->isDLNARenderer()) return;
    pollingTask_ = std::make_shared<ORNXPollingTask>(renderer);
}

std::shared_ptr<ORNXPollingTask> ORNXTaskManager::pollingTask() const
{
    std::lock_guard lock(lock_);
    return pollingTask_;
}

ORNXTaskManager::TaskPtr ORNXTaskManager::currentTask() const
{
    std::lock_guard lock(lock_);
    return taskQueue_.empty() ? nullptr : taskQueue_.front();
}

std::vector<ORNXTaskManager::TaskPtr> ORNXTaskManager::tasks() const
{
    std::lock_guard lock(lock_);
    return {taskQueue_.begin(), taskQueue_.end()};
}

std::vector<ORNXTaskManager::TaskPtr> ORNXTaskManager::deadTasks() const
{
    std::lock_guard lock(lock_);
    return {deadTasks_.begin(), deadTasks_.end()};
}

// ---- Adding -----------------------------------------------------------------------------------

void ORNXTaskManager::appendAndRun(TaskPtr task)
{
    std::lock_guard lock(lock_);
    taskQueue_.push_back(std::move(task));
    runQueue();
}

void ORNXTaskManager::addInitTask()
{
    std::lock_guard lock(lock_);
    if (!isDLNAController()) return;
    if (const auto renderer = mediaRenderer())
        appendAndRun(std::make_shared<ORNXInitializationTask>(renderer));
}

void ORNXTaskManager::addPlaybackTask(const std::shared_ptr<ORNXMediaItem>& item, uint32_t flags,
                                      const std::shared_ptr<const ORNXPlaybackOptions>& options)
{
    std::lock_guard lock(lock_);
    ORNXLog(this, QStringLiteral("add playback task from taskManager"));
    if (!item) {
        ORNXLog(this, QStringLiteral(
                          "Attempt to add a playback task without a media item. Adding stop taks instead"));
        addStopTask();
        return;
    }
    const auto renderer = mediaRenderer();
    if (!renderer) return;
    pollingInterval_ = kFastPollingInterval;
    if (const auto current = currentTask();
        current && current->taskType() != ORNXMediaRendererTask::kTaskTypeInit)
        current->setIsValid(false);
    removeAllTasksButCurrent();
    auto task = std::make_shared<ORNXPlaybackTask>(renderer, options);
    task->setMediaItem(item);
    task->setFlags(flags | (item->isLocalNetworkFile() ? kLocalNetworkFileFlag : 0));
    appendAndRun(std::move(task));
}

void ORNXTaskManager::addSeekTask(double seconds)
{
    std::lock_guard lock(lock_);
    const auto renderer = mediaRenderer();
    if (!renderer) return;
    auto task = std::make_shared<ORNXSeekTask>(renderer);
    task->setSeekPosition(seconds);
    appendAndRun(std::move(task));
}

void ORNXTaskManager::addPauseTask()
{
    std::lock_guard lock(lock_);
    const auto renderer = mediaRenderer();
    if (!renderer) return;
    if (taskOfTypeExists(ORNXMediaRendererTask::kTaskTypePause)) {
        // A second toggle cancels a waiting one; the current one is left to run.
        removeTaskOfType(ORNXMediaRendererTask::kTaskTypePause);
        return;
    }
    renderer->setLastStateUpdateTimeToNow();
    appendAndRun(std::make_shared<ORNXTogglePauseTask>(renderer));
}

void ORNXTaskManager::addStopTask()
{
    std::lock_guard lock(lock_);
    const auto renderer = mediaRenderer();
    if (!renderer) return;
    if (const auto current = currentTask()) current->setIsValid(false);
    removeAllTasksButCurrent();
    appendAndRun(std::make_shared<ORNXStopTask>(renderer));
}

void ORNXTaskManager::addToggleMuteTask()
{
    std::lock_guard lock(lock_);
    const auto renderer = mediaRenderer();
    if (!renderer) return;
    if (taskOfTypeExists(ORNXMediaRendererTask::kTaskTypeMute)) {
        removeTaskOfType(ORNXMediaRendererTask::kTaskTypeMute);
        return;
    }
    appendAndRun(std::make_shared<ORNXToggleMuteTask>(renderer));
}

void ORNXTaskManager::addChangeVolumeTask(float volume)
{
    std::lock_guard lock(lock_);
    const auto renderer = mediaRenderer();
    if (!renderer) return;
    auto task = std::make_shared<ORNXChangeVolumeTask>(renderer);
    task->setTargetVolume(volume);
    appendAndRun(std::move(task));
}

// ---- Removing ---------------------------------------------------------------------------------

void ORNXTaskManager::removeTaskOfType(int type)
{
    std::lock_guard lock(lock_);
    if (taskQueue_.size() < 2) return;
    taskQueue_.erase(std::remove_if(taskQueue_.begin() + 1, taskQueue_.end(),
                                    [type](const TaskPtr& task) { return task->taskType() == type; }),
                     taskQueue_.end());
}

void ORNXTaskManager::removeAllTasksButCurrent()
{
    std::lock_guard lock(lock_);
    while (taskQueue_.size() > 1) {
        const TaskPtr second = taskQueue_[1];
        second->clear();
        taskQueue_.erase(taskQueue_.begin() + 1);
    }
    // A current task that has sent everything only waits for its completion.
    if (const auto current = currentTask(); current && current->areActionsSent()) moveCurrentToDeadTasks();
}

void ORNXTaskManager::removeAllTasks()
{
    std::lock_guard lock(lock_);
    taskQueue_.clear();
}

bool ORNXTaskManager::taskOfTypeExists(int type) const
{
    std::lock_guard lock(lock_);
    return std::any_of(taskQueue_.begin(), taskQueue_.end(),
                       [type](const TaskPtr& task) { return task->taskType() == type; });
}

void ORNXTaskManager::invalidateCurrentTask()
{
    if (const auto current = currentTask()) current->setIsValid(false);
}

void ORNXTaskManager::moveCurrentToDeadTasks()
{
    std::lock_guard lock(lock_);
    if (taskQueue_.empty()) return;
    deadTasks_.push_back(taskQueue_.front());
    while (deadTasks_.size() > kMaxDeadTasks) deadTasks_.pop_front();
    taskQueue_.pop_front();
}

// ---- Polling ----------------------------------------------------------------------------------

void ORNXTaskManager::setPollingTimeInteval(int32_t mediaType)
{
    std::lock_guard lock(lock_);
    pollingInterval_ = (mediaType == ORNXMediaTypeUnknown || mediaType == ORNXMediaTypePhoto)
                           ? kSlowPollingInterval
                           : kFastPollingInterval;
}

double ORNXTaskManager::pollingInterval() const
{
    std::lock_guard lock(lock_);
    return pollingInterval_;
}

void ORNXTaskManager::startPollingTimer()
{
    std::lock_guard lock(lock_);
    invalidateTimer();
    if (finishing_ || !mediaRenderer_) return;
    pollingTimer_.start(pollingInterval_, [weak = weak_from_this()] {
        if (const auto queue = weak.lock()) queue->pollingTimerTimeOut();
    });
}

void ORNXTaskManager::stopPollingTimer()
{
    if (const auto poll = pollingTask()) poll->setIsValid(false);
    invalidateTimer();
}

void ORNXTaskManager::invalidateTimer()
{
    pollingTimer_.cancel();
}

void ORNXTaskManager::startUpdate()
{
    std::lock_guard lock(lock_);
    if (isDLNAController() && pollingTask_) {
        if (pollingTask_->isRunning()) return;
        pollingTask_->clear();
        pollingTask_->start();
        return;
    }
    if (const auto current = currentTask()) current->start();
}

void ORNXTaskManager::runQueue()
{
    std::lock_guard lock(lock_);
    if (taskQueue_.size() == 1) startUpdate();
}

// ---- From tasks -------------------------------------------------------------------------------

void ORNXTaskManager::actionsSent()
{
    std::lock_guard lock(lock_);
    pollingInterval_ = kFastPollingInterval;
    startUpdate();
}

void ORNXTaskManager::taskDidFinish(const TaskPtr& task)
{
    if (!task) return;
    orv::MainThread::post([weak = weak_from_this(), task] {
        if (const auto queue = weak.lock()) queue->finishOnMain(task);
    });
}

void ORNXTaskManager::finishOnMain(const TaskPtr& task)
{
    std::lock_guard lock(lock_);
    if (task == std::static_pointer_cast<ORNXMediaRendererTask>(pollingTask_)) {
        handleUpdateFinish();
    } else {
        setPollingTimeInteval(currentMediaType());
        handleQueueTaskFinish(task);
    }
    if (finishing_) checkFinished();
}

void ORNXTaskManager::handleUpdateFinish()
{
    pollingTask_->clear();
    const auto current = currentTask();
    if (!current) {
        setPollingTimeInteval(currentMediaType());
        startPollingTimer();
        return;
    }
    if (current->isRunning()) {
        if (!current->areActionsSent()) return;  // still sending: its own answers drive it
        if (pollingTask_->isTaskGotUnauthorizedError()) {
            stopPollingTimer();
            if (const auto renderer = mediaRenderer()) renderer->finish();
        } else {
            startPollingTimer();
        }
        return;
    }
    stopPollingTimer();
    if (const auto renderer = mediaRenderer()) renderer->setTaskToFinish(current->taskType());
    current->start();
}

void ORNXTaskManager::handleQueueTaskFinish(const TaskPtr& task)
{
    if (task == currentTask()) moveCurrentToDeadTasks();
    if (!taskQueue_.empty()) {
        startUpdate();
        return;
    }
    if (task->taskType() == ORNXMediaRendererTask::kTaskTypeStop) {
        const auto renderer = mediaRenderer();
        if (renderer && renderer->loggingOut()) renderer->finish();
    }
}

ORNXTaskManager::ErrorTexts ORNXTaskManager::errorTexts(const QString& description, bool playbackTask,
                                                        const QString& deviceName)
{
    const QStringList parts = description.split(QLatin1Char('|'));
    if (parts.size() >= 2) return {alertText(parts.first()), alertText(parts.last())};
    ErrorTexts texts{ORNXLocale::GetString(QStringLiteral("Error occurred")), QString()};
    if (playbackTask)
        texts.message =
            ORNXLocale::GetString(QStringLiteral("There was a problem starting playback on %@. You "
                                                 "may have to restart it and try again."))
                .replace(QLatin1String("%@"), deviceName);
    return texts;
}

void ORNXTaskManager::handleErrorInTask(const TaskPtr& task, int type, int code, const QString& description)
{
    if (!task) return;
    // A device that has gone fails every poll the same way: one line per kind of failure.
    const bool repeated = task->isRepeatedFailure(QString::number(code) + QLatin1Char('|') + description);
    if (!repeated) ORNXLog(this, errorLogLine(code, description));
    const auto renderer = mediaRenderer();
    const auto device = renderer ? renderer->rendererDevice() : nullptr;
    if (const auto observer = ErrorObserverSlot::get())
        observer(TaskError{device ? textOf(device->uuid()) : QString(),
                           device ? textOf(device->friendlyName()) : QString(), task->taskType(), code,
                           description});
    if (code == 0) task->setActionFailureCount(task->actionFailureCount() + 1);
    if (device && textOf(device->productCap()).contains(QLatin1String("Y2013")) && code == 0 &&
        task->actionFailureCount() > 4) {
        task->setIsTaskGotUnauthorizedError(true);
        task->setActionFailureCount(0);
    }
    if (code == 401 && description == QLatin1String("Unauthorized"))
        task->setIsTaskGotUnauthorizedError(true);
    if (renderer && code == 0 && task->taskType() == ORNXMediaRendererTask::kTaskTypeUpdate &&
        !task->isTaskGotUnauthorizedError() &&
        task->actionFailureCount() >= kUnreachablePollsBeforeGivingUp) {
        // The device no longer takes connections: the same road as a device that stopped answering.
        task->setActionFailureCount(0);
        renderer->timeoutError(*task);
    }
    if (device) {
        if (const auto closer = ConnectionCloserSlot::get()) closer(textOf(device->host()));
    }

    const bool playback = task->taskType() == ORNXMediaRendererTask::kTaskTypePlayback;
    const ErrorTexts texts =
        errorTexts(description, playback, device ? textOf(device->friendlyName()) : QString());
    if (!repeated)
        ORNXLog(this, QStringLiteral("TASK ERROR, message shown to the user: %1").arg(texts.message));
    orv::MainThread::post([weakRenderer = std::weak_ptr<ORNXMediaRenderer>(renderer), playback, texts] {
        if (playback) {
            if (const auto controller = weakRenderer.lock()) controller->forwardErrorToEnclosingApp(6);
        }
        if (!texts.message.isEmpty())
            ORNXCommon::showAlertWithType(1, texts.title, texts.message, nullptr, QStringLiteral("OK"));
    });
    taskDidFinish(task);
}

// ---- End --------------------------------------------------------------------------------------

void ORNXTaskManager::setFinishing(bool finishing)
{
    std::lock_guard lock(lock_);
    finishing_ = finishing;
}

bool ORNXTaskManager::finishing() const
{
    std::lock_guard lock(lock_);
    return finishing_;
}

void ORNXTaskManager::checkFinished()
{
    std::lock_guard lock(lock_);
    const auto renderer = mediaRenderer();
    if (pollingTask_ && pollingTask_->isTaskGotUnauthorizedError()) {
        const auto device = renderer ? renderer->rendererDevice() : nullptr;
        const QString name =
            device && device->friendlyName()
                ? *device->friendlyName()
                : ORNXLocale::GetString(QStringLiteral("Denied the permission on your TV by mistake!"));
        const QString capability = device ? textOf(device->productCap()) : QString();
        orv::NotificationCenter::defaultCenter().post(
            orv::Notification{RendererUnauthorizedDeviceNotification, shared_from_this(), this,
                              QVariantMap{{QStringLiteral("ErrorCode"), 401},
                                          {QStringLiteral("DeviceFriendlyName"), name},
                                          {QStringLiteral("DeviceProductCap"), capability}}});
        ORNXLog(this, QStringLiteral("Received 401 Unauthorized!! User denied the connection!!!"));
        pollingTask_->setIsTaskGotUnauthorizedError(false);
    }
    // A controller without a polling task (every kind but DLNA renderers) ends as soon as its
    // queue is empty, like one whose poll is idle.
    const bool pollIdle = !pollingTask_ || !pollingTask_->isRunning();
    if (taskQueue_.empty() && pollIdle && renderer) renderer->finished();
}

void ORNXTaskManager::installConnectionCloser(ConnectionCloser closer)
{
    ConnectionCloserSlot::set(std::move(closer));
}

QString ORNXTaskManager::errorLogLine(int code, const QString& description)
{
    return QStringLiteral("task error (code: %1): %2").arg(code).arg(description);
}

void ORNXTaskManager::installErrorObserver(ErrorObserver observer)
{
    ErrorObserverSlot::set(std::move(observer));
}

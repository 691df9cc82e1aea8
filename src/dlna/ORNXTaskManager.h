// The task queue of one renderer controller: runs its tasks one at a time, in order, and
// between them polls the device's transport state (DLNA renderers only), so that every task
// starts from a fresh state and its effect is polled at once. It owns the error policy of
// failed tasks (alerts from "title|message" descriptions, refusal by the television, the
// media proxy's connections from the device) and the end of its controller.
//
// The controller owns the queue; the queue reaches the controller while it lives.
// Threads: adds come from the main thread, answers and actionsSent from UPnP library
// threads; completions move to the main thread; timers fire on the main thread. One
// recursive lock guards the queue (a playback request without item queues a stop under it).
#pragma once
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "dlna/ORNXMainThreadTimer.h"

class ORNXMediaItem;
class ORNXMediaRenderer;
class ORNXMediaRendererTask;
class ORNXPlaybackOptions;
class ORNXPollingTask;

class ORNXTaskManager : public std::enable_shared_from_this<ORNXTaskManager> {
public:
    using TaskPtr = std::shared_ptr<ORNXMediaRendererTask>;

    // Finished queue tasks kept for the log and late answers.
    static constexpr size_t kMaxDeadTasks = 2;
    // Poll period while something plays or a task waits for its effect.
    static constexpr double kFastPollingInterval = 0.1;
    // Poll period with a photo or nothing on the device.
    static constexpr double kSlowPollingInterval = 5.0;
    // Playback flag added for items served from the local network.
    static constexpr uint32_t kLocalNetworkFileFlag = 16;
    // Polls in a row that failed without an answer from the device (a refused or broken
    // connection) before the device counts as gone. Such failures come within milliseconds, so
    // the response time-out that catches a silent device never fires; twenty of them are two
    // seconds at the playing rhythm, longer than a passing network hiccup.
    static constexpr int kUnreachablePollsBeforeGivingUp = 20;

    // `mediaRenderer` owns the queue and calls detach() before it goes.
    explicit ORNXTaskManager(ORNXMediaRenderer* mediaRenderer);
    ~ORNXTaskManager();
    ORNXTaskManager(const ORNXTaskManager&) = delete;
    ORNXTaskManager& operator=(const ORNXTaskManager&) = delete;

    // The controller, nullptr once it is going or gone.
    std::shared_ptr<ORNXMediaRenderer> mediaRenderer() const;
    void detach();

    // Makes the polling task for a DLNA renderer (kind 1); the controller calls it at start.
    void initPollingTask();
    std::shared_ptr<ORNXPollingTask> pollingTask() const;
    TaskPtr currentTask() const;
    std::vector<TaskPtr> tasks() const;
    std::vector<TaskPtr> deadTasks() const;

    // Adding.
    void addInitTask();
    void addPlaybackTask(const std::shared_ptr<ORNXMediaItem>& item, uint32_t flags,
                         const std::shared_ptr<const ORNXPlaybackOptions>& options);
    void addSeekTask(double seconds);
    void addPauseTask();
    void addStopTask();
    void addToggleMuteTask();
    void addChangeVolumeTask(float volume);
    void addUpdateTask() { startUpdate(); }

    // Removing.
    void removeTaskOfType(int type);
    void removeAllTasksButCurrent();
    void removeAllTasks();
    bool taskOfTypeExists(int type) const;
    void invalidateCurrentTask();

    // Polling.
    void setPollingTimeInteval(int32_t mediaType);
    double pollingInterval() const;
    void startPollingTimer();
    void stopPollingTimer();
    void invalidateTimer();
    bool isPollingTimerRunning() const { return pollingTimer_.isArmed(); }
    void pollingTimerTimeOut() { startUpdate(); }
    void startUpdate();
    void runQueue();

    // From tasks.
    void actionsSent();
    // Completion of a task (any thread): carried out on the main thread.
    void taskDidFinish(const TaskPtr& task);
    // The error policy of a failed task (caller's thread); the task then finishes.
    void handleErrorInTask(const TaskPtr& task, int type, int code, const QString& description);

    // End of the controller.
    void setFinishing(bool finishing);
    bool finishing() const;
    void checkFinished();

    // Closes the media proxy's connections that a device host opened; installed by the layer
    // that runs the proxy (none: nothing to close).
    using ConnectionCloser = std::function<void(const QString& host)>;
    static void installConnectionCloser(ConnectionCloser closer);

    // A failed task as the error policy logs it: "task error (code: 401): Unauthorized".
    struct TaskError {
        QString deviceUUID;
        QString deviceName;
        int taskType = -1;
        int code = 0;
        QString description;
        QString logLine() const { return errorLogLine(code, description); }
    };
    static QString errorLogLine(int code, const QString& description);
    // Told of every failed task, on the failing task's thread, before the task finishes;
    // installed by a host that reports a device's own answer itself (none: nobody is told).
    using ErrorObserver = std::function<void(const TaskError& error)>;
    static void installErrorObserver(ErrorObserver observer);

    // The alert texts of a failed task: title and message ("" for none).
    struct ErrorTexts {
        QString title;
        QString message;
    };
    static ErrorTexts errorTexts(const QString& description, bool playbackTask, const QString& deviceName);

private:
    void appendAndRun(TaskPtr task);
    void finishOnMain(const TaskPtr& task);
    void handleUpdateFinish();
    void handleQueueTaskFinish(const TaskPtr& task);
    void moveCurrentToDeadTasks();
    bool isDLNAController() const;
    int32_t currentMediaType() const;

    mutable std::recursive_mutex lock_;
    ORNXMediaRenderer* mediaRenderer_;  // guarded by lock_; nullptr once detached
    std::deque<TaskPtr> taskQueue_;
    std::deque<TaskPtr> deadTasks_;
    std::shared_ptr<ORNXPollingTask> pollingTask_;
    double pollingInterval_ = kFastPollingInterval;
    bool finishing_ = false;
    ORNXMainThreadTimer pollingTimer_;
};

// The base of every task of a renderer controller's task queue (ORNXTaskManager): a short
// chain of UPnP actions (or a native call) that ends in the queue's taskDidFinish().
//
// A task counts its steps (taskState: start and every action sent add one), arms a one-shot
// response time-out before each action (setNextAction, through the controller's action
// wrappers), and hands every failure to the queue's error policy. A task made invalid (by a
// newer playback or stop request) ends at its next answer and ignores its own time-out.
//
// Threads: start runs on the main thread or on the UPnP library thread that delivered a
// previous answer; result operations come on library threads; the flags are atomic and the
// rest is guarded, so every operation may be called from any thread.
#pragma once
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "dlna/ORNXActionResultTask.h"
#include "dlna/ORNXMainThreadTimer.h"
#include "platform/Guarded.h"

class ORNXMediaRenderer;
class ORNXTaskManager;

class ORNXMediaRendererTask : public ORNXActionResultTask,
                              public std::enable_shared_from_this<ORNXMediaRendererTask> {
public:
    // Task types (taskType(); names from taskTypeString()).
    static constexpr int kTaskTypeUnknown = -1;
    static constexpr int kTaskTypeUpdate = 0;
    static constexpr int kTaskTypePlayback = 1;
    static constexpr int kTaskTypeSeek = 2;
    static constexpr int kTaskTypePause = 3;
    static constexpr int kTaskTypeInit = 4;
    static constexpr int kTaskTypeDeinit = 5;
    static constexpr int kTaskTypeVolume = 6;
    static constexpr int kTaskTypeMute = 7;
    static constexpr int kTaskTypePlaybackFinished = 8;  // only the controller's awaited task
    static constexpr int kTaskTypeStop = 9;

    // Error types handed to the queue's error policy (it does not tell them apart).
    static constexpr int kErrorTypeAction = 0;
    static constexpr int kErrorTypeLibraryTimeout = 3;
    static constexpr int kErrorTypeResponseTimeout = 4;
    static constexpr int kErrorTypeResponse = 5;

    // Keeps the controller and its task queue, owning neither.
    explicit ORNXMediaRendererTask(const std::shared_ptr<ORNXMediaRenderer>& mediaRenderer);
    ~ORNXMediaRendererTask() override;
    ORNXMediaRendererTask(const ORNXMediaRendererTask&) = delete;
    ORNXMediaRendererTask& operator=(const ORNXMediaRendererTask&) = delete;

    // The controller as the bridge sees it, and as the tasks drive it (nullptr once gone).
    std::shared_ptr<ORNXRendererController> mediaRenderer() const override;
    std::shared_ptr<ORNXMediaRenderer> renderer() const;
    std::shared_ptr<ORNXTaskManager> taskManager() const;

    int taskType() const override { return kTaskTypeUnknown; }
    virtual QString taskName() const { return QString(); }
    QString taskTypeString() const { return taskTypeString(taskType()); }
    static QString taskTypeString(int type);
    // "<ClassName: 0x..., valid>" or "..., INVALID>".
    QString description() const override;

    // Starts the task once: true after calling start() when it was not running.
    bool run();
    // Subclasses call the base first, then send their first action.
    virtual void start();
    bool isRunning() const { return taskState() != 0; }

    // The action wrappers call it just before each action: names the action for the log and
    // arms the response time-out with the controller's period for that action.
    void setNextAction(int action, const std::optional<QString>& info = std::nullopt);
    void startActionResponseTimer(double seconds);
    void stopActionResponseTimer();
    // The response time-out fired (main thread).
    virtual void actionResponseTimeout();

    // Every action is sent: the queue polls the effect at once.
    void actionsSent();
    bool areActionsSent() const { return areActionsSent_; }

    // Failure entries (stop the response time-out, then the queue's error policy).
    void handleError(int errorCode, const QString& description) override;
    void handleActionResponseError(int errorCode, const QString& description) override;
    void handleTimeout() override;
    // A valid answer came for an invalid task: it ends here.
    void handleTaskInvalid() override;

    // Back to idle (the polling task before each poll): not running, valid, actions sent.
    void clear();

    uint64_t taskState() const { return taskState_; }
    void setTaskState(uint64_t state) { taskState_ = state; }
    bool isValid() const override { return isValid_; }
    void setIsValid(bool valid) { isValid_ = valid; }
    QString lastActionSent() const { return lastActionSent_.snapshot(); }
    void setLastActionSent(const QString& name) { lastActionSent_.set(name); }
    bool isTaskGotUnauthorizedError() const { return unauthorized_; }
    void setIsTaskGotUnauthorizedError(bool flag) { unauthorized_ = flag; }
    int actionFailureCount() const { return actionFailureCount_; }
    void setActionFailureCount(int count) override { actionFailureCount_ = count; }
    // Records a failure of the kind given (its code and description) and answers whether the
    // last failure since the device last answered was of the same kind.
    bool isRepeatedFailure(const QString& kind);
    void actionAnswered() override { lastFailure_.set(QString()); }
    double actionResponseInterval() const { return actionResponseInterval_; }
    bool isActionResponseTimerRunning() const { return actionResponseTimer_.isArmed(); }

protected:
    // One step before an action: taskState + 1.
    void step() { ++taskState_; }
    // The queue's taskDidFinish() with this task.
    void finishTask();
    void reportError(int type, int code, const QString& description);

private:
    const std::weak_ptr<ORNXMediaRenderer> mediaRenderer_;
    const std::weak_ptr<ORNXTaskManager> taskManager_;
    std::recursive_mutex lock_;  // run and clear
    std::atomic<uint64_t> taskState_{0};
    std::atomic<bool> isValid_{true};
    std::atomic<bool> areActionsSent_{false};
    std::atomic<bool> unauthorized_{false};
    std::atomic<int> actionFailureCount_{0};
    std::atomic<double> actionResponseInterval_{0};
    orv::Guarded<QString> lastActionSent_;
    orv::Guarded<QString> lastFailure_;  // empty: none since the last answer
    ORNXMainThreadTimer actionResponseTimer_;
};

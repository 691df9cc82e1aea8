// Turns an asynchronous request into a call that blocks its own thread while that thread's
// event loop keeps running: proceed() starts the request, turns the loop until the task is
// marked done, then hands the result to the delegate (on the same thread).
//
// The request call receives the task as its last argument and attaches its asynchronous work
// to the calling thread's event loop; the work marks the task done (setTaskPhase on that
// thread, or setTaskPhase(phase, thread) from elsewhere). The running phase raises the
// network-activity counter once, the done phase lowers it.
//
//   auto task = ORNXAsyncTask::TaskWithRequestSelector(&client, &Client::fetch, url);
//   task->proceed();   // Client::fetch(url, task) runs first
#pragma once
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>

#include "ORNXCommon/ORNXTaskPhaseObject.h"

class QThread;
class ORNXAsyncTask;

class ORNXAsyncTaskDelegate {
public:
    virtual ~ORNXAsyncTaskDelegate() = default;
    virtual void asyncTaskDidReceiveResponse(ORNXAsyncTask& task, const QVariant& result) = 0;
};

class ORNXAsyncTask : public std::enable_shared_from_this<ORNXAsyncTask> {
public:
    using RequestInvocation = std::function<void(ORNXAsyncTask& task)>;
    // Turns the raw response (an invalid value for "nothing") into the result.
    using ResponseInvocation = std::function<QVariant(const QVariant& response)>;

    explicit ORNXAsyncTask(std::weak_ptr<ORNXAsyncTaskDelegate> delegate = {});
    explicit ORNXAsyncTask(RequestInvocation request, ResponseInvocation response = {});
    virtual ~ORNXAsyncTask();

    void setRequestMethodInvocation(RequestInvocation request);
    void setResponseMethodInvocation(ResponseInvocation response);
    const ResponseInvocation& responseMethodInvocation() const { return response_; }
    void setDelegate(std::weak_ptr<ORNXAsyncTaskDelegate> delegate) { delegate_ = std::move(delegate); }

    // Running raises the network-activity counter, not-started and done lower it.
    void setTaskPhase(ORNXTaskPhase phase);
    // Has `thread` (which runs an event loop) set the phase, without waiting.
    void setTaskPhase(ORNXTaskPhase phase, QThread* thread);
    void setTaskPhaseObject(const ORNXTaskPhaseObject& phase) { setTaskPhase(phase.getTaskPhase()); }
    ORNXTaskPhase taskPhase() const { return phase_.load(); }

    // Runs the task on this thread and returns when it is done.
    void proceed();
    QVariant getResult() const { return result_; }
    void setResult(const QVariant& result) { result_ = result; }
    void reset() {}

    // A task whose request calls `method` on `target` with `args` first and the task last.
    template <class Target, class... Params, class... Args>
    static std::shared_ptr<ORNXAsyncTask> TaskWithRequestSelector(Target* target,
                                                                  void (Target::*method)(Params...),
                                                                  Args... args)
    {
        return std::make_shared<ORNXAsyncTask>(bindRequest(target, method, args...));
    }
    // The same with a response method on the same target.
    template <class Target, class... Params, class... Args>
    static std::shared_ptr<ORNXAsyncTask> TaskWithRequestSelector(
        Target* target, void (Target::*method)(Params...), QVariant (Target::*response)(const QVariant&),
        Args... args)
    {
        return std::make_shared<ORNXAsyncTask>(bindRequest(target, method, args...),
                                               bindResponse(target, response));
    }

    template <class Target, class... Params, class... Args>
    static RequestInvocation bindRequest(Target* target, void (Target::*method)(Params...), Args... args)
    {
        return [target, method, args...](ORNXAsyncTask& task) { (target->*method)(args..., task); };
    }
    template <class Target>
    static ResponseInvocation bindResponse(Target* target, QVariant (Target::*response)(const QVariant&))
    {
        return [target, response](const QVariant& value) { return (target->*response)(value); };
    }

private:
    RequestInvocation request_;
    ResponseInvocation response_;
    QVariant result_;
    std::weak_ptr<ORNXAsyncTaskDelegate> delegate_;
    std::atomic<ORNXTaskPhase> phase_{ORNXTaskPhaseNotStarted};
};

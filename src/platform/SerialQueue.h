// A named serial queue: tasks run one at a time, in submission order, on one QThread of
// its own with an event loop (so Qt objects created by its tasks live there).
#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/TaskRunner.h"

class QThread;
class QObject;

namespace orv {

class SerialQueue : public orv::TaskRunner {
public:
    using Task = orv::TaskRunner::Task;
    explicit SerialQueue(const QString& name);
    ~SerialQueue() override;  // finishes the task in progress, drops pending ones, joins the thread
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    QString name() const;
    void async(Task task);
    // Runs the task and waits; runs inline when already on this queue (no deadlock).
    void sync(const Task& task);
    // Runs the task once `delayNs` of Clock::current() time has passed. With the system
    // clock a timer fires it; with a FakeClock, FakeClock::advance() makes it due.
    void after(int64_t delayNs, Task task);
    bool isCurrent() const override;
    // The runner interface: post is async, postDelayed is after.
    void post(Task task) override { async(std::move(task)); }
    void postDelayed(int64_t delayNs, Task task) override { after(delayNs, std::move(task)); }
    QThread* thread() const;
    // A QObject living on the queue's thread (a parent for sockets and timers).
    QObject* context() const;

    // For queues that live as long as the process: ends the thread in order when the
    // application object goes away (what is pending is dropped, later tasks are refused, the
    // objects living on the thread and its thread-local data are destroyed there), so that no
    // queue thread still runs while the process exits. Called from a task of the queue,
    // endCurrentWithApplication() does the same for that queue.
    void endWithApplication();
    static void endCurrentWithApplication();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace orv

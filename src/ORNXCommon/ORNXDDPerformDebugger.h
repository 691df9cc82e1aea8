// A debugging aid that records where deferred calls were scheduled.
//
// When the environment switch "DDPerformDebug" is "1" or "YES" at process start, every task
// that the runtime defers or hands to another thread (SerialQueue async, sync and after;
// MainThread post, performAndWait and after; so every TaskRunner of the two) is wrapped in a
// debugger that captured the scheduling call stack, as are the calls of performOnThread() and
// performAfterDelay(). While the task runs, currentPerformDescription() (and the C string
// ornx_currentPerformDescription, for a debugger or a crash report) tells where it was
// scheduled. Without the switch nothing is wrapped: the runtime checks one atomic pointer.
#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace orv {
class TaskRunner;
}

extern "C" const char* ornx_currentPerformDescription;

class ORNXDDPerformDebugger {
public:
    using Call = std::function<void()>;
    // Keeps the call, descriptions of its target, operation and argument, and the caller's
    // call stack (at most kMaxFrames return addresses).
    ORNXDDPerformDebugger(QString targetDescription, QString selectorName, QString argumentDescription,
                          Call call);

    // Publishes the description, runs the call, clears the description.
    void perform();
    // The symbolised call stack, one frame per line.
    QString backtrace() const;
    QString description() const;

    static QString currentPerformDescription();
    // Whether "DDPerformDebug" was set when the process started (read once).
    static bool isEnabled();
    // Whether deferred calls are wrapped now: from process start when the switch is set;
    // setActive() turns it on or off for the whole process.
    static bool isActive();
    static void setActive(bool active);

    // Runs `call` on `runner` later, or waits for it when `waitUntilDone` (inline when already
    // there). `name` says what is called, for the description.
    static void performOnThread(orv::TaskRunner& runner, const QString& name, Call call, bool waitUntilDone);
    // Runs `call` on `runner` after `delayMs` milliseconds of Clock time.
    static void performAfterDelay(orv::TaskRunner& runner, const QString& name, Call call, int delayMs);

    // Return addresses kept per debugger, as many as a deep UI stack needs.
    static constexpr int kMaxFrames = 128;

private:
    QString targetDescription_;
    QString selectorName_;
    QString argumentDescription_;
    Call call_;
    std::vector<void*> frames_;
};

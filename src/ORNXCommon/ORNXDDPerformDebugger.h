// A debugging aid that records where deferred calls were scheduled.
//
// ORNXDDPerformDebugger::performOnThread() and performAfterDelay() are the deferred calls of
// the SDK (a call on another thread's event loop, a call after a delay). When the environment
// switch "DDPerformDebug" is "1" or "YES" at process start, each such call is wrapped in a
// debugger that captured the scheduling call stack; while the call runs,
// currentPerformDescription() (and the C string ornx_currentPerformDescription, for a
// debugger or a crash report) tells where it was scheduled. Without the switch the calls
// run exactly as the plain Qt ones.
#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QObject;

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

    // Runs `call` on `context`'s thread later, or waits for it when `waitUntilDone` (inline on
    // that thread). `name` says what is called, for the description.
    static void performOnThread(QObject* context, const QString& name, Call call, bool waitUntilDone);
    // Runs `call` on `context`'s thread after `delayMs` milliseconds.
    static void performAfterDelay(QObject* context, const QString& name, Call call, int delayMs);

    // Return addresses kept per debugger, as many as a deep UI stack needs.
    static constexpr int kMaxFrames = 128;

private:
    QString targetDescription_;
    QString selectorName_;
    QString argumentDescription_;
    Call call_;
    std::vector<void*> frames_;
};

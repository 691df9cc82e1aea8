// A child process for tests, started with posix_spawn.
//
// QProcess in Qt 6.4 starts children with clone(CLONE_VM | CLONE_VFORK); the child briefly runs
// in our memory, which corrupts ThreadSanitizer's state of the parent (it then believes it
// forked while multi-threaded and stops at the next new thread). posix_spawn does not, so
// tests that must run under the sanitizers start their peers with this class. Its time-outs
// are scaled for the build (TimeScale.h).
#pragma once
#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/Mutex.h"

namespace testing_support {

class ChildProcess {
public:
    struct Result {
        bool finished = false;  // false: still running at the time-out, then killed
        int exitCode = -1;      // -1 when it ended by a signal
        QByteArray out;
        QByteArray err;
    };
    // Runs `program` (looked up in PATH) to its end with `input` on its standard input.
    static Result run(const QString& program, const QStringList& args, const QByteArray& input = {},
                      int timeoutMs = 30000);

    ChildProcess() = default;
    ~ChildProcess();  // terminates the child if it still runs, and reaps it
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program` with its standard input and output connected to us; its standard error
    // goes to ours.
    bool start(const QString& program, const QStringList& args);
    pid_t pid() const { return pid_; }
    // The next line of its output without the line end; nullopt at the end of output or time-out.
    std::optional<QByteArray> readLine(int timeoutMs);
    // Everything it writes until it closes its output (or the time-out).
    QByteArray readAll(int timeoutMs);
    // Writes `data` to its standard input (all of it, or false).
    bool writeInput(const QByteArray& data);
    void closeInput();
    // Waiting, the state and terminate() may be used from any thread (a reader thread asks
    // whether the child runs while the test ends it).
    bool waitForFinished(int timeoutMs);
    bool isRunning();
    int exitCode() const;
    // SIGTERM, then SIGKILL after `graceMs`; reaps the child.
    void terminate(int graceMs = 2000);

private:
    bool fill(int timeoutMs);  // reads what is available into buffer_; false at end or time-out
    bool reaped();             // true once the child has ended and been reaped
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    mutable orv::Mutex reapMutex_;
    bool finished_ ORNX_GUARDED_BY(reapMutex_) = false;
    int exitCode_ ORNX_GUARDED_BY(reapMutex_) = -1;
    QByteArray buffer_;
};

}  // namespace testing_support

// Helpers for tests that need the main run loop to turn.
#pragma once
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <functional>

namespace testing_support {
// Runs the main event loop until `condition` holds or `timeoutMs` (scaled for the build, see
// TimeScale.h) passes; returns whether it held.
bool runUntil(const std::function<bool()>& condition, int timeoutMs = 5000);
// Runs the main event loop for `ms` milliseconds (not scaled): only where a test must show that nothing
// happens over real time on threads it does not drive. Work of the main thread itself is
// waited for with runMainThreadUntilIdle(), time-driven work with a FakeTaskRunner.
void runFor(int ms);
// Runs what waits for the main thread, without waiting for anything new: the tasks posted
// through MainThread (and those they post, until none is left), Qt's posted events of each
// pass and the socket and timer events that are ready now. False when work kept coming for
// kMaxIdlePasses passes. Main thread only.
bool runMainThreadUntilIdle();
// Far more passes than any chain of main-thread hand-offs in a test.
inline constexpr int kMaxIdlePasses = 1000;
// While it lives, measures the longest the main thread's event loop stood still: a timer of
// 10 ms on the main thread measures the gaps between its turns. Main thread only.
class StillWatch {
public:
    StillWatch();
    // The longest gap so far, the one still open included.
    qint64 longestMs() const;
    // When the longest gap ended, from the watch's start (now when it is the one still open).
    qint64 longestEndedAtMs() const;

private:
    void note();
    QElapsedTimer clock_;
    QTimer tick_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    qint64 longestEndMs_ = 0;
};
// The longest the main thread's event loop stood still while `action` ran and the loop turned
// for `ms` afterwards.
qint64 longestStillMs(const std::function<void()>& action, int ms);
// A fresh temporary folder removed at process exit; also the home of Paths when `asHome`.
QString makeTempDir(bool asHome = false);
QString sourceDir();
QString binaryDir();
}  // namespace testing_support

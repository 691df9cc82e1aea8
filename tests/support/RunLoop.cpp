#include "RunLoop.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <memory>
#include <vector>

#include "TimeScale.h"
#include "platform/MainThread.h"

namespace testing_support {

bool runUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const int limitMs = scaledMs(timeoutMs);
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, 0);
        QThread::usleep(500);
    }
    return true;
}

void runFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(500);
    }
}

bool runMainThreadUntilIdle()
{
    for (int pass = 0; pass < kMaxIdlePasses; ++pass) {
        // Qt's posted events, the main thread's mailbox among them (it drains in batches).
        QCoreApplication::sendPostedEvents(nullptr, 0);
        // Ready sockets and timers; never blocks.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (orv::MainThread::pendingTaskCount() == 0) return true;
    }
    return false;
}

StillWatch::StillWatch()
{
    QObject::connect(&tick_, &QTimer::timeout, [this] { note(); });
    tick_.start(10);
    clock_.start();
}

void StillWatch::note()
{
    const qint64 now = clock_.elapsed();
    if (now - last_ > longest_) {
        longest_ = now - last_;
        longestEndMs_ = now;
    }
    last_ = now;
}

qint64 StillWatch::longestMs() const
{
    return std::max(longest_, clock_.elapsed() - last_);
}

qint64 StillWatch::longestEndedAtMs() const
{
    const qint64 now = clock_.elapsed();
    return now - last_ > longest_ ? now : longestEndMs_;
}

qint64 longestStillMs(const std::function<void()>& action, int ms)
{
    StillWatch watch;
    action();
    runFor(ms);
    return watch.longestMs();
}

QString makeTempDir(bool asHome)
{
    static std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    dirs.push_back(std::make_unique<QTemporaryDir>());
    const QString path = dirs.back()->path();
    if (asHome) qputenv("ORVANTIDE_HOME", path.toUtf8());
    return path;
}

QString sourceDir()
{
    return QString::fromUtf8(ORVANTIDE_SOURCE_DIR);
}
QString binaryDir()
{
    return QString::fromUtf8(ORVANTIDE_BINARY_DIR);
}

}  // namespace testing_support

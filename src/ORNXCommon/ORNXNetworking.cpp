#include "ORNXCommon/ORNXNetworking.h"

#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QThread>
#include <QTimer>
#include <array>
#include <cstdlib>

#include "ORNXCommon/ORNXLog.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"

namespace {

constexpr char kThreadName[] = "Orvantide Network Thread";

// Call-stack capture: the signal handler writes only into these preallocated slots.
constexpr int kMaxCallstackFrames = 128;
std::array<void*, kMaxCallstackFrames> callstackFrames;
std::atomic<int> callstackFrameCount{0};
std::atomic<pid_t> networkThreadTid{0};
pthread_t networkThreadHandle;
std::atomic<bool> callstackCapturing{false};  // one capture at a time

void recordCallstack(int)
{
    const int savedErrno = errno;
    if (pid_t(syscall(SYS_gettid)) == networkThreadTid.load())
        callstackFrameCount.store(::backtrace(callstackFrames.data(), kMaxCallstackFrames));
    errno = savedErrno;
}

bool installCallstackHandler()
{
    static const bool installed = [] {
        // backtrace() loads its unwinder on first use; do that here, not inside the handler.
        void* warmUp[1];
        ::backtrace(warmUp, 1);
        struct sigaction action {};
        action.sa_handler = recordCallstack;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        return sigaction(SIGUSR2, &action, nullptr) == 0;
    }();
    return installed;
}

}  // namespace

ORNXNetworking& ORNXNetworking::instance()
{
    // Created once under the runtime's static-init lock, never destroyed.
    static ORNXNetworking* networking = new ORNXNetworking;
    return *networking;
}

ORNXNetworking::ORNXNetworking() : monitor_(std::make_unique<ORNXAddressMonitor>(this))
{
    startNetworkThread();
}

void ORNXNetworking::startNetworkThread()
{
    ORNXLog(this, QStringLiteral("Starting the network thread"));
    queue_ = std::make_unique<orv::SerialQueue>(QString::fromLatin1(kThreadName));
    queue_->endWithApplication();  // lives as long as the process, so ends with it
    ORNXAddressMonitor* monitor = monitor_.get();
    QObject* context = queue_->context();
    queue_->sync([this, monitor, context] {
        networkThreadTid.store(pid_t(syscall(SYS_gettid)));
        networkThreadHandle = pthread_self();
        ORNXLog(this, QStringLiteral("Network Thread started"));
        auto* timer = new QTimer(context);
        timer->setInterval(kCheckTimerIntervalMs);
        QObject::connect(timer, &QTimer::timeout, context, [monitor] { monitor->checkTimers(); });
        timer->start();
    });
}

QThread* ORNXNetworking::networkThread()
{
    return instance().queue_->thread();
}

QObject* ORNXNetworking::networkRunLoop()
{
    return instance().queue_->context();
}

void ORNXNetworking::performOnNetworkThread(std::function<void()> work)
{
    instance().queue_->async(std::move(work));
}

void ORNXNetworking::performOnNetworkThreadAndWait(const std::function<void()>& work)
{
    instance().queue_->sync(work);
}

orv::TaskRunner& ORNXNetworking::networkRunner()
{
    return *instance().queue_;
}

bool ORNXNetworking::isNetworkThread()
{
    return instance().queue_->isCurrent();
}

void ORNXNetworking::start()
{
    if (started_.exchange(true)) return;
    monitor_->updateWifiIPAddress();
    monitor_->getNetWorkInfo();
}

void ORNXNetworking::stop()
{
    started_.store(false);
}

QString ORNXNetworking::wifiIPAddress()
{
    if (monitor_->wifiIPAddress().isNull()) {
        monitor_->updateWifiIPAddress();
        monitor_->getNetWorkInfo();
    }
    return monitor_->wifiIPAddress();
}

bool ORNXNetworking::wifiAvailable() const
{
    return monitor_->wifiAvailable();
}

void ORNXNetworking::getNetworkThreadCallstack(std::function<void(const QString&)> completion,
                                               int64_t delayNs)
{
    instance();
    if (!installCallstackHandler() || networkThreadTid.load() == 0) {
        ORNXLogClass("ORNXNetworking", QStringLiteral("Couldn't call signal handler"));
        return;
    }
    if (callstackCapturing.exchange(true)) {
        ORNXLogClass("ORNXNetworking", QStringLiteral("Couldn't call signal handler"));
        return;
    }
    callstackFrameCount.store(0);
    if (pthread_kill(networkThreadHandle, SIGUSR2) != 0) {
        callstackCapturing.store(false);
        ORNXLogClass("ORNXNetworking", QStringLiteral("Couldn't call signal handler"));
        return;
    }
    orv::MainThread::after(delayNs, [completion = std::move(completion)] {
        QString text;
        const int count = callstackFrameCount.exchange(0);
        if (count > 0) {
            if (char** symbols = ::backtrace_symbols(callstackFrames.data(), count)) {
                for (int i = 0; i < count; ++i)
                    text += QString::fromLocal8Bit(symbols[i]) + QLatin1Char('\n');
                std::free(symbols);
            }
        }
        callstackCapturing.store(false);
        if (completion) completion(text);
    });
}

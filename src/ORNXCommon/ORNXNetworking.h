// The process-wide networking singleton: the dedicated network thread and the local address
// monitor.
//
// The network thread ("Orvantide Network Thread") runs an event loop forever; connections
// and sockets of other parts are scheduled on it (networkRunLoop() is a QObject living there,
// a context for QMetaObject::invokeMethod, QTimer and parents). It also drives the address
// monitor (see ORNXAddressMonitor): every second it checks the local address, every 30 s it
// logs the connection, whether or not start() was called.
//
// The address notifications have this singleton as object and sender and arrive on the
// thread that noticed the change: the network thread for the timed scans, the caller's for
// start() and for the first wifiIPAddress() without a known address.
#pragma once
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

#include "ORNXCommon/ORNXAddressMonitor.h"

class QObject;
class QThread;
namespace orv {
class SerialQueue;
}  // namespace orv
namespace orv {
class TaskRunner;
}

class ORNXNetworking {
public:
    static ORNXNetworking& instance();
    ORNXNetworking(const ORNXNetworking&) = delete;
    ORNXNetworking& operator=(const ORNXNetworking&) = delete;

    static QThread* networkThread();
    static QObject* networkRunLoop();
    // Runs `work` on the network thread later.
    static void performOnNetworkThread(std::function<void()> work);
    // Runs `work` on the network thread and waits (inline when already there).
    static void performOnNetworkThreadAndWait(const std::function<void()>& work);
    static bool isNetworkThread();
    // The network thread as a task runner (post, postDelayed on Clock time, isCurrent).
    static orv::TaskRunner& networkRunner();

    // Once per process: scans now on this thread and logs the connection. Later calls do nothing.
    void start();
    // Ends what start() began (the timed scans go on). Later calls do nothing.
    void stop();
    bool isStarted() const { return started_.load(); }

    // The last usable local IPv4 address; scans on this thread first when none is known.
    QString wifiIPAddress();
    bool wifiAvailable() const;
    ORNXAddressMonitor& addressMonitor() { return *monitor_; }

    // Diagnostics: the network thread records its call stack (SIGUSR2); `completion` receives
    // the text (up to 128 frames, one per line, or a null string) on the main thread after
    // `delayNs` of Clock time. When the signal cannot be sent, logs "Couldn't call signal
    // handler" and never calls the completion.
    static void getNetworkThreadCallstack(std::function<void(const QString&)> completion,
                                          int64_t delayNs = kCallstackDelayNs);

    static constexpr int64_t kCallstackDelayNs = 5'000'000'000;  // time the thread gets to record
    // The timer that calls the monitor's check; the check itself decides from the Clock.
    static constexpr int kCheckTimerIntervalMs = 200;

private:
    ORNXNetworking();
    void startNetworkThread();

    std::unique_ptr<ORNXAddressMonitor> monitor_;
    std::unique_ptr<orv::SerialQueue> queue_;
    std::atomic<bool> started_{false};
};

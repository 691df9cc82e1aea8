// The process-wide network-activity counter. Its change from 0 to 1 posts
// ORNXDidStartNetworkActivityNotification and from 1 to 0 ORNXDidStopNetworkActivityNotification
// (through ORNXNotifications, from the thread that changed it). It never goes below 0; no
// lock is taken.
#pragma once
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>

class ORNXCore {
public:
    static ORNXCore& ornxCore();

    // A private counter that hands its notifications to `post` (tests).
    explicit ORNXCore(std::function<void(const QString& name)> post);

    // Raises the counter; returns the value afterwards.
    int32_t didStartNetworkActivity();
    // Lowers the counter unless it is 0; returns the value afterwards.
    int32_t didStopNetworkActivity();
    int32_t networkActivityCounter() const { return networkActivityCounter_.load(); }

private:
    const std::function<void(const QString&)> post_;
    std::atomic<int32_t> networkActivityCounter_{0};
};

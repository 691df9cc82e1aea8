#include "ORNXCommon/ORNXCore.h"

#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXCommon/ORNXNotifications.h"

ORNXCore& ORNXCore::ornxCore()
{
    static auto* core =
        new ORNXCore([](const QString& name) { ORNXNotifications::Post(name); });  // never destroyed
    return *core;
}

ORNXCore::ORNXCore(std::function<void(const QString&)> post) : post_(std::move(post)) {}

int32_t ORNXCore::didStartNetworkActivity()
{
    const int32_t value = networkActivityCounter_.fetch_add(1) + 1;
    if (value == 1) post_(ORNXDidStartNetworkActivityNotification);
    return value;
}

int32_t ORNXCore::didStopNetworkActivity()
{
    int32_t current = networkActivityCounter_.load();
    // One compare-and-swap step from the value read, so a concurrent start is never lost.
    while (current > 0 && !networkActivityCounter_.compare_exchange_weak(current, current - 1)) {
    }
    if (current <= 0) return 0;
    if (current == 1) post_(ORNXDidStopNetworkActivityNotification);
    return current - 1;
}

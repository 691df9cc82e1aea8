#include "ORNXCommon/ORNXNotificationQueue.h"

#include <algorithm>

#include "platform/Check.h"
#include "platform/MainThread.h"

ORNXNotificationQueue& ORNXNotificationQueue::mainQueue()
{
    static auto* queue = new ORNXNotificationQueue();  // never destroyed: posts may arrive until exit
    return *queue;
}

void ORNXNotificationQueue::enqueue(const Notification& notification, bool postNow)
{
    ORNX_DCHECK_ON_MAIN();
    if (postNow) {
        waiting_.erase(
            std::remove_if(waiting_.begin(), waiting_.end(),
                           [&](const Notification& waiting) { return waiting.name == notification.name; }),
            waiting_.end());
        NotificationCenter::defaultCenter().post(notification);
        return;
    }
    const bool nameWaits = std::any_of(waiting_.begin(), waiting_.end(), [&](const Notification& waiting) {
        return waiting.name == notification.name;
    });
    if (nameWaits) return;
    waiting_.push_back(notification);
    if (!flushScheduled_) {
        flushScheduled_ = true;
        MainThread::post([this] { flush(); });
    }
}

void ORNXNotificationQueue::flush()
{
    ORNX_DCHECK_ON_MAIN();
    flushScheduled_ = false;
    // One at a time: an observer may post again (queued for a later turn) or post now (which
    // removes waiting ones of its name from this same list).
    while (!waiting_.empty()) {
        const Notification next = waiting_.front();
        waiting_.pop_front();
        NotificationCenter::defaultCenter().post(next);
    }
}

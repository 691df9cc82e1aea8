#include "ORNXCommon/ORNXNotificationQueue.h"

#include <algorithm>

#include "platform/Check.h"
#include "platform/MainThread.h"

ORNXNotificationQueue& ORNXNotificationQueue::mainQueue()
{
    static auto* queue = new ORNXNotificationQueue();  // never destroyed: posts may arrive until exit
    return *queue;
}

void ORNXNotificationQueue::enqueue(const orv::Notification& notification, bool postNow)
{
    ORNX_DCHECK_ON_MAIN();
    if (postNow) {
        waiting_.erase(
            std::remove_if(waiting_.begin(), waiting_.end(),
                           [&](const orv::Notification& waiting) { return waiting.name == notification.name; }),
            waiting_.end());
        orv::NotificationCenter::defaultCenter().post(notification);
        return;
    }
    const bool nameWaits = std::any_of(waiting_.begin(), waiting_.end(), [&](const orv::Notification& waiting) {
        return waiting.name == notification.name;
    });
    if (nameWaits) return;
    waiting_.push_back(notification);
    if (!flushScheduled_) {
        flushScheduled_ = true;
        orv::MainThread::post([this] { flush(); });
    }
}

void ORNXNotificationQueue::flush()
{
    ORNX_DCHECK_ON_MAIN();
    flushScheduled_ = false;
    // One at a time: an observer may post again (queued for a later turn) or post now (which
    // removes waiting ones of its name from this same list).
    while (!waiting_.empty()) {
        const orv::Notification next = waiting_.front();
        waiting_.pop_front();
        orv::NotificationCenter::defaultCenter().post(next);
    }
}

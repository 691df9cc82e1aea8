// The main thread's coalescing queue behind ORNXNotifications. Used on the main thread only.
#pragma once
#include <deque>

#include "platform/NotificationCenter.h"

class ORNXNotificationQueue {
public:
    static ORNXNotificationQueue& mainQueue();

    // postNow: drops the waiting notifications of the name and delivers this one at once.
    // Otherwise: queued unless one of its name already waits; delivered on a later turn.
    void enqueue(const orv::Notification& notification, bool postNow);

private:
    void flush();
    std::deque<orv::Notification> waiting_;
    bool flushScheduled_ = false;
};

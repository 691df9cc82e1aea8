// An object that observes notifications registered through ORNXNotifications::RegisterObserver.
#pragma once
#include "platform/NotificationCenter.h"

class ORNXNotificationObserver {
public:
    virtual ~ORNXNotificationObserver() = default;
    // Called with each notification of a registered name; the default does nothing.
    virtual void didReceiveNotification(const orv::Notification& notification) {}
};

// Posting and observing of the SDK's internal notifications.
//
// Every post hops to the main thread and goes through a small coalescing queue there:
// nothing is delivered inside the poster's call; a post whose name already waits in the
// queue is dropped (the waiting one is delivered); a post with postNow removes the waiting
// ones of its name and is delivered as soon as the main thread takes the request. Delivery
// goes through NotificationCenter::defaultCenter() on the main thread, with the user info
// holding "postingStyle" (true: posted now, false: as soon as possible).
//
// Registration and removal run on the main thread while the caller waits (inline on the
// main thread). Once UnregisterObserver returns, the observer gets nothing more, not even a
// notification still waiting in the queue. A thread that the main thread waits for must not
// register or remove observers (both would wait for each other).
//
// Observers registered here also receive notifications posted directly on the default
// center, on the posting thread (the address-change notifications, for instance).
#pragma once
#include <QString>
#include <memory>

#include "ORNXCommon/ORNXNotificationObserver.h"
#include "platform/NotificationCenter.h"

class ORNXNotifications {
public:
    static void Post(const QString& name);
    // `object` travels with the notification; its address is the notification's sender.
    static void Post(const QString& name, std::shared_ptr<void> object, bool postNow = false);
    // Copies the notification and sets "postingStyle" to false in its user info.
    static void PostNotification(const orv::Notification& notification);

    // Calls observer->didReceiveNotification for every notification of that name.
    static void RegisterObserver(ORNXNotificationObserver* observer, const QString& name);
    // Calls `handler` for every notification of that name; `observer` identifies the registration.
    static void RegisterObserver(const void* observer, const QString& name,
                                 orv::NotificationCenter::Handler handler);
    static void UnregisterObserver(const void* observer);
    static void UnregisterObserver(const void* observer, const QString& name);
    // For observer objects (what UnregisterObserver(this) picks in their classes): removes the
    // registrations made through the observer interface and those made with the object's own
    // address, which differ when the interface is not the class's first base.
    static void UnregisterObserver(const ORNXNotificationObserver* observer);
    static void UnregisterObserver(const ORNXNotificationObserver* observer, const QString& name);

    static inline const QString kPostingStyleKey = QStringLiteral("postingStyle");
};

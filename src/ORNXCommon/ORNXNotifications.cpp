#include "ORNXCommon/ORNXNotifications.h"

#include "ORNXCommon/ORNXNotificationQueue.h"
#include "platform/MainThread.h"

namespace {
// The hop of one notification to the main thread; never delivered inside the poster's call,
// also when the poster is the main thread.
void hop(orv::Notification notification, bool postNow)
{
    notification.userInfo.insert(ORNXNotifications::kPostingStyleKey, postNow);
    orv::MainThread::post([notification = std::move(notification), postNow] {
        ORNXNotificationQueue::mainQueue().enqueue(notification, postNow);
    });
}
}  // namespace

void ORNXNotifications::Post(const QString& name)
{
    Post(name, nullptr, false);
}

void ORNXNotifications::Post(const QString& name, std::shared_ptr<void> object, bool postNow)
{
    orv::Notification notification;
    notification.name = name;
    notification.sender = object.get();
    notification.object = std::move(object);
    hop(std::move(notification), postNow);
}

void ORNXNotifications::PostNotification(const orv::Notification& notification)
{
    hop(notification, false);
}

void ORNXNotifications::RegisterObserver(ORNXNotificationObserver* observer, const QString& name)
{
    if (!observer) return;
    RegisterObserver(static_cast<const void*>(observer), name, [observer](const orv::Notification& notification) {
        observer->didReceiveNotification(notification);
    });
}

void ORNXNotifications::RegisterObserver(const void* observer, const QString& name,
                                         orv::NotificationCenter::Handler handler)
{
    if (!observer || !handler) return;
    orv::MainThread::performAndWait(
        [&] { orv::NotificationCenter::defaultCenter().addObserver(observer, name, std::move(handler)); });
}

void ORNXNotifications::UnregisterObserver(const void* observer)
{
    orv::MainThread::performAndWait([observer] { orv::NotificationCenter::defaultCenter().removeObserver(observer); });
}

void ORNXNotifications::UnregisterObserver(const void* observer, const QString& name)
{
    orv::MainThread::performAndWait([&] { orv::NotificationCenter::defaultCenter().removeObserver(observer, name); });
}

void ORNXNotifications::UnregisterObserver(const ORNXNotificationObserver* observer)
{
    if (!observer) return;
    const void* asObserver = observer;
    const void* asObject = dynamic_cast<const void*>(observer);
    orv::MainThread::performAndWait([asObserver, asObject] {
        orv::NotificationCenter::defaultCenter().removeObserver(asObserver);
        orv::NotificationCenter::defaultCenter().removeObserver(asObject);
    });
}

void ORNXNotifications::UnregisterObserver(const ORNXNotificationObserver* observer, const QString& name)
{
    if (!observer) return;
    const void* asObserver = observer;
    const void* asObject = dynamic_cast<const void*>(observer);
    orv::MainThread::performAndWait([&] {
        orv::NotificationCenter::defaultCenter().removeObserver(asObserver, name);
        orv::NotificationCenter::defaultCenter().removeObserver(asObject, name);
    });
}

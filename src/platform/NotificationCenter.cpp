#include "platform/NotificationCenter.h"

#include <algorithm>

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Never destroyed: observers may unregister during static destruction.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const void* owner, const QString& name,
                                                          Handler handler, const void* sender)
{
    if (!handler) return 0;
    std::lock_guard lock(mutex_);
    const Token token = next_++;
    auto registration = std::make_shared<Registration>();
    registration->handler = std::move(handler);
    entries_.push_back(Entry{token, owner, name, sender, std::move(registration)});
    return token;
}

void NotificationCenter::removeWhere(const std::function<bool(const Entry&)>& match)
{
    std::vector<std::shared_ptr<Registration>> dropped;  // handlers destroyed outside the lock
    std::lock_guard lock(mutex_);
    auto it = std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
        if (!match(entry)) return false;
        entry.registration->alive = false;
        dropped.push_back(entry.registration);
        return true;
    });
    entries_.erase(it, entries_.end());
}

void NotificationCenter::removeObserver(Token token)
{
    if (token == 0) return;
    removeWhere([token](const Entry& entry) { return entry.token == token; });
}

void NotificationCenter::removeObserver(const void* owner)
{
    removeWhere([owner](const Entry& entry) { return entry.owner == owner; });
}

void NotificationCenter::removeObserver(const void* owner, const QString& name)
{
    removeWhere([owner, &name](const Entry& entry) { return entry.owner == owner && entry.name == name; });
}

void NotificationCenter::post(const Notification& notification)
{
    // Handlers run outside the lock on a snapshot, so they may post, add and remove freely.
    std::vector<std::shared_ptr<Registration>> matching;
    const void* sender = notification.sender ? notification.sender : notification.object.get();
    {
        std::lock_guard lock(mutex_);
        for (const Entry& entry : entries_) {
            if (!entry.name.isEmpty() && entry.name != notification.name) continue;
            if (entry.sender && entry.sender != sender) continue;
            matching.push_back(entry.registration);
        }
    }
    for (const auto& registration : matching) {
        // One removed meanwhile (by an earlier handler, or on another thread) is skipped.
        if (registration->alive) registration->handler(notification);
    }
}

void NotificationCenter::post(const QString& name, const void* sender, const QVariantMap& userInfo)
{
    Notification notification;
    notification.name = name;
    notification.sender = sender;
    notification.userInfo = userInfo;
    post(notification);
}

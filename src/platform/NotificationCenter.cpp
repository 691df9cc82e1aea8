#include "platform/NotificationCenter.h"

#include <algorithm>

namespace orv {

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
    auto registration = std::make_shared<Registration>(std::move(handler));
    return registry_.with([&](Registry& r) {
        const Token token = r.next++;
        r.entries.push_back(Entry{token, owner, name, sender, std::move(registration)});
        return token;
    });
}

void NotificationCenter::Registration::deliver(const Notification& notification)
{
    const std::thread::id self = std::this_thread::get_id();
    {
        MutexLock lock(mutex_);
        // Removed meanwhile (by an earlier handler, or on another thread): skipped.
        if (!alive_) return;
        running_.push_back(self);
    }
    struct Leave {
        Registration& r;
        std::thread::id self;
        ~Leave()
        {
            MutexLock lock(r.mutex_);
            r.running_.erase(std::find(r.running_.begin(), r.running_.end(), self));
            r.changed_.notify_all();
        }
    } leave{*this, self};
    handler_(notification);
}

void NotificationCenter::Registration::kill()
{
    const std::thread::id self = std::this_thread::get_id();
    MutexLock lock(mutex_);
    alive_ = false;
    while (std::any_of(running_.begin(), running_.end(), [&](std::thread::id id) { return id != self; }))
        changed_.wait(lock.native());
}

void NotificationCenter::removeWhere(const std::function<bool(const Entry&)>& match)
{
    const std::vector<std::shared_ptr<Registration>> dropped = registry_.with([&](Registry& r) {
        std::vector<std::shared_ptr<Registration>> removed;
        auto it = std::remove_if(r.entries.begin(), r.entries.end(), [&](const Entry& entry) {
            if (!match(entry)) return false;
            removed.push_back(entry.registration);
            return true;
        });
        r.entries.erase(it, r.entries.end());
        return removed;
    });
    // Outside the registry's lock, so the handlers being waited for may post, add and remove.
    // The handlers themselves are destroyed with `dropped` (or with the last delivery's copy).
    for (const auto& registration : dropped) registration->kill();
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
    const void* sender = notification.sender ? notification.sender : notification.object.get();
    const std::vector<std::shared_ptr<Registration>> matching = registry_.read([&](const Registry& r) {
        std::vector<std::shared_ptr<Registration>> found;
        for (const Entry& entry : r.entries) {
            if (!entry.name.isEmpty() && entry.name != notification.name) continue;
            if (entry.sender && entry.sender != sender) continue;
            found.push_back(entry.registration);
        }
        return found;
    });
    for (const auto& registration : matching) registration->deliver(notification);
}

void NotificationCenter::post(const QString& name, const void* sender, const QVariantMap& userInfo)
{
    Notification notification;
    notification.name = name;
    notification.sender = sender;
    notification.userInfo = userInfo;
    post(notification);
}

}  // namespace orv

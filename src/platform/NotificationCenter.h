// Named notifications with an object and a user-info map.
//
// NotificationCenter::defaultCenter() delivers synchronously on the poster's thread (the
// address-change notifications rely on this). ORNXNotifications (ORNXCommon) builds the
// main-thread, coalescing delivery on top of it.
#pragma once
#include <QString>
#include <QVariantMap>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/Guarded.h"
#include "platform/Mutex.h"

namespace orv {

struct Notification {
    QString name;
    std::shared_ptr<void> object;  // the posting object, if any (type known by the name's owner)
    const void* sender = nullptr;  // identity of the posting object, for sender filters
    QVariantMap userInfo;
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;
    using Token = uint64_t;

    static NotificationCenter& defaultCenter();

    // Registers a handler for `name` (empty: every name), optionally only for one sender.
    // `owner` groups registrations so removeObserver(owner) drops all of them.
    Token addObserver(const void* owner, const QString& name, Handler handler, const void* sender = nullptr);
    // Removal returns once no removed handler is running on another thread any more, so the
    // observer may be destroyed right after. A handler that removes itself (or another of its
    // thread's running handlers) does not wait for itself. Two threads whose handlers remove
    // each other's registrations would wait for each other: handlers do not do that.
    void removeObserver(Token token);
    void removeObserver(const void* owner);
    void removeObserver(const void* owner, const QString& name);
    // Calls every matching handler now, on this thread, in registration order. Handlers
    // may add or remove observers while being called; a removed one is not called again.
    void post(const Notification& notification);
    void post(const QString& name, const void* sender = nullptr, const QVariantMap& userInfo = {});

private:
    // A registration; removal clears `alive`, so a delivery not yet begun skips it, and then
    // waits until the deliveries already begun on other threads (`running`) have returned.
    class Registration {
    public:
        explicit Registration(Handler handler) : handler_(std::move(handler)) {}
        void deliver(const Notification& notification);
        void kill();  // stops further deliveries; waits for those running on other threads

    private:
        const Handler handler_;
        orv::Mutex mutex_;
        std::condition_variable changed_;
        bool alive_ ORNX_GUARDED_BY(mutex_) = true;
        std::vector<std::thread::id> running_ ORNX_GUARDED_BY(mutex_);  // one entry per delivery
    };
    struct Entry {
        Token token;
        const void* owner;
        QString name;
        const void* sender;
        std::shared_ptr<Registration> registration;
    };
    struct Registry {
        std::vector<Entry> entries;
        Token next = 1;
    };
    void removeWhere(const std::function<bool(const Entry&)>& match);
    orv::Guarded<Registry> registry_;  // any thread registers, removes and posts
};

}  // namespace orv

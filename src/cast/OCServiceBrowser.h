// Browsing and resolving of DNS-SD services, as the Cast device scanner needs it. The Avahi
// client implements it (OCAvahiServiceBrowser); tests use a fake.
//
// A browser is started once and stopped once. Its handlers may run on any thread (the
// browser's own); after stopBrowsing() returns none runs any more.
#pragma once
#include <QHostAddress>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

class OCServiceBrowser {
public:
    struct Address {
        QHostAddress address;
        uint16_t port = 0;
    };
    struct Handlers {
        // A service of the type appeared (once per name, however many interfaces carry it).
        std::function<void(const QString& name)> found;
        // A resolution asked for by resolve() produced these addresses.
        std::function<void(const QString& name, const QList<Address>& addresses)> resolved;
        // The service is gone from every interface.
        std::function<void(const QString& name)> removed;
    };

    virtual ~OCServiceBrowser() = default;
    // Browses for `type` (such as "_googlecast._tcp") in the default domain.
    virtual void startBrowsing(const QString& type, Handlers handlers) = 0;
    virtual void stopBrowsing() = 0;
    // Resolves the found service `name`; nothing is reported when it does not resolve
    // within `timeoutNs`.
    virtual void resolve(const QString& name, int64_t timeoutNs) = 0;
};

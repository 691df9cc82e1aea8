// The local address monitor: the machine's IPv4 address on its wired or wireless interface
// (wifiIPAddress) and whether a usable one exists (wifiAvailable), found by scanning the
// interfaces.
//
// Interfaces: those named in the setting "ORNXNetworkInterfaces" (a list of names, or one
// text of names separated by commas or blanks) when it is set, whatever their kind; else the
// interface of the IPv4 default route (whatever its name: a bridge, a bond, a tethered phone's
// usb0), then every interface whose name begins with "en", "eth" or "wl"; in both cases not
// loopback or point-to-point (a VPN tunnel leads to no television). Only interfaces that are
// up count. A self-assigned 169.254 address is not usable.
//
// Any thread may scan (the network thread's timer, a caller that needs the address now); the
// found state is kept as one group under its lock. Changes are posted on
// NotificationCenter::defaultCenter(), synchronously on the thread that scanned, after the
// group was updated and outside its lock, with the owner given at construction as object
// and sender:
//   ORNXNetworkingWiFiIPAddressChangedNotification when the address changed and each time
//   availability flips (first), ORNXNetworkingWiFiAvailabilityChangedNotification when
//   availability flips (second). The last address is kept while none is available.
//
// checkTimers() is what a periodic timer calls: it reads Clock::current() and scans once a
// second and logs the connection every 30 s, so tests drive it with a FakeClock.
#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Guarded.h"

class ORNXAddressMonitor {
public:
    struct Interface {
        QString name;
        QString address;  // dotted IPv4
        unsigned flags = 0;
    };

    static constexpr int64_t kScanIntervalNs = 1'000'000'000;   // address scan: once a second
    static constexpr int64_t kInfoIntervalNs = 30'000'000'000;  // connection description: twice a minute
    static constexpr const char* kInterfacesSetting = "ORNXNetworkInterfaces";

    // `owner` is the notifications' object (not owned; must outlive the monitor's posts).
    explicit ORNXAddressMonitor(const void* owner);

    // Scans when a second has passed since the last timed scan; logs the connection every 30 s.
    void checkTimers();
    // One scan: stores the address, posts the notifications (see above).
    void updateWifiIPAddress();
    // The usable address the scan finds now, or nothing (logs as it goes).
    std::optional<QString> findWifiIPAddress();
    // Logs a description of the connection (wireless details or the wired interface). Never
    // asks a name server: it runs on the main thread at start.
    void getNetWorkInfo();

    // The last usable address; null before the first.
    QString wifiIPAddress() const { return found_.get(&Found::wifiIPAddress); }
    bool wifiAvailable() const { return found_.get(&Found::wifiAvailable); }
    // The interface that holds the last usable address.
    QString wifiInterfaceName() const { return found_.get(&Found::interfaceName); }

    // Names configured in the setting (empty: the default rule).
    static QStringList configuredInterfaceNames();
    // `defaultRoute`: the interface of the default route (empty: none).
    static bool isAcceptedInterface(const QString& name, unsigned flags, const QStringList& configured,
                                    const QString& defaultRoute = {});
    // The interface of the calling thread's network namespace that carries the IPv4 default
    // route (the lowest metric of several); empty when there is none.
    static QString defaultRouteInterface();
    static bool isSelfAssigned(const QString& address);
    // The IPv4 interfaces that are up, as getifaddrs lists them; nothing when it fails.
    static std::optional<std::vector<Interface>> listIPv4Interfaces();
    // The interfaces that count, in the order they are tried (see above); nothing when the
    // interfaces cannot be listed.
    static std::optional<std::vector<Interface>> acceptedInterfaces();

private:
    // What the scans found.
    struct Found {
        QString wifiIPAddress;
        QString interfaceName;
        QString cellIPAddress;
        bool wifiAvailable = false;
    };
    // When the timed work is due next.
    struct Deadlines {
        int64_t nextScanNs = 0;
        int64_t nextInfoNs = 0;
    };
    void post(const QString& name);
    void printActiveEthernetConnectionDetails();

    const void* const owner_;
    std::shared_ptr<void> ownerObject_;  // non-owning handle for the notifications' object
    orv::Guarded<Found> found_;
    orv::Guarded<Deadlines> deadlines_;
};

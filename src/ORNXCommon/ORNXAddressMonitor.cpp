#include "ORNXCommon/ORNXAddressMonitor.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/route.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QFile>
#include <QRegularExpression>
#include <algorithm>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXCommon/ORNXWiFiInfo.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"

namespace {

// Name beginnings of the wired and wireless interfaces Linux names by default.
constexpr const char* kDefaultInterfacePrefixes[] = {"en", "eth", "wl"};
// Name beginnings of cellular links (logged only).
constexpr const char* kCellularPrefixes[] = {"pdp_", "wwan", "ppp"};
// getnameinfo's buffer for the wired host's address text: the size of an IPv6 address text.
constexpr size_t kHostNameBufferSize = 46;
// Columns of the kernel's IPv4 routing table (/proc/net/route).
constexpr int kRouteInterface = 0;
constexpr int kRouteDestination = 1;
constexpr int kRouteFlags = 3;
constexpr int kRouteMetric = 6;
constexpr int kRouteMask = 7;
constexpr int kRouteFields = 8;

bool startsWithAny(const QString& name, const auto& prefixes)
{
    for (const char* prefix : prefixes) {
        if (name.startsWith(QLatin1String(prefix))) return true;
    }
    return false;
}

}  // namespace

ORNXAddressMonitor::ORNXAddressMonitor(const void* owner)
    : owner_(owner),
      ownerObject_(const_cast<void*>(owner), [](void*) {}),
      deadlines_(Deadlines{orv::nowNs() + kScanIntervalNs, orv::nowNs() + kInfoIntervalNs})
{
}

QStringList ORNXAddressMonitor::configuredInterfaceNames()
{
    const QVariant value = orv::Settings::standard().value(QLatin1String(kInterfacesSetting));
    QStringList names;
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        for (const QVariant& entry : value.toList()) names.append(entry.toString().trimmed());
    } else {
        names = value.toString().split(QRegularExpression(QStringLiteral("[,\\s]+")));
    }
    names.removeAll(QString());
    return names;
}

bool ORNXAddressMonitor::isAcceptedInterface(const QString& name, unsigned flags,
                                             const QStringList& configured, const QString& defaultRoute)
{
    if (!(flags & IFF_UP)) return false;
    if (!configured.isEmpty()) return configured.contains(name);
    if (flags & (IFF_LOOPBACK | IFF_POINTOPOINT)) return false;
    return (!defaultRoute.isEmpty() && name == defaultRoute) ||
           startsWithAny(name, kDefaultInterfacePrefixes);
}

QString ORNXAddressMonitor::defaultRouteInterface()
{
    // The kernel's IPv4 routing table of this thread's network namespace (/proc/net is the
    // process's): "Iface Destination Gateway Flags RefCnt Use Metric Mask ...", in hex.
    QFile table(QStringLiteral("/proc/thread-self/net/route"));
    if (!table.open(QIODevice::ReadOnly)) {
        table.setFileName(QStringLiteral("/proc/net/route"));
        if (!table.open(QIODevice::ReadOnly)) return {};
    }
    QString best;
    qulonglong bestMetric = 0;
    table.readLine();  // the column names
    while (!table.atEnd()) {
        const QList<QByteArray> fields = table.readLine().simplified().split(' ');
        if (fields.size() < kRouteFields) continue;
        bool flagsOk = false, metricOk = false;
        const unsigned flags = fields[kRouteFlags].toUInt(&flagsOk, 16);
        const qulonglong metric = fields[kRouteMetric].toULongLong(&metricOk);
        if (!flagsOk || !metricOk || !(flags & RTF_UP) || fields[kRouteDestination] != "00000000" ||
            fields[kRouteMask] != "00000000")
            continue;
        if (best.isEmpty() || metric < bestMetric) {
            best = QString::fromLocal8Bit(fields[kRouteInterface]);
            bestMetric = metric;
        }
    }
    return best;
}

std::optional<std::vector<ORNXAddressMonitor::Interface>> ORNXAddressMonitor::acceptedInterfaces()
{
    auto interfaces = listIPv4Interfaces();
    if (!interfaces) return std::nullopt;
    const QStringList configured = configuredInterfaceNames();
    const QString defaultRoute = configured.isEmpty() ? defaultRouteInterface() : QString();
    std::erase_if(*interfaces, [&](const Interface& interface) {
        return !isAcceptedInterface(interface.name, interface.flags, configured, defaultRoute);
    });
    // The default route's interface is tried first.
    std::stable_partition(interfaces->begin(), interfaces->end(),
                          [&](const Interface& interface) { return interface.name == defaultRoute; });
    return interfaces;
}

bool ORNXAddressMonitor::isSelfAssigned(const QString& address)
{
    return address.startsWith(QLatin1String("169.254"));
}

std::optional<std::vector<ORNXAddressMonitor::Interface>> ORNXAddressMonitor::listIPv4Interfaces()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::vector<Interface> interfaces;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (!inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text))) continue;
        interfaces.push_back(
            {QString::fromLocal8Bit(entry->ifa_name), QString::fromLatin1(text), entry->ifa_flags});
    }
    freeifaddrs(list);
    return interfaces;
}

std::optional<QString> ORNXAddressMonitor::findWifiIPAddress()
{
    const auto accepted = acceptedInterfaces();
    if (!accepted) return std::nullopt;
    const QString known = wifiIPAddress();
    std::optional<QString> found;
    for (const Interface& interface : *accepted) {
        if (interface.address != known) {
            const QString ssid = ORNXWiFiInfo::forInterface(interface.name).ssid;
            if (!ssid.isEmpty())
                ORNXLog(this, QStringLiteral("Found WiFi network interface %1 with ip %2 network SSID \"%3\"")
                                  .arg(interface.name, interface.address, ssid));
            else
                ORNXLog(this, QStringLiteral("Found Wired ethernet network interface \"%1\" with ip \"%2\"")
                                  .arg(interface.name, interface.address));
        }
        if (!isSelfAssigned(interface.address)) {
            found = interface.address;
            found_.put(&Found::interfaceName, interface.name);
            break;
        }
        ORNXLog(this, QStringLiteral("Found WiFi network interface %1 with self assigned ip %2. Skipping....")
                          .arg(interface.name, interface.address));
    }
    const auto interfaces = listIPv4Interfaces();
    for (const Interface& interface : interfaces.value_or(std::vector<Interface>{})) {
        if (!(interface.flags & IFF_POINTOPOINT) || !startsWithAny(interface.name, kCellularPrefixes))
            continue;
        if (found_.assign(&Found::cellIPAddress, interface.address))
            ORNXLog(this, QStringLiteral("Found cellular network with ip %1").arg(interface.address));
    }
    return found;
}

void ORNXAddressMonitor::updateWifiIPAddress()
{
    const std::optional<QString> address = findWifiIPAddress();
    // The new state is stored as one step; the notifications follow outside the lock, so an
    // observer may read the monitor or scan again.
    bool addressChanged = false;
    bool availabilityFlipped = false;
    found_.with([&](Found& f) {
        if (address && *address != f.wifiIPAddress) {
            f.wifiIPAddress = *address;
            addressChanged = true;
        }
        availabilityFlipped = f.wifiAvailable != address.has_value();
        f.wifiAvailable = address.has_value();
    });
    if (addressChanged) post(ORNXNetworkingWiFiIPAddressChangedNotification);
    if (availabilityFlipped) {
        post(ORNXNetworkingWiFiIPAddressChangedNotification);
        post(ORNXNetworkingWiFiAvailabilityChangedNotification);
    }
}

void ORNXAddressMonitor::post(const QString& name)
{
    orv::Notification notification;
    notification.name = name;
    notification.object = ownerObject_;
    notification.sender = owner_;
    orv::NotificationCenter::defaultCenter().post(notification);
}

void ORNXAddressMonitor::checkTimers()
{
    const int64_t now = orv::nowNs();
    bool scanDue = false;
    bool infoDue = false;
    deadlines_.with([&](Deadlines& d) {
        if (now >= d.nextScanNs) {
            scanDue = true;
            d.nextScanNs = now + kScanIntervalNs;
        }
        if (now >= d.nextInfoNs) {
            infoDue = true;
            d.nextInfoNs = now + kInfoIntervalNs;
        }
    });
    if (scanDue) updateWifiIPAddress();
    if (infoDue) getNetWorkInfo();
}

void ORNXAddressMonitor::getNetWorkInfo()
{
    const Found found = found_.snapshot();
    if (!found.wifiAvailable) {
        ORNXLog(this, QStringLiteral("Connection not found"));
        return;
    }
    const ORNXWiFiInfo info = ORNXWiFiInfo::forInterface(found.interfaceName);
    if (info.transmitRateMbps == 0) {
        ORNXLog(this, QStringLiteral("Found ethernet network interface "));
        printActiveEthernetConnectionDetails();
        return;
    }
    ORNXLog(
        this,
        QStringLiteral(
            "Found WiFi network interface with transmission rate %1 Mbps, physical mode \"%2\" SSID \"%3\"")
            .arg(info.transmitRateMbps)
            .arg(info.physicalMode, info.ssid));
}

void ORNXAddressMonitor::printActiveEthernetConnectionDetails()
{
    const auto accepted = acceptedInterfaces();
    if (!accepted) return;
    for (const Interface& interface : *accepted) {
        if (isSelfAssigned(interface.address)) {
            ORNXLog(this,
                    QStringLiteral(
                        "Found Wired network interface %1 with self assigned ipAddress %2. Skipping....")
                        .arg(interface.name, interface.address));
            continue;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, interface.address.toLatin1().constData(), &address.sin_addr);
        // The address in numeric form only: a log line never waits for a name server, and this
        // runs on the main thread at start (a silent name server would hold it for seconds).
        char host[kHostNameBufferSize] = {};
        const int error = getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof(address), host,
                                      sizeof(host), nullptr, 0, NI_NUMERICHOST);
        if (error != 0)
            ORNXLog(this,
                    ORNXLogText::lines({QStringLiteral("error in getnameinfo: %1").arg(error), QString()}));
        ORNXLog(
            this,
            QStringLiteral(
                "Found Wired ethernet network interface \"%1\" with ipAddress \"%2\" network hostname \"%3\"")
                .arg(interface.name, interface.address, QString::fromLocal8Bit(host)));
        return;
    }
}

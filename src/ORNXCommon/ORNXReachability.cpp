#include "ORNXCommon/ORNXReachability.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <functional>

namespace {

bool anyAddress(const QUrl& url,
                const std::function<bool(const QHostAddress&, const QNetworkAddressEntry&)>& test)
{
    const QString host = url.host();
    if (host.isEmpty()) return false;
    const QList<QHostAddress> addresses = ORNXReachability::addressesForHost(host);
    if (addresses.isEmpty()) return false;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        if (!(interface.flags() & QNetworkInterface::IsUp)) continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            for (const QHostAddress& address : addresses) {
                if (test(address, entry)) return true;
            }
        }
    }
    return false;
}

}  // namespace

QList<QHostAddress> ORNXReachability::addressesForHost(const QString& host)
{
    QHostAddress literal;
    if (literal.setAddress(host)) return {literal};
    const QHostInfo info = QHostInfo::fromName(host);
    return info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>();
}

bool ORNXReachability::isLocalNetworkURL(const QUrl& url)
{
    return anyAddress(url, [](const QHostAddress& address, const QNetworkAddressEntry& entry) {
        return entry.prefixLength() >= 0 && address.protocol() == entry.ip().protocol() &&
               address.isInSubnet(entry.ip(), entry.prefixLength());
    });
}

bool ORNXReachability::isLocalURL(const QUrl& url)
{
    // Every loopback address reaches this machine, configured on an interface or not.
    const QList<QHostAddress> addresses =
        url.host().isEmpty() ? QList<QHostAddress>() : addressesForHost(url.host());
    for (const QHostAddress& address : addresses) {
        if (address.isLoopback()) return true;
    }
    return anyAddress(url, [](const QHostAddress& address, const QNetworkAddressEntry& entry) {
        return address.isEqual(entry.ip(), QHostAddress::TolerantConversion);
    });
}

#include "ORNXCommon/ORNXReachability.h"

#include <QNetworkInterface>

namespace {

bool onAttachedNetwork(const QList<QHostAddress>& addresses)
{
    if (addresses.isEmpty()) return false;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        if (!(interface.flags() & QNetworkInterface::IsUp)) continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            for (const QHostAddress& address : addresses) {
                if (entry.prefixLength() >= 0 && address.protocol() == entry.ip().protocol() &&
                    address.isInSubnet(entry.ip(), entry.prefixLength()))
                    return true;
            }
        }
    }
    return false;
}

bool ofThisMachine(const QList<QHostAddress>& addresses)
{
    // Every loopback address reaches this machine, configured on an interface or not.
    for (const QHostAddress& address : addresses) {
        if (address.isLoopback()) return true;
    }
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        if (!(interface.flags() & QNetworkInterface::IsUp)) continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            for (const QHostAddress& address : addresses) {
                if (address.isEqual(entry.ip(), QHostAddress::TolerantConversion)) return true;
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
    // "localhost" is loopback by definition (RFC 6761): no lookup.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)};
    return {};
}

bool ORNXReachability::isLocalNetworkURL(const QUrl& url)
{
    return onAttachedNetwork(addressesForHost(url.host()));
}

bool ORNXReachability::isLocalURL(const QUrl& url)
{
    return ofThisMachine(addressesForHost(url.host()));
}

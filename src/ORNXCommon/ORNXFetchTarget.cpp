#include "ORNXCommon/ORNXFetchTarget.h"

#include <QNetworkInterface>
#include <mutex>
#include <set>
#include <utility>

namespace {
struct TestEndpoints {
    std::mutex mutex;
    std::set<std::pair<QString, quint16>> endpoints;
};

TestEndpoints& testEndpoints()
{
    static TestEndpoints endpoints;
    return endpoints;
}

struct OwnServers {
    std::mutex mutex;
    std::multiset<quint16> ports;
};

OwnServers& ownServers()
{
    static OwnServers servers;
    return servers;
}

bool isOwnServerPort(quint16 port)
{
    OwnServers& own = ownServers();
    std::lock_guard lock(own.mutex);
    return own.ports.count(port) > 0;
}

// IPv4-mapped IPv6 addresses (::ffff:a.b.c.d) are judged as the IPv4 address they carry.
QHostAddress normalized(const QHostAddress& address)
{
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip4) : address;
}

bool isOfThisMachine(const QHostAddress& address)
{
    for (const QHostAddress& own : QNetworkInterface::allAddresses())
        if (normalized(own).isEqual(address, QHostAddress::StrictConversion)) return true;
    return false;
}
}  // namespace

bool ORNXFetchTarget::isAllowed(const QHostAddress& given, quint16 port, OwnServer own)
{
    const QHostAddress address = normalized(given);
    if (address.isNull()) return false;
    {
        TestEndpoints& tests = testEndpoints();
        std::lock_guard lock(tests.mutex);
        if (!tests.endpoints.empty() && tests.endpoints.count({address.toString(), port})) return true;
    }
    // This machine is reached only at our own server's port, and only for the app's own URLs.
    if (address.isLoopback() || isOfThisMachine(address))
        return own == OwnServer::Reachable && isOwnServerPort(port);
    if (address.isLinkLocal() || address.isMulticast() || address.isBroadcast()) return false;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        // 0.0.0.0/8 is "this network": 0.0.0.0 itself reaches this machine.
        if ((address.toIPv4Address() >> 24) == 0) return false;
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        if (address.isEqual(QHostAddress::AnyIPv6)) return false;
    } else {
        return false;
    }
    return true;
}

bool ORNXFetchTarget::mayBeAllowed(const QUrl& url, OwnServer own)
{
    const QString host = url.host().toLower();
    if (host.isEmpty()) return false;
    const quint16 port = quint16(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
    const QHostAddress address = literalAddress(url);
    if (!address.isNull()) return isAllowed(address, port, own);
    QString name = host;
    if (name.endsWith(QLatin1Char('.'))) name.chop(1);
    return name != QLatin1String("localhost") && !name.endsWith(QLatin1String(".localhost"));
}

QHostAddress ORNXFetchTarget::literalAddress(const QUrl& url)
{
    return QHostAddress(url.host());
}

QHostAddress ORNXFetchTarget::pick(const QHostInfo& info, quint16 port, QString* error, OwnServer own)
{
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        if (error) *error = QStringLiteral("the host could not be resolved");
        return {};
    }
    for (const QHostAddress& address : info.addresses()) {
        if (!isAllowed(address, port, own)) {
            if (error)
                *error = QStringLiteral(
                             "the host resolves to %1, an address of this machine or not of the network")
                             .arg(address.toString());
            return {};
        }
    }
    return info.addresses().first();
}

bool ORNXFetchTarget::isOwnServer(const QHostAddress& given, quint16 port)
{
    const QHostAddress address = normalized(given);
    if (address.isNull() || !isOwnServerPort(port)) return false;
    return address.isLoopback() || isOfThisMachine(address);
}

void ORNXFetchTarget::allowOwnServer(quint16 port)
{
    OwnServers& own = ownServers();
    std::lock_guard lock(own.mutex);
    own.ports.insert(port);
}

void ORNXFetchTarget::forgetOwnServer(quint16 port)
{
    OwnServers& own = ownServers();
    std::lock_guard lock(own.mutex);
    const auto it = own.ports.find(port);
    if (it != own.ports.end()) own.ports.erase(it);
}

void ORNXFetchTarget::allowEndpointForTesting(const QHostAddress& address, quint16 port)
{
    TestEndpoints& tests = testEndpoints();
    std::lock_guard lock(tests.mutex);
    tests.endpoints.insert({normalized(address).toString(), port});
}

void ORNXFetchTarget::forgetEndpointForTesting(const QHostAddress& address, quint16 port)
{
    TestEndpoints& tests = testEndpoints();
    std::lock_guard lock(tests.mutex);
    tests.endpoints.erase({normalized(address).toString(), port});
}

#include "server/http/ORNXRequestGuard.h"

#include <QNetworkInterface>
#include <optional>

#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererRegistry.h"
#include "server/http/ORNXHTTPRequest.h"

namespace ORNXRequestGuard {
namespace {

QHostAddress plain(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

// "192.168.1.2", "192.168.1.2:8080", "[::1]", "[::1]:8080".
bool isIPAddressHost(const QString& host)
{
    QString name = host.trimmed();
    if (name.startsWith(QLatin1Char('['))) {
        const qsizetype close = name.indexOf(QLatin1Char(']'));
        if (close < 0) return false;
        const QString rest = name.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':'))) return false;
        name = name.mid(1, close - 1);
        return QHostAddress(name).protocol() == QAbstractSocket::IPv6Protocol;
    }
    const qsizetype colon = name.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) name = name.left(colon);
    // Only the dotted form: QHostAddress also takes "127.1" or a bare number, which browsers
    // would treat as names.
    if (name.count(QLatin1Char('.')) != 3) return false;
    return QHostAddress(name).protocol() == QAbstractSocket::IPv4Protocol;
}

// Loopback, or one of `own` (IPv4-mapped forms and IPv6 scope ids aside).
bool isThisMachine(const QHostAddress& peerAddress, const QList<QHostAddress>& own)
{
    QHostAddress peer = plain(peerAddress);
    if (peer.isLoopback()) return true;
    peer.setScopeId({});
    for (const QHostAddress& address : own) {
        QHostAddress candidate = plain(address);
        candidate.setScopeId({});
        if (candidate == peer) return true;
    }
    return false;
}

// An "Origin" header, or a "Host" that is not one IP address: a browser sent it.
bool looksLikeWebPage(const ORNXHTTPRequest& request)
{
    if (request.headers().contains(QStringLiteral("Origin"))) return true;
    if (request.headers().count(QStringLiteral("Host")) > 1) return true;
    const auto host = request.headerField(QStringLiteral("Host"));
    return host && !isIPAddressHost(*host);
}

bool sameAddress(const std::optional<QString>& host, const QHostAddress& peer)
{
    if (!host || host->isEmpty()) return false;
    const QHostAddress address(*host);
    return !address.isNull() && plain(address) == peer;
}

}  // namespace

QString addressText(const QHostAddress& address)
{
    return plain(address).toString();
}

bool isAcceptableLocalRequest(const QHostAddress& peer, const ORNXHTTPRequest& request)
{
    // The interfaces are looked at only for a request that looks like a web page's.
    if (!looksLikeWebPage(request)) return true;
    if (plain(peer).isLoopback()) return false;
    return !isThisMachine(peer, QNetworkInterface::allAddresses());
}

bool isAcceptableLocalRequest(const QHostAddress& peer, const ORNXHTTPRequest& request,
                              const QList<QHostAddress>& ownAddresses)
{
    return !looksLikeWebPage(request) || !isThisMachine(peer, ownAddresses);
}

bool mayReceiveLiveStream(const QHostAddress& peerAddress)
{
    const QHostAddress peer = plain(peerAddress);
    if (peer.isLoopback()) return true;
    const auto registry = ORNXRendererRegistry::defaultRegistry();
    if (!registry) return false;
    if (const auto current = registry->currentDevice(); current && sameAddress(current->host(), peer))
        return true;
    return registry->rendererDeviceWithHost(peer.toString()) != nullptr;
}

}  // namespace ORNXRequestGuard

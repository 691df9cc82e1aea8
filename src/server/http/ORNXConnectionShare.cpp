#include "server/http/ORNXConnectionShare.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <QHash>
#include <QTcpSocket>
#include <algorithm>
#include <functional>

#include "server/http/ORNXHTTPHeadReader.h"

namespace {
// Since when `connection` has been idle as ORNXConnectionShare takes it, or 0 when it is not.
int64_t idleSinceNs(const ORNXSharedConnection& connection, int64_t nowNs)
{
    if (const int64_t waiting = connection.waitingForRequestSinceNs(); waiting != 0)
        return connection.requestHasArrived() ? 0 : waiting;
    const int64_t stalled = connection.writeStalledSinceNs();
    return stalled != 0 && nowNs - stalled >= ORNXConnectionShare::kStalledForRoomNs ? stalled : 0;
}

// The connection of `candidates` that has been idle longest, or nullptr when none is idle.
ORNXSharedConnection* longestIdle(const std::vector<ORNXSharedConnection*>& candidates, int64_t nowNs)
{
    ORNXSharedConnection* longest = nullptr;
    int64_t longestSince = 0;
    for (ORNXSharedConnection* connection : candidates) {
        const int64_t since = idleSinceNs(*connection, nowNs);
        if (since != 0 && (!longest || since < longestSince)) {
            longest = connection;
            longestSince = since;
        }
    }
    return longest;
}
}  // namespace

ORNXConnectionShare::Verdict ORNXConnectionShare::makeRoomFor(const QHostAddress& peer,
                                                              const std::vector<ORNXSharedConnection*>& open,
                                                              int64_t nowNs) const
{
    QHash<QHostAddress, std::vector<ORNXSharedConnection*>> byPeer;
    for (ORNXSharedConnection* connection : open) byPeer[connection->peerAddress()].push_back(connection);
    const std::vector<ORNXSharedConnection*> ofPeer = byPeer.value(peer);
    const bool peerFull = ofPeer.size() >= maxConnectionsPerPeer_;
    if (!peerFull && open.size() < maxConnections_) return {true, {}};
    ORNXSharedConnection* chosen = nullptr;
    if (peerFull) {
        chosen = longestIdle(ofPeer, nowNs);
    } else {
        // The peers that hold the most first; those that hold fewer only when none of the
        // bigger holders' connections is idle.
        std::vector<size_t> holdings;
        for (const auto& connections : byPeer) holdings.push_back(connections.size());
        std::sort(holdings.begin(), holdings.end(), std::greater<>());
        holdings.erase(std::unique(holdings.begin(), holdings.end()), holdings.end());
        for (const size_t holding : holdings) {
            std::vector<ORNXSharedConnection*> candidates;
            for (const auto& connections : byPeer)
                if (connections.size() == holding)
                    candidates.insert(candidates.end(), connections.begin(), connections.end());
            if ((chosen = longestIdle(candidates, nowNs))) break;
        }
    }
    const QString what =
        peerFull ? QStringLiteral("%1 connections open from %2").arg(ofPeer.size()).arg(peer.toString())
                 : QStringLiteral("%1 connections open").arg(open.size());
    if (!chosen)
        return {
            false,
            QStringLiteral("WARNING: %1, each answering a request; refusing %2").arg(what, peer.toString())};
    const QString holder = peerFull ? QString()
                                    : QStringLiteral(", %1 of them from %2")
                                          .arg(byPeer.value(chosen->peerAddress()).size())
                                          .arg(chosen->peerAddress().toString());
    chosen->closeNow(QStringLiteral("%1%2; it waited longest for a request, %3 takes its place")
                         .arg(what, holder, peer.toString()));
    return {true, {}};
}

bool ORNXConnectionShare::requestHasArrived(const ORNXHTTPHeadReader& head, const QByteArray& buffered,
                                            QTcpSocket& socket)
{
    // What the head has not taken of `buffered` is the start of a line: without more from the
    // socket the head cannot end.
    QByteArray unread = socket.peek(socket.bytesAvailable());
    const int descriptor = int(socket.socketDescriptor());
    int inKernel = 0;
    if (descriptor >= 0 && ::ioctl(descriptor, FIONREAD, &inKernel) == 0 && inKernel > 0) {
        // The reader refuses a head past this size: more of it cannot make it end.
        QByteArray kernel(std::min<qsizetype>(inKernel, ORNXHTTPHeadReader::kMaxRequestHeadBytes),
                          Qt::Uninitialized);
        const ssize_t peeked =
            ::recv(descriptor, kernel.data(), size_t(kernel.size()), MSG_PEEK | MSG_DONTWAIT);
        if (peeked > 0) unread += kernel.left(peeked);
    }
    if (unread.isEmpty()) return false;
    ORNXHTTPHeadReader rest = head;
    QByteArray waiting = buffered + unread;
    return rest.take(waiting) == ORNXHTTPHeadReader::State::Complete;
}

uint64_t ORNXDeliveryClock::bytesHeldByKernel(qintptr socketDescriptor)
{
    int held = 0;
    if (socketDescriptor < 0 || ::ioctl(int(socketDescriptor), SIOCOUTQ, &held) != 0 || held < 0) return 0;
    return uint64_t(held);
}

void ORNXDeliveryClock::update(qintptr socketDescriptor, uint64_t handedToKernel, bool moreWaiting,
                               int64_t nowNs)
{
    const uint64_t held = std::min(bytesHeldByKernel(socketDescriptor), handedToKernel);
    const uint64_t delivered = handedToKernel - held;
    if (!moreWaiting && held == 0)
        stalledSinceNs_ = 0;
    else if (stalledSinceNs_ == 0 || delivered > delivered_)
        stalledSinceNs_ = nowNs;  // the wait starts now, or the peer took bytes
    delivered_ = std::max(delivered_, delivered);
}

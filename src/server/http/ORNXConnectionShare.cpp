#include "server/http/ORNXConnectionShare.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <QHash>
#include <QTcpSocket>
#include <algorithm>

#include "server/http/ORNXHTTPHeadReader.h"

namespace {
// Since when `connection` has been idle as ORNXConnectionShare takes it (before any look into its
// socket), or 0 when it is not.
int64_t idleSinceNs(const ORNXSharedConnection& connection, int64_t nowNs)
{
    // One that has not had its time to ask yet is not idle, however long it has been open.
    if (const int64_t waiting = connection.waitingForRequestSinceNs();
        waiting != 0 && nowNs - waiting >= ORNXConnectionShare::kTimeToAskNs)
        return waiting;
    const int64_t stalled = connection.writeStalledSinceNs();
    return stalled != 0 && nowNs - stalled >= ORNXConnectionShare::kStalledForRoomNs ? stalled : 0;
}
}  // namespace

ORNXSharedConnection* ORNXConnectionShare::longestIdle(const std::vector<const Connections*>& connections,
                                                       int64_t nowNs)
{
    struct Candidate {
        int64_t since;
        ORNXSharedConnection* connection;
    };
    std::vector<Candidate> candidates;
    for (const Connections* list : connections)
        for (ORNXSharedConnection* connection : *list)
            if (const int64_t since = idleSinceNs(*connection, nowNs); since != 0)
                candidates.push_back({since, connection});
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.since < b.since; });
    int looks = 0;
    for (const Candidate& candidate : candidates) {
        // A stalled reader has its request already: only one waiting for a request is looked into.
        if (candidate.connection->waitingForRequestSinceNs() == 0) return candidate.connection;
        if (looks++ == kMaxLooksForRoom) break;
        if (!candidate.connection->requestHasArrived()) return candidate.connection;
    }
    return nullptr;
}

ORNXSharedConnection* ORNXConnectionShare::leastBusy(const Connections& connections)
{
    for (ORNXSharedConnection* connection : connections)
        if (connection->waitingForRequestSinceNs() != 0) return connection;  // its request is unread
    return connections.empty() ? nullptr : connections.front();
}

size_t ORNXConnectionShare::biggestHolding() const
{
    for (size_t holding = holders_.size(); holding-- > 1;)
        if (!holders_[holding].isEmpty()) return holding;
    return 0;
}

size_t ORNXConnectionShare::heldBy(const QHostAddress& peer) const
{
    const auto it = byPeer_.constFind(peer);
    return it == byPeer_.cend() ? 0 : it->size();
}

void ORNXConnectionShare::add(ORNXSharedConnection* connection)
{
    const QHostAddress peer = connection->peerAddress();
    Connections& own = byPeer_[peer];
    if (!own.empty()) holders_[own.size()].remove(peer);
    own.push_back(connection);
    if (holders_.size() <= own.size()) holders_.resize(own.size() + 1);
    holders_[own.size()].insert(peer);
    ++size_;
}

void ORNXConnectionShare::remove(ORNXSharedConnection* connection)
{
    const QHostAddress peer = connection->peerAddress();
    const auto it = byPeer_.find(peer);
    if (it == byPeer_.end()) return;
    Connections& own = *it;
    const auto found = std::find(own.begin(), own.end(), connection);
    if (found == own.end()) return;
    holders_[own.size()].remove(peer);
    own.erase(found);
    --size_;
    if (own.empty())
        byPeer_.erase(it);
    else
        holders_[own.size()].insert(peer);
}

void ORNXConnectionShare::clear()
{
    byPeer_.clear();
    holders_.clear();
    size_ = 0;
}

ORNXConnectionShare::Verdict ORNXConnectionShare::makeRoomFor(const QHostAddress& peer, int64_t nowNs) const
{
    const auto ownIt = byPeer_.constFind(peer);
    const Connections none;
    const Connections& own = ownIt == byPeer_.cend() ? none : *ownIt;
    const bool peerFull = own.size() >= maxConnectionsPerPeer_;
    const bool atCap = size_ >= maxConnections_;
    if (!peerFull && !atCap) return {true, nullptr, {}};
    const size_t biggest = biggestHolding();
    const QString open = QString::number(size_);
    const QString newcomer = peer.toString();

    if (peerFull || own.size() >= biggest) {
        // Room among its own idle connections, or none.
        const QString what =
            peerFull ? QStringLiteral("%1 connections open from %2").arg(own.size()).arg(newcomer)
                     : QStringLiteral("%1 connections open, %2 of them from %3, no host holds more")
                           .arg(open)
                           .arg(own.size())
                           .arg(newcomer);
        if (ORNXSharedConnection* chosen = longestIdle({&own}, nowNs))
            return {true, chosen,
                    QStringLiteral("%1; it waited longest for a request, a new one from the same host takes "
                                   "its place")
                        .arg(what)};
        return {false, nullptr,
                QStringLiteral("WARNING: %1, each answering a request; refusing %2").arg(what, newcomer)};
    }

    // At the cap and holding fewer than the biggest holders: room from them.
    std::vector<const Connections*> biggestHolders;
    for (const QHostAddress& holder : holders_[biggest])
        biggestHolders.push_back(&byPeer_.find(holder).value());
    const auto holderOf = [&](ORNXSharedConnection* chosen) {
        return QStringLiteral("%1 connections open, %2 of them from %3")
            .arg(open)
            .arg(biggest)
            .arg(chosen->peerAddress().toString());
    };
    if (ORNXSharedConnection* chosen = longestIdle(biggestHolders, nowNs))
        return {true, chosen,
                QStringLiteral("%1; it waited longest for a request, %2 (holding %3) takes its place")
                    .arg(holderOf(chosen), newcomer)
                    .arg(own.size())};
    // Every one of theirs is busy: one goes only if its holder keeps at least as many as the
    // newcomer will hold, or the two would just trade an answer.
    if (biggest >= own.size() + 2 && !biggestHolders.empty()) {
        if (ORNXSharedConnection* chosen = leastBusy(*biggestHolders.front()))
            return {
                true, chosen,
                QStringLiteral("%1, each answering a request; its request goes unanswered, %2 (holding %3) "
                               "takes its place")
                    .arg(holderOf(chosen), newcomer)
                    .arg(own.size())};
    }
    return {
        false, nullptr,
        QStringLiteral("WARNING: %1 connections open, at most %2 from one host, each answering a request; "
                       "refusing %3 (holding %4)")
            .arg(open)
            .arg(biggest)
            .arg(newcomer)
            .arg(own.size())};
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

#include "server/http/ORNXConnectionShare.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <algorithm>

ORNXConnectionShare::Verdict ORNXConnectionShare::makeRoomFor(const QHostAddress& peer,
                                                              const std::vector<ORNXSharedConnection*>& open,
                                                              int64_t nowNs) const
{
    std::vector<ORNXSharedConnection*> ofPeer;
    for (ORNXSharedConnection* connection : open)
        if (connection->peerAddress() == peer) ofPeer.push_back(connection);
    const bool peerFull = ofPeer.size() >= maxConnectionsPerPeer_;
    if (!peerFull && open.size() < maxConnections_) return {true, {}};
    // The peer makes room among its own connections; at the overall cap, anyone's may go:
    // one waiting for a request, or one whose peer has stopped reading its answer.
    const std::vector<ORNXSharedConnection*>& candidates = peerFull ? ofPeer : open;
    ORNXSharedConnection* longest = nullptr;
    int64_t longestSince = 0;
    for (ORNXSharedConnection* connection : candidates) {
        int64_t since = connection->waitingForRequestSinceNs();
        if (since == 0) {
            const int64_t stalled = connection->writeStalledSinceNs();
            if (stalled != 0 && nowNs - stalled >= kStalledForRoomNs) since = stalled;
        }
        if (since != 0 && (!longest || since < longestSince)) {
            longest = connection;
            longestSince = since;
        }
    }
    const QString what =
        peerFull ? QStringLiteral("%1 connections open from %2").arg(ofPeer.size()).arg(peer.toString())
                 : QStringLiteral("%1 connections open").arg(open.size());
    if (!longest)
        return {
            false,
            QStringLiteral("WARNING: %1, each answering a request; refusing %2").arg(what, peer.toString())};
    longest->closeNow(
        QStringLiteral("%1; it waited longest for a request, %2 takes its place").arg(what, peer.toString()));
    return {true, {}};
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

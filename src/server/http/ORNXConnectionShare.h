// How a server of ours shares its connections among the peers that open them: the embedded
// HTTP server and the media proxy both keep a cap on all connections and a smaller share per
// peer address, and at a cap they make room instead of refusing outright. An idle connection
// goes: the one that has waited longest without a request, or one whose peer has not taken a
// byte for kStalledForRoomNs; when every connection is busy answering, the newcomer is refused.
// A connection whose whole request waits unread in its socket is not idle: its request has
// arrived (a batch of new connections is taken before any of them reads).
// A peer that reached its own share makes room among its own connections only. At the overall
// cap room is made among the connections of the peers that hold the most, and only when none
// of theirs is idle among those of the peers that hold the next most, and so on: a television
// with one or two connections keeps them while other hosts flood the server.
//
// ORNXDeliveryClock tells when a peer stopped taking bytes. Bytes handed to a socket are not
// delivered while the kernel still holds them (SIOCOUTQ: not sent, or sent and not
// acknowledged): a reader that never reads takes nothing once its receive window is full,
// however many megabytes the kernel's send buffer would still absorb, and is seen as stalled
// from then on.
//
// Threads: both live on the thread of the connections they look at.
#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <cstdint>
#include <vector>

class ORNXHTTPHeadReader;
class QTcpSocket;

// What a server's share rule needs to know of one of its connections.
class ORNXSharedConnection {
public:
    virtual ~ORNXSharedConnection() = default;
    // The peer, as plain IPv4 when it came over IPv4.
    virtual QHostAddress peerAddress() const = 0;
    // Since when (Clock time) the connection has waited for a complete request; 0 while it
    // answers one or after it ended.
    virtual int64_t waitingForRequestSinceNs() const = 0;
    // Since when (Clock time) bytes meant for the peer have not reached it; 0 while nothing
    // waits for the peer or after it ended.
    virtual int64_t writeStalledSinceNs() const = 0;
    // Closes the connection now, with `reason` in the log.
    virtual void closeNow(const QString& reason) = 0;
    // Whether the whole request the connection waits for has arrived, though it has not read
    // all of it yet; false while it answers one or after it ended.
    virtual bool requestHasArrived() const = 0;
};

class ORNXConnectionShare {
public:
    // At a cap, a connection whose peer has taken no byte for this long makes room like one
    // that waits for a request: long enough that a television pausing between reads (its
    // buffer full) keeps its stream.
    static constexpr int64_t kStalledForRoomNs = 10'000'000'000;

    struct Verdict {
        bool admitted = false;
        QString log;  // what happened, for the server's log; empty when there was room
    };

    ORNXConnectionShare(size_t maxConnections, size_t maxConnectionsPerPeer)
        : maxConnections_(maxConnections), maxConnectionsPerPeer_(maxConnectionsPerPeer)
    {
    }

    // Whether a new connection from `peer` may join `open` (the server's connections), after
    // closing one of them to make room when a cap is reached.
    Verdict makeRoomFor(const QHostAddress& peer, const std::vector<ORNXSharedConnection*>& open,
                        int64_t nowNs) const;

    // Whether `head` would end with what waits for it: `buffered` (bytes the connection has
    // read from `socket` but not into the head), then what the socket holds unread, in its own
    // buffer and in the kernel's. Nothing is taken from the socket.
    static bool requestHasArrived(const ORNXHTTPHeadReader& head, const QByteArray& buffered,
                                  QTcpSocket& socket);

private:
    size_t maxConnections_;
    size_t maxConnectionsPerPeer_;
};

class ORNXDeliveryClock {
public:
    // The bytes a socket's kernel still holds for the peer (0 when it cannot be asked).
    static uint64_t bytesHeldByKernel(qintptr socketDescriptor);

    // To be called when bytes were handed to the socket or moved, and now and then (the
    // server's housekeeping): `handedToKernel` counts every byte written into the socket so
    // far; `moreWaiting` says whether further bytes wait for the peer outside the kernel.
    void update(qintptr socketDescriptor, uint64_t handedToKernel, bool moreWaiting, int64_t nowNs);
    // Since when no byte has reached the peer while bytes wait for it; 0 when none wait.
    int64_t stalledSinceNs() const { return stalledSinceNs_; }

private:
    uint64_t delivered_ = 0;
    int64_t stalledSinceNs_ = 0;
};

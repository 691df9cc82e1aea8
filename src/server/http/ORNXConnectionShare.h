// How a server of ours shares its connections among the peers that open them: the embedded
// HTTP server and the media proxy both keep a cap on all connections and a smaller share per
// peer address, and at a cap they make room instead of refusing outright.
//
// A peer that holds its whole share makes room among its own idle connections, or is refused. At
// the overall cap, a peer that holds fewer connections than the biggest holder takes its room from
// the biggest holder: an idle connection of that holder first (the one that has waited longest
// for a request, or whose peer has taken no byte for kStalledForRoomNs); a busy one when none is
// idle, as long as the holder is left with at least as many as the newcomer then holds (the
// holder's request is the one left unanswered; between peers that hold nearly as many, moving a
// busy connection from one to the other would only cut an answer). A peer that holds as many as the most
// makes room among its own idle connections, or is refused. So a television's one or two connections, idle or
// busy, never make room for a host that holds more, and any number of hosts flooding the server leave room
// for every one that asks now and then.
//
// A connection that waits for a request is idle only once it has waited kTimeToAskNs: a new one
// since it was taken in, a kept-alive one since its previous answer was handed to its socket. One
// younger than that has not had time to send its request and does not make room: a newcomer from
// its own host is refused instead (it costs no more than any refusal), while a newcomer from a
// host that holds fewer still takes a busy one of the biggest holder as above. Otherwise a host
// at its share whose clients connect and then ask a little later would have each newcomer push out
// a connection whose request was on its way; that client connects again at once and pushes out
// the next, and nobody is ever answered. Nor is a connection whose whole request waits unread in
// its socket idle: its request has arrived (connections are taken in before any of them reads). Only
// a few connections of the chosen holder are looked into for this (kMaxLooksForRoom), so a newcomer
// costs the same however many connections are open.
//
// ORNXDeliveryClock tells when a peer stopped taking bytes. Bytes handed to a socket are not
// delivered while the kernel still holds them (SIOCOUTQ: not sent, or sent and not
// acknowledged): a reader that never reads takes nothing once its receive window is full,
// however many megabytes the kernel's send buffer would still absorb, and is seen as stalled
// from then on.
//
// Threads: both live on the thread of the connections they count.
#pragma once
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QSet>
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

// The open connections of one server, counted per peer.
class ORNXConnectionShare {
public:
    // At a cap, a connection whose peer has taken no byte for this long makes room like one
    // that waits for a request: long enough that a television pausing between reads (its
    // buffer full) keeps its stream.
    static constexpr int64_t kStalledForRoomNs = 10'000'000'000;
    // A connection that has waited less than this for its request has not had time to send it
    // and does not make room. A television sends its request as soon as it has connected, but on
    // a busy WiFi link a lost segment is sent again only after 200 ms and more (twice lost, after
    // 600 ms), a station in power save hears us once a beacon interval (about 100 ms), and a busy
    // television's player may take a few hundred milliseconds to write it. The media proxy gives
    // a client this same second for its whole request head: no connection is taken for idle
    // before it has had the time every client is given. A kept-alive connection gets it again
    // after each answer, counted from when the answer was handed to its socket: its client has
    // to take in the answer (some of which the kernel may still hold) before it asks again, and
    // closing it sooner would push out the next request of a client that reuses its connection
    // as quickly as the flood's newcomers come. A longer time would only keep a host that leaves
    // connections unused from making room among them for its own newcomers.
    static constexpr int64_t kTimeToAskNs = 1'000'000'000;
    // Connections looked into (their sockets peeked for a request that has arrived) to make
    // room for one newcomer: the longest waiting of the chosen holder, which are idle unless
    // their requests arrived while the connection thread was held.
    static constexpr int kMaxLooksForRoom = 4;

    struct Verdict {
        bool admitted = false;
        // Admitted by closing this connection (with `log` as the reason); nullptr when there was
        // room.
        ORNXSharedConnection* makesRoom = nullptr;
        // Why the connection that makes room goes, or why the newcomer is refused.
        QString log;
    };

    ORNXConnectionShare(size_t maxConnections, size_t maxConnectionsPerPeer)
        : maxConnections_(maxConnections), maxConnectionsPerPeer_(maxConnectionsPerPeer)
    {
    }

    // Whether a new connection from `peer` may join: with room, or by closing
    // `Verdict::makesRoom` (left to the caller, which then removes it) first. Nothing changes
    // here.
    Verdict makeRoomFor(const QHostAddress& peer, int64_t nowNs) const;
    void add(ORNXSharedConnection* connection);
    // Forgets a connection (nothing when it is not counted).
    void remove(ORNXSharedConnection* connection);
    void clear();
    size_t size() const { return size_; }
    size_t heldBy(const QHostAddress& peer) const;

    // Whether `head` would end with what waits for it: `buffered` (bytes the connection has
    // read from `socket` but not into the head), then what the socket holds unread, in its own
    // buffer and in the kernel's. Nothing is taken from the socket.
    static bool requestHasArrived(const ORNXHTTPHeadReader& head, const QByteArray& buffered,
                                  QTcpSocket& socket);

private:
    using Connections = std::vector<ORNXSharedConnection*>;  // oldest first
    // The idle connection of `connections` that has waited longest, or nullptr.
    static ORNXSharedConnection* longestIdle(const std::vector<const Connections*>& connections,
                                             int64_t nowNs);
    // The busy connection of `connections` that loses least when closed: one whose request has
    // not been read yet, else the oldest.
    static ORNXSharedConnection* leastBusy(const Connections& connections);
    // The biggest holding and the peers that hold it.
    size_t biggestHolding() const;

    size_t maxConnections_;
    size_t maxConnectionsPerPeer_;
    size_t size_ = 0;
    QHash<QHostAddress, Connections> byPeer_;
    // The peers by how many they hold (index: the holding); kept so that the biggest holders
    // are found without going through every peer.
    std::vector<QSet<QHostAddress>> holders_;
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

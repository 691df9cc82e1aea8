// Decides which connections of the embedded server and the media proxy have their lines in the
// log, so that a flood of connections from the network neither fills the disk through the log
// nor the desktop's journal through standard error.
//
// A television opens a few connections a second at most and asks a few requests on them. A host
// that opens more than kMaxConnectionsPerHost connections in one second (or asks more than
// kMaxRequestsPerHost requests) is folded: the lines of its connections and requests (their
// heads, their start and close, room made, refusals) are left out while it keeps that pace,
// and one line a second tells what was left out, with counts. However many hosts there are, at
// most toldPerSecond connections and requests a second are told in all, and their lines hold at
// most about toldBytesPerSecond bytes a second: the lines written are counted as they are
// written (countToldBytes), and while they are over that pace new connections and requests are
// not told; the server's and the proxy's folds share that pace. Other hosts, and so a
// television beside a flooding host, keep every line.
//
//   ORNXConnectionLogFold fold;
//   const bool told = fold.connectionOpened(peer, nowNs);   // at accept (or refusal)
//   const bool requestTold = fold.requestStarted(peer, nowNs);
//   if (!requestTold) fold.countAnswer(peer, status);        // and countRoomMade, countRefused
//   if (told) fold.tell(connection, line);                    // written, its bytes counted
//   for (const QString& line : fold.takeSummaries(nowNs)) ORNXLogPaced(owner, line);  // once a second
//
// State is kept per peer address for at most kMaxHosts addresses; an address idle for
// kForgetAfterNs with nothing left to tell is forgotten, and when all places are taken the
// addresses without one share a last place ("other hosts").
//
// Threads: one at a time (the owner's connection thread); countToldBytes() from any thread.
#pragma once
#include <QHostAddress>
#include <QString>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ORNXCommon/ORNXLog.h"

class ORNXConnectionLogFold {
public:
    struct Limits {
        // A television asking every 0.25 s on a new connection opens 4 a second, a player
        // starting a file a few at once for its ranges: more than this in one second is not one.
        int connectionsPerHost = 10;
        // Those same connections each carry a request or two (and a kept connection asks every
        // 0.25 s): more requests than this in one second are not a television's.
        int requestsPerHost = 20;
        // Connections and requests told a second, from all hosts together: three televisions
        // at full pace (8 a second each) with room for their bursts; many hosts each just
        // under the host limits cannot add up to more.
        int toldPerSecond = 60;
        // Bytes of told lines a second, from all hosts together, so that however many hosts
        // each keep just under the host limits, the log and standard error grow by well under a
        // megabyte a minute (with the summaries). A television's request writes about 1.5 KB of
        // lines, one with the longest path and head a request can hold about 4 KB: this tells a
        // few televisions' requests a second, with room for the lines of their long connections.
        int64_t toldBytesPerSecond = 12 * 1024;
    };
    static constexpr int64_t kWindowNs = 1'000'000'000;
    // Addresses whose counts are kept; what a home network's devices need many times over.
    static constexpr size_t kMaxHosts = 256;
    // An address not seen for this long, with nothing left to tell, is forgotten.
    static constexpr int64_t kForgetAfterNs = 5 * kWindowNs;
    // Summary lines a second at most: the hosts with the most left out are named, the rest
    // share the last line, however many hosts flood together.
    static constexpr size_t kMaxSummaryLines = 8;

    // The byte pace of told lines, shared by the folds that use it (thread-safe).
    struct BytePace;
    // The server's and the proxy's folds share the process's byte pace, so that the two
    // flooded at once still add up to one trickle.
    ORNXConnectionLogFold();
    // A fold of its own, with its own byte pace.
    explicit ORNXConnectionLogFold(Limits limits);

    // A new connection from `peer` (accepted or about to be refused): whether its lines are told.
    bool connectionOpened(const QHostAddress& peer, int64_t nowNs);
    // A request (a complete head, or one answered because it could not be read) on a
    // connection from `peer`: whether its lines are told.
    bool requestStarted(const QHostAddress& peer, int64_t nowNs);
    // Counts for the summary of `peer`, of connections and requests whose lines were left out.
    void countAnswer(const QHostAddress& peer, int status);
    void countRoomMade(const QHostAddress& peer);
    void countRefused(const QHostAddress& peer);
    // Any thread: `bytes` of lines of a told connection or request have been written (the line
    // as it stands in the log, see lineBytes()); they count against toldBytesPerSecond.
    void countToldBytes(int64_t bytes);
    // Any thread: writes a line of a told connection or request and counts its bytes. The fold
    // bounds how many connections and requests are told, and so the pace of these lines.
    template <class T>
    void tell(const T* sender, const ORNXLogText& line)
    {
        ORNXLogPaced(sender, line);
        countToldBytes(lineBytes(line));
    }
    // The bytes `message` takes in the log: its UTF-8 text as written (escaped) and what the log
    // puts before it (the time, the process, the sender).
    static int64_t lineBytes(const ORNXLogText& message);

    // The summary lines due at `nowNs`: at most one batch a second, one line for each host
    // whose lines have been left out for a second (at most kMaxSummaryLines); the rest later.
    std::vector<QString> takeSummaries(int64_t nowNs);
    // Whether lines left out wait to be told by takeSummaries().
    bool pending() const;
    size_t hostCount() const { return hosts_.size(); }
    const Limits& limits() const { return limits_; }

private:
    struct Counts {
        uint64_t connections = 0;
        uint64_t requests = 0;
        uint64_t answers[6] = {};  // by status class: [0] other, [1] 1xx .. [5] 5xx
        uint64_t roomMade = 0;
        uint64_t refused = 0;
        bool overHostPace = false;  // left out for the host's own pace
        bool overCeiling = false;   // left out for the ceiling of all hosts
        bool overBytes = false;     // left out for the bytes of all hosts' told lines
        bool any() const { return connections || requests || roomMade || refused; }
    };
    static constexpr int64_t kNever = std::numeric_limits<int64_t>::min() / 2;
    struct Host {
        int64_t windowStartNs = kNever;
        int connections = 0;  // in the current window
        int requests = 0;
        bool folded = false;  // it kept a flood's pace in the last window
        int64_t lastSeenNs = 0;
        int64_t lastSummaryNs = 0;
        Counts leftOut;
    };
    struct AddressHash {
        size_t operator()(const QHostAddress& address) const { return qHash(address); }
    };

    Host& hostFor(const QHostAddress& peer, int64_t nowNs);
    void roll(Host& host, int64_t nowNs);
    // One more connection (or request) of `peer`: whether its lines are told.
    bool opened(const QHostAddress& peer, int64_t nowNs, bool connection);
    bool decide(Host& host, bool overHostPace, int64_t nowNs, bool connection);
    void prune(int64_t nowNs);
    // The bytes of told lines that the pace still allows at `nowNs` (negative: over it).
    int64_t byteCredit(int64_t nowNs);
    QString summary(const QString& who, const Counts& counts, int64_t sinceNs, int64_t nowNs) const;
    static void add(Counts& into, const Counts& counts);

    Limits limits_;
    std::unordered_map<QHostAddress, Host, AddressHash> hosts_;
    Host others_;  // every address without a place of its own
    int64_t ceilingWindowStartNs_ = kNever;
    int toldInWindow_ = 0;
    const std::shared_ptr<BytePace> bytePace_;
    int64_t lastTakeNs_ = kNever;
};

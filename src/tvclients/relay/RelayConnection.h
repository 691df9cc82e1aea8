// The one WebSocket connection of the relay client, with its send gate.
//
// The gate: no text leaves before the connection has opened, and texts leave one at a time
// in the order their senders came through the gate. A sender on another thread waits while
// the connection opens and while the socket holds more than kMaxPendingBytes not yet written
// (a relay that reads slowly slows its senders down instead of filling memory). Every wait
// ends: the open has a time-out, a socket whose backlog stops moving is given up after
// a stall time-out, and a failed open releases every waiting sender with "not sent".
//
// A connection that fails or drops opens again after a back-off that doubles from
// firstRetryNs up to maxRetryNs; after maxAttempts failed attempts in a row it stays down. While
// it is down (waiting for the next attempt, or given up) a send fails at once.
//
// The socket lives on `runner` (the relay client's queue): open, the callbacks and every
// write run there; the timers run on the runner's clock. send() may be called on any thread;
// on the runner itself it never waits (the open it would wait for runs there).
#pragma once
#include <QString>
#include <QUrl>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QWebSocket;
namespace orv {
class TaskRunner;
}

class RelayConnection : public std::enable_shared_from_this<RelayConnection> {
public:
    enum class State { Idle, Connecting, Open, Down, Closed };

    struct Options {
        QUrl endpoint;
        // The relay answers a handshake in well under this on any working connection.
        int64_t openTimeoutNs = 15'000'000'000;
        // A backlog that has not moved for this long belongs to a connection that is gone.
        int64_t stallTimeoutNs = 20'000'000'000;
        int64_t firstRetryNs = 1'000'000'000;
        // A relay outage costs at most about a minute of waiting once it is over.
        int64_t maxRetryNs = 64'000'000'000;
        int maxAttempts = 10;
        // About two seconds of one stream at its 500 KB/s cap, in base64.
        int64_t maxPendingBytes = 1'400'000;
        // Relay messages are small; the largest is a player's description.
        int64_t maxIncomingBytes = 1'048'576;
    };

    struct Events {
        std::function<void()> opened;  // every open, the first and each reconnection
        std::function<void(const QString& text)> message;
    };

    static std::shared_ptr<RelayConnection> create(Options options, Events events, orv::TaskRunner& runner);
    ~RelayConnection();
    RelayConnection(const RelayConnection&) = delete;
    RelayConnection& operator=(const RelayConnection&) = delete;

    // Whether the relay may be reached at `url`: "wss" with a host, or "ws" to a loopback
    // address (a relay of the machine's own, as the tests run).
    static bool isAcceptableEndpoint(const QUrl& url);

    // Starts the first open (any thread). An unacceptable endpoint leaves the connection down.
    void open();
    // Hands one text frame over; true once it is queued for the socket, false when it cannot
    // be sent (the connection is down, or it went down while the sender waited).
    bool send(const QString& text);
    // Ends the connection for good (any thread): waiting senders are released, nothing
    // reconnects.
    void close();

    State state() const;
    // Failed attempts since the last open.
    int failedAttempts() const;

private:
    RelayConnection(Options options, Events events, orv::TaskRunner& runner);
    // Runner only.
    void connectSocket();
    void onOpened(uint64_t generation);
    void onDropped(uint64_t generation, const QString& why);
    void onWritten(uint64_t generation, int64_t bytes);
    void checkOpen(uint64_t generation);
    void checkStall(uint64_t generation, int64_t progress);
    void write(uint64_t generation, const QString& text);
    void setState(State state);

    const Options options_;
    const Events events_;
    orv::TaskRunner& runner_;

    // The gate, shared by senders and the runner.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Idle;
    uint64_t generation_ = 0;  // one per socket; stale callbacks and timers compare it
    int64_t pendingBytes_ = 0;
    int64_t writtenTotal_ = 0;  // bytes the socket reported written, for the stall check
    int failedAttempts_ = 0;

    // Runner only.
    QWebSocket* socket_ = nullptr;
    int64_t nextRetryNs_ = 0;
};

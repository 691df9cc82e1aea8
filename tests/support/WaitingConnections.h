// Idle connections to a listening unix socket, as clients that wait on a server that does not
// accept (stopped or hung) leave them: opened until the socket's queue of waiting connections
// is full, so that the next connect() finds no place (EAGAIN). Closed with the object; a
// connection that the server took meanwhile is closed by the server's side too.
#pragma once
#include <QString>
#include <vector>

namespace testing_support {

class WaitingConnections {
public:
    WaitingConnections() = default;
    ~WaitingConnections() { close(); }
    WaitingConnections(const WaitingConnections&) = delete;
    WaitingConnections& operator=(const WaitingConnections&) = delete;

    // Connects to `socketPath` until its queue is full. False when it never filled (the
    // server accepts, or the socket is missing or unreachable: `error` says why).
    bool fill(const QString& socketPath, QString* error);
    int count() const { return int(fds_.size()); }
    void close();

private:
    std::vector<int> fds_;
};

}  // namespace testing_support

// One stretch of a file sent into a connection's socket with sendfile(2): the bytes go from the
// page cache into the socket without passing through this process's memory.
//
// send() runs on a worker thread, never on the connection thread (a page not in memory yet is
// read from the disk inside the call), one call at a time. It writes into the connection's
// socket through a descriptor of its own (a duplicate, closed when the last holder lets go), so
// the connection's socket object may close its descriptor at any time without a send landing
// in a descriptor that has been reused. The socket is non-blocking: a full socket ends a send,
// and the connection waits until it can write again.
#pragma once
#include <QString>
#include <cstdint>
#include <memory>

class ORNXHTTPFileSend {
public:
    enum class Outcome {
        Going,       // the budget is used up; more is to come
        SocketFull,  // the socket takes no more now
        Done,        // every byte of the stretch is in the socket
        FileShort,   // the file ended before the stretch (it shrank) or cannot be read
        Failed,      // writing into the socket failed (the peer is gone)
    };
    struct Result {
        uint64_t sent = 0;  // bytes handed to the socket by this send
        Outcome outcome = Outcome::Going;
        int error = 0;  // errno of a failure
    };

    // `length` bytes of the file at `path` from `fileOffset` on, into `socket` (the connection's
    // descriptor, duplicated here). nullptr when it cannot be duplicated.
    static std::shared_ptr<ORNXHTTPFileSend> create(int socket, const QString& path, uint64_t fileOffset,
                                                    uint64_t length);
    ~ORNXHTTPFileSend();
    ORNXHTTPFileSend(const ORNXHTTPFileSend&) = delete;
    ORNXHTTPFileSend& operator=(const ORNXHTTPFileSend&) = delete;

    // Worker thread: sends until `budget` bytes went, in calls of at most `step` bytes, or the
    // socket is full, the stretch is done, or it fails. Opens the file on first use.
    Result send(uint64_t budget, uint64_t step);
    // The duplicate of the socket (to wait on until it can be written again).
    int socket() const { return socket_; }
    // Any thread: ends the connection both ways, so that a send in progress returns at once.
    void shutdown();

private:
    ORNXHTTPFileSend(int socket, const QString& path, uint64_t fileOffset, uint64_t length);

    const int socket_;
    const QString path_;
    // Touched by the send in progress only.
    int file_ = -1;
    uint64_t at_;    // file offset of the next byte
    uint64_t left_;  // bytes of the stretch still to send
};

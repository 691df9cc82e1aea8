// One stretch of a file sent into a connection's socket with sendfile(2): the bytes go from the
// page cache into the socket without passing through this process's memory.
//
// send() runs one call at a time: on a worker thread when a page may have to come from the disk
// (it is read inside the call), on the connection thread only when isCached() has just found every
// page of the stretch in memory, so that the call cannot wait for the disk. It writes into the connection's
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
    // Between sends, on the connection thread: whether the next `length` bytes are all in the
    // page cache (false until a send has opened the file, or when the system does not tell: it
    // shows the cache only for files this process owns or could write to).
    bool isCached(uint64_t length);
    // The duplicate of the socket (to wait on until it can be written again).
    int socket() const { return socket_; }
    // Any thread: ends the connection both ways, so that a send in progress returns at once.
    void shutdown();

private:
    ORNXHTTPFileSend(int socket, const QString& path, uint64_t fileOffset, uint64_t length);

    const int socket_;
    const QString path_;
    // Touched by the send in progress, or between sends by the connection thread.
    int file_ = -1;
    void* map_ = nullptr;  // the whole file, mapped for isCached() (never read through)
    uint64_t mapLength_ = 0;
    uint64_t cachedThrough_ = 0;     // the pages before this file offset were found in memory
    bool residencyUnknown_ = false;  // the system does not show which pages are in memory
    uint64_t at_;                    // file offset of the next byte
    uint64_t left_;                  // bytes of the stretch still to send
};

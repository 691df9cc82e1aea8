// Moves a known number of body bytes from the server's socket to the television's socket
// through a pipe with splice(2), so the bytes never pass through this process's memory.
//
// The pipe is all it holds: at most its capacity (kPipeBytes when the system grants it) waits
// for a slow television, and the server's socket is not read while the television is not
// taking bytes, so TCP flow control holds the server back. Bytes move only inside pump(),
// which the notifiers' wake-up function calls; it returns what moved and whether the body
// ended, and calls nothing itself, so its caller may end the splice after any step.
//
// Lives on the thread that created it; the source descriptor is its own (closed at
// destruction), the sink descriptor is borrowed and must outlive it.
#pragma once
#include <QPointer>
#include <QSocketNotifier>
#include <cstdint>
#include <functional>
#include <memory>

class ORNXProxySplice {
public:
    // The pipe's wished size: a few socket buffers' worth, the most an unprivileged process
    // may ask for by default (/proc/sys/fs/pipe-max-size).
    static constexpr int kPipeBytes = 1'048'576;
    // Rounds of (socket to pipe, pipe to socket) in one pump: bytes of other connections and
    // timers of the thread get their turn after about this many pipes full.
    static constexpr int kRoundsPerPump = 16;

    enum class Outcome {
        Going,         // bytes are still to come; a notifier wakes the next pump
        Done,          // `length` bytes reached the sink
        SourceEnded,   // the server closed before `length` bytes (all it sent reached the sink)
        SourceFailed,  // reading the server's socket failed
        SinkFailed,    // writing the television's socket failed
    };
    struct Result {
        uint64_t in = 0;   // bytes taken from the source in this pump
        uint64_t out = 0;  // bytes handed to the sink in this pump
        Outcome outcome = Outcome::Going;
        int error = 0;  // errno of a failure
    };

    // Takes `source` (a connected, non-blocking socket), closed on failure as well; nothing
    // when no pipe could be made.
    static std::unique_ptr<ORNXProxySplice> create(int source, uint64_t length);
    ~ORNXProxySplice();
    ORNXProxySplice(const ORNXProxySplice&) = delete;
    ORNXProxySplice& operator=(const ORNXProxySplice&) = delete;

    // Starts watching both sockets; `wake` (which should call pump()) runs on this thread
    // whenever one of them is ready. `context` parents the notifiers.
    void start(int sink, QObject* context, std::function<void()> wake);
    bool started() const { return sink_ >= 0; }
    Result pump();

    // Bytes taken from the source and not yet handed to the sink.
    uint64_t held() const { return held_; }
    // Waiting for the television to take what the pipe holds (not for the server).
    bool waitsForSink() const { return held_ > 0; }

private:
    ORNXProxySplice(int source, int pipeRead, int pipeWrite, uint64_t length, uint64_t capacity);
    void watch();

    int source_ = -1;
    int sink_ = -1;
    int pipeRead_ = -1;
    int pipeWrite_ = -1;
    uint64_t left_ = 0;  // bytes still to take from the source
    uint64_t held_ = 0;
    uint64_t capacity_ = 0;
    bool sourceEnded_ = false;
    bool finished_ = false;
    // Children of the context, which may go first.
    QPointer<QSocketNotifier> sourceNotifier_;
    QPointer<QSocketNotifier> sinkNotifier_;
};

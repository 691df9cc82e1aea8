// One HTTP/1.x connection of the embedded server: reads requests from its socket, asks its
// subclass for a response object, and writes the status line, the headers and the body in
// pieces as the response produces them, with byte ranges and chunked transfer.
//
// Every connection of a server lives on the server's ONE connection thread (the config's
// queue): socket events, request parsing, the router and every response read run there,
// one at a time. Nothing on that thread waits: a response without data returns nothing and
// later calls responseHasAvailableData() from any thread, which hops back onto the queue.
//
// Limits: a header line must arrive within the line time-out and hold at most
// kMaxHeaderLineLength bytes; at most kMaxHeaderLines lines and kMaxRequestHeadBytes in all
// (any excess is answered 431 and the connection closed); the whole header within
// kHeaderTimeoutNs; at most kMaxRanges byte ranges; a head that ORNXHTTPRequestCheck refuses
// (a body announced, another method or version) is answered as it says and the connection
// closed; at most kWriteWindow bytes are queued on the socket at a time (so a slow television
// throttles its own response and nobody else's).
//
// A plain file body (the whole file or one range of it) goes from the file into the socket
// with sendfile(2) once everything queued before it (the header) has been written: on the
// connection thread while the pages to send are in memory (the call cannot wait for the disk
// then), on a worker of the file pool otherwise (and always for a file whose pages in memory
// the system does not show this process), kWriteWindow bytes per call at most; while the
// socket takes no more the connection waits until it can write again, which paces a slow reader
// as the write window does. Several ranges, and bodies of other responses, go through the
// socket object.
//
// Held by std::shared_ptr (the server's list); callbacks hold weak references.
#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "ORNXCommon/ORNXLogText.h"
#include "server/http/ORNXConnectionShare.h"
#include "server/http/ORNXHTTPByteRanges.h"
#include "server/http/ORNXHTTPConfig.h"
#include "server/http/ORNXHTTPFileSend.h"
#include "server/http/ORNXHTTPHeadReader.h"
#include "server/http/ORNXHTTPHeaderFields.h"
#include "server/http/ORNXHTTPRequest.h"

class ORNXHTTPResponse;
class QSocketNotifier;
class QTcpSocket;

class ORNXHTTPConnectionBase : public std::enable_shared_from_this<ORNXHTTPConnectionBase>,
                               public ORNXSharedConnection {
public:
    // Body blocks are read, and bytes queued on a socket, at most this many at a time: large
    // enough for full-speed file transfers, small enough that a stalled television holds
    // half a megabyte, not its whole response.
    static constexpr uint64_t kWriteWindow = 524'288;
    // The limits of a request head (see ORNXHTTPHeadReader), which the media proxy shares.
    static constexpr qsizetype kMaxHeaderLineLength = ORNXHTTPHeadReader::kMaxHeaderLineLength;
    static constexpr int kMaxHeaderLines = ORNXHTTPHeadReader::kMaxHeaderLines;
    static constexpr qsizetype kMaxRequestHeadBytes = ORNXHTTPHeadReader::kMaxRequestHeadBytes;
    // The whole header of one request must arrive within this time, counted from the
    // connection's start or from the end of the previous answer. Each line has its own
    // time-out too, but a peer sending one line just inside it could otherwise hold a
    // connection for kMaxHeaderLines of them (about 50 minutes), and a few such peers fill the
    // connection cap. A television sends its whole header at once.
    static constexpr int64_t kHeaderTimeoutNs = 60'000'000'000;
    // More byte ranges than this in one request and the whole body is sent instead: every
    // range restarts a block read of up to kWriteWindow bytes, so a thousand tiny ranges
    // would cost hundreds of megabytes of disk reads. Players ask for one or a few.
    static constexpr size_t kMaxRanges = 16;
    // What a peer sent is logged cut, with the number of bytes left out: a head to about
    // kMaxLoggedHeadBytes, its path or any other text of its own (a method, a name) to about
    // kMaxLoggedPeerTextBytes. A television's head holds a few hundred bytes, its paths less.
    static constexpr int kMaxLoggedHeadBytes = 1024;
    static constexpr int kMaxLoggedPeerTextBytes = 512;
    // A connection whose peer has taken none of the bytes meant for it for this long is closed
    // (bytes the kernel still holds count as not taken, see ORNXDeliveryClock): it has stopped
    // reading. A playing television takes bytes every few seconds (it reads as fast as
    // it plays once its buffer is full), and one that paused and comes back after more than a
    // minute asks again with a range; a reader that never reads must not keep its room.
    static constexpr int64_t kWriteStallTimeoutNs = 60'000'000'000;
    // At the connection cap, a connection whose peer has taken no byte for this long makes
    // room like one that waits for a request (the rule shared with the media proxy).
    static constexpr int64_t kStalledForRoomNs = ORNXConnectionShare::kStalledForRoomNs;
    // Unread bytes Qt keeps for a peer; beyond this it stops reading the socket (a client
    // cannot make us buffer its pipelined requests without bound).
    static constexpr qint64 kSocketReadBufferSize = 65'536;
    // A file body sent with sendfile(2) gives its thread (the connection thread, or a worker of
    // the file pool) to others after at most this many bytes, so a fast reader holds no one up.
    static constexpr uint64_t kFileSendTurn = 8 * kWriteWindow;

    // Created on the connection thread with a connected socket, which it takes over.
    ORNXHTTPConnectionBase(QTcpSocket* socket, std::shared_ptr<ORNXHTTPConfig> config);
    virtual ~ORNXHTTPConnectionBase();
    ORNXHTTPConnectionBase(const ORNXHTTPConnectionBase&) = delete;
    ORNXHTTPConnectionBase& operator=(const ORNXHTTPConnectionBase&) = delete;

    // Connection thread: starts reading the first request.
    void start();
    // Any thread: disconnects (on the connection thread).
    void stop();
    // Any thread, called by a live `response`: it has data now (or, with `delayNs`, a little
    // later). Nothing happens when `response` is not the connection's current response
    // (compared by identity, not address).
    void responseHasAvailableData(const ORNXHTTPResponse* response, int64_t delayNs = 0);
    // Any thread: the response cannot go on; the connection closes after what is queued.
    void responseDidAbort(const ORNXHTTPResponse* response);
    // Connection thread: closes the connection when a header line, the whole header or a
    // timed write is overdue at `nowNs` (the server's housekeeping calls it with Clock time).
    void checkTimeouts(int64_t nowNs);

    // Connection thread: since when (Clock time) the connection has waited for a request
    // whose header is not complete yet (its start, or the end of its previous answer); 0
    // while it answers one or after it ended.
    int64_t waitingForRequestSinceNs() const override;
    // Connection thread: since when (Clock time) no byte meant for the peer has reached it
    // (queued on the socket, or held by the kernel unacknowledged); 0 while nothing waits for
    // the peer or after it ended.
    int64_t writeStalledSinceNs() const override;
    // Connection thread: closes the connection now, with `reason` in the log (the server
    // makes room for a new connection).
    void closeNow(const QString& reason) override;
    // Connection thread: whether the next request waits whole in the socket, unread.
    bool requestHasArrived() const override;
    // Connection thread, before start(): whether this connection's lines go to the log (the
    // server's ORNXConnectionLogFold decided at accept); each request decides anew.
    void setLinesTold(bool told) { linesTold_ = told; }
    bool linesTold() const { return linesTold_; }

    // The reason phrase of a status line ("Status" for a code without one of its own).
    static const char* reasonPhrase(int status);
    // The peer, as plain IPv4 when it came over IPv4 (fixed for the connection's life).
    static QHostAddress plainPeerAddress(const QHostAddress& address);
    QHostAddress peerAddress() const override { return peerAddress_; }
    quint16 peerPort() const { return peerPort_; }
    bool isLoopbackPeer() const { return peerAddress_.isLoopback(); }
    const ORNXHTTPConfig& config() const { return *config_; }
    // How the connection names itself in log lines.
    virtual QString description() const;
    // Text a peer sent (a path, a method), cut for a log line.
    static QString peerText(const QString& text);
    // The lines of a head received or sent, cut for a log entry: each without its line end, the
    // empty line that ends the head left out.
    static QStringList headLines(const QByteArray& head);

protected:
    // The response for a request that passed the connection's checks, or nullptr (404, or
    // the status given to refuseRequest()). The base serves registered files of the
    // document root.
    virtual std::shared_ptr<ORNXHTTPResponse> httpResponseForMethod(const QString& method,
                                                                    const QString& uri);
    // Fills the header fields of a success answer; the base adds "Date" and then the
    // response's own fields, which override all others.
    virtual void preprocessResponse(ORNXHTTPHeaderFields& fields, ORNXHTTPResponse& response);
    // Header fields of an error answer; the base adds "Date".
    virtual void preprocessErrorResponse(ORNXHTTPHeaderFields& fields);
    virtual QString dateAsString(const QDateTime& date) const;
    // The socket has gone: the response is told and the server forgets the connection.
    virtual void die();

    // From httpResponseForMethod(): answer `status` (403, ...) instead of 404 when it returns
    // nullptr for this request.
    void refuseRequest(int status) { refusalStatus_ = status; }
    // The document-root path a URI names, or empty when it has none or leaves the root.
    QString filePathForURI(const QString& uri) const;
    // A response for the registered file at `path` (symlinks resolved and checked), or nullptr.
    std::shared_ptr<ORNXHTTPResponse> fileResponseForPath(const QString& path);
    const ORNXHTTPRequest& request() const { return head_.request(); }
    ORNXHTTPResponse* currentResponse() const { return httpResponse_.get(); }
    // Whether the connection stays open after the answer being sent: the request asked for it
    // and the body's end is known without closing (a length, chunks, or no body).
    bool willKeepConnectionOpen() const;
    bool isDead() const { return dead_; }
    // A line about this connection or its current request, left out while its host floods (or
    // while all hosts' told lines are over their pace, see ORNXConnectionLogFold); its bytes
    // count against that pace.
    void logLine(const ORNXLogText& message) const;
    // A head received or sent, cut to kMaxLoggedHeadBytes, as an entry whose later lines are
    // the head's.
    void logHead(const QByteArray& head) const;

private:
    enum class Phase { NotStarted, ReadingHeader, Responding, Closing, Dead };
    enum class BodyKind { Plain, Chunked, OneRange, MultiRange };
    struct TimedWrite {
        uint64_t start;
        uint64_t end;
        int64_t deadlineNs;  // 0 until it is the write in progress
    };

    bool isCurrentResponse(uint64_t identity) const;
    void onReadyRead();
    void onBytesWritten(qint64 bytes);
    void parseAvailable();
    // A header line too long, too many of them, or too many bytes in all: 431, then the
    // connection closes.
    void refuseOversizedHeader(const QString& what);
    void handleRequest();
    void sendErrorResponse(int status, bool close);
    void sendResponseHeadersAndBody();
    void continueBody();
    bool continueBodyOnce(uint64_t budget);
    void writeBytes(const QByteArray& bytes, bool timed, bool final = false, bool closeAfter = false);
    // The sendfile path of a plain file body.
    bool takesFileSend(ORNXHTTPResponse& response) const;
    void continueFileSend();
    void fileSendEnded(uint64_t identity, const ORNXHTTPFileSend::Result& result);
    void onFileSocketWritable();
    void endFileSend();
    void armTimedWrites();
    void updateDelivery();
    // Bytes of the answer wait for the peer outside the kernel: queued in the socket object, or
    // a file body that waits for room in the socket.
    bool bytesWaitForPeer() const { return queuedTotal_ > writtenTotal_ || fileSendWaits_; }
    void finishResponse();
    void closeAfterWriting();
    void armLineDeadline();
    void startWaitingForRequest();
    // A request head ended (or cannot be read): the fold decides whether its lines are told.
    void requestStarted();
    // The answer's status, counted for the host's summary when its lines are left out.
    void countAnswer(int status);
    bool shouldKeepAlive() const;
    QByteArray statusLine(int status) const;

    std::shared_ptr<ORNXHTTPConfig> config_;
    QTcpSocket* socket_ = nullptr;
    QHostAddress peerAddress_;
    quint16 peerPort_ = 0;
    Phase phase_ = Phase::NotStarted;
    bool dead_ = false;
    bool linesTold_ = true;

    // Request side.
    QByteArray inbuf_;
    ORNXHTTPHeadReader head_;  // the current request's head
    int64_t lineDeadlineNs_ = 0;
    int64_t headerDeadlineNs_ = 0;  // 0 outside ReadingHeader
    int64_t requestWaitSinceNs_ = 0;
    int refusalStatus_ = 0;

    // Response side.
    std::shared_ptr<ORNXHTTPResponse> httpResponse_;
    bool sentResponseHeaders_ = false;
    BodyKind bodyKind_ = BodyKind::Plain;
    std::vector<ORNXHTTPByteRange> ranges_;
    std::vector<QByteArray> rangesHeaders_;
    QString rangesBoundry_;
    size_t rangeIndex_ = 0;
    // Body bytes of the current range handed to the socket. A range ends by this count, not
    // by the response's offset: a live response keeps its offset at 0 whatever it sends.
    uint64_t rangeSent_ = 0;
    // Body bytes of a plain answer handed to the socket.
    uint64_t plainSent_ = 0;
    // The plain body has no length on the wire (an endless one): it ends with the connection.
    bool closeDelimited_ = false;
    bool finalQueued_ = false;
    bool closeAfterFinal_ = false;
    uint64_t finalEnd_ = 0;
    // The current body goes with sendfile: the file send (created once the header is out), a
    // send running on a worker, the socket full (its notifier wakes the next send).
    bool sendsFile_ = false;
    std::shared_ptr<ORNXHTTPFileSend> fileSend_;
    bool fileSendRunning_ = false;
    bool fileSendWaits_ = false;
    QPointer<QSocketNotifier> fileSendNotifier_;

    // Bytes handed to the socket and bytes it has written, since the connection began.
    uint64_t queuedTotal_ = 0;
    uint64_t writtenTotal_ = 0;
    ORNXDeliveryClock delivery_;  // since when the peer has taken no byte
    std::deque<TimedWrite> timedWrites_;
};

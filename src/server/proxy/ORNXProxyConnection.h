// One television request through the media proxy: reads the request header, maps the path
// to the remote URL (ORNXProxyService's URL forms), sends the upstream request
// (ORNXProxyUpstream, redirects followed hop by hop), rewrites the answer's header for the
// television (content type and DLNA fields for that device) and relays the body through a
// queue of chunks, at most kWriteWindow bytes of them handed to the socket at a time. A long
// body of a known length over plain HTTP is spliced from the server's socket into the
// television's once its first bytes are written (ORNXProxyUpstream::spliceTo): the pipe
// between them, not the queue, then holds what a slow television has not taken.
//
// Bounds: the request header must arrive within kHeaderTimeoutNs; it is read as the embedded
// server reads one (ORNXHTTPHeadReader: lines ending in CRLF or a bare LF, at most
// kMaxRequestHeadBytes in all): a larger one is answered 431, a malformed one 400, one that
// ORNXHTTPRequestCheck refuses (a body announced, another method or version) as the server
// answers it, and the connection closes; no field that frames a body goes upstream. A
// television that takes no byte of its answer for kWriteStallTimeoutNs is dropped (bytes the
// kernel still holds count as not taken); at most kMaxQueuedBytes of body wait for a slow
// television (above it the upstream is paused, and resumed below kResumeMark); an upstream
// without progress for kUpstreamTimeoutNs is restarted at most kRetries times, from the first
// byte the television has not been given when the server's answer has a length.
//
// Lives on the service's queue: every operation and callback runs there.
#pragma once
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <deque>
#include <memory>

#include "ORNXCommon/ORNXLogText.h"
#include "server/http/ORNXConnectionLogFold.h"
#include "server/http/ORNXConnectionShare.h"
#include "server/http/ORNXHTTPConnectionBase.h"
#include "server/http/ORNXHTTPHeadReader.h"
#include "server/http/ORNXHTTPHeaderFields.h"
#include "server/http/ORNXHTTPRequest.h"
#include "server/proxy/ORNXProxyDataChunk.h"
#include "server/proxy/ORNXProxyUpstream.h"

class ORNXProxyContext;
class ORNXProxyService;
class QTcpSocket;
class QTimer;

class ORNXProxyConnection : public std::enable_shared_from_this<ORNXProxyConnection>,
                            public ORNXSharedConnection {
public:
    static constexpr int64_t kHeaderTimeoutNs = 1'000'000'000;
    static constexpr int64_t kUpstreamTimeoutNs = 10'000'000'000;
    // A request head may hold what the embedded server takes, no more.
    static constexpr qsizetype kMaxRequestHeadBytes = ORNXHTTPConnectionBase::kMaxRequestHeadBytes;
    // A slow television holds at most this much of the body here; the socket's flow control
    // holds the server back beyond it.
    static constexpr uint64_t kMaxQueuedBytes = 8 * 1024 * 1024;
    static constexpr uint64_t kResumeMark = 1'048'576;
    static constexpr int kRetries = 3;
    // The embedded server's rule: a television that has taken no byte for a minute has
    // stopped reading (a paused one asks again with a range when it comes back).
    static constexpr int64_t kWriteStallTimeoutNs = 60'000'000'000;
    // Bytes handed to the television's socket at a time.
    static constexpr uint64_t kWriteWindow = 524'288;
    static constexpr int kMaxRedirects = 5;
    static constexpr int kFirstTickMs = 5000;
    static constexpr int kTickMs = 2000;
    static inline const QByteArray kUserAgent =
        "AppleCoreMedia/1.0.0.9A334 (iPad; U; CPU OS 5_0 like Mac OS X; en_us)";
    // An ID3v2.3 tag header declaring one byte of tag data, then that zero byte: sent before
    // the audio of a Shoutcast stream.
    static inline const QByteArray kDummyID3v2Header = QByteArray::fromHex("4944330300000000000100");

    // What a request path maps to: a remote URL (status 0), or the status to answer.
    struct Mapping {
        int status = 404;
        QUrl url;
        std::shared_ptr<ORNXProxyContext> context;
    };
    // The decoder of the proxy's URL forms (see ORNXProxyService).
    static Mapping URLFromProxyPath(const QString& requestTarget, const ORNXProxyService* service);
    // The remote URL of a path-encoded target's components after the signature.
    static QUrl remoteURLFromComponents(const QStringList& components, const QString& query);

    ORNXProxyConnection(QTcpSocket* socket, std::weak_ptr<ORNXProxyService> service);
    ~ORNXProxyConnection();
    ORNXProxyConnection(const ORNXProxyConnection&) = delete;
    ORNXProxyConnection& operator=(const ORNXProxyConnection&) = delete;

    void open();
    // Tears the connection down; called by the service only.
    void close();

    QString proxyURL() const { return proxyURL_; }
    void setProxyURL(const QString& url) { proxyURL_ = url; }
    QUrl reqURL() const { return reqURL_; }
    QString requestingHost() const { return requestingHost_; }
    QString description() const;
    bool isClosed() const { return closed_; }

    // The service's share rule (see ORNXConnectionShare).
    QHostAddress peerAddress() const override { return peer_; }
    int64_t waitingForRequestSinceNs() const override;
    int64_t writeStalledSinceNs() const override;
    void closeNow(const QString& reason) override;
    bool requestHasArrived() const override;

    // Before open(): the service's fold and whether this connection's lines go to the log
    // (decided at accept); the request decides anew. Without a fold every line is told.
    void setLogFold(std::shared_ptr<ORNXConnectionLogFold> fold, bool told);
    bool linesTold() const { return linesTold_; }

    // One tick of the statistics and stall timer.
    void measureConnectionSpeed();

private:
    // A line about this connection, left out while its host floods the proxy (or while all
    // hosts' told lines are over their pace, see ORNXConnectionLogFold); its bytes count against
    // that pace.
    void logLine(const ORNXLogText& message) const;
    // The request head ended (or cannot be read): the fold decides whether its lines are told.
    void requestStarted();
    void countAnswer(int status);
    void onReadyRead();
    // Answers the television's request with `code` alone (it is not read on), then closes.
    void refuseRequest(int code);
    void onBytesWritten(qint64 bytes);
    void onDisconnected();
    void openConnectionForHTTPMessage();
    void openUpstream(const QUrl& url);
    void onUpstreamHead(const ORNXProxyUpstream::Head& head);
    void onUpstreamData(const QByteArray& bytes);
    void onUpstreamSpliced(uint64_t in, uint64_t out);
    void onUpstreamFinished();
    void onUpstreamFailed(const QString& error, bool timedOut);
    QByteArray rewrittenHeader(const ORNXProxyUpstream::Head& head);
    void parseRange(const QString& value);
    QString rangeForCurrentRequest() const;
    static bool isShoutcastURL(const QUrl& url);
    void sendResponseWithCode(int code);
    void enqueueDataChunk(ORNXProxyDataChunk chunk, bool startSending = true);
    void sendDataToRequester();
    void setShouldCloseWithReason(const QString& reason);
    void closeWithReason(const QString& reason);
    void restartConnection();
    // Whether bytes for the television wait outside the kernel (queued here, or spliced
    // bytes in the pipe), and the delivery clock brought up to date.
    bool bytesWaitForTelevision() const;
    void updateDelivery();

    std::weak_ptr<ORNXProxyService> service_;
    std::shared_ptr<ORNXConnectionLogFold> logFold_;
    bool linesTold_ = true;
    QPointer<QTcpSocket> socket_;
    QHostAddress peer_;
    QString requestingHost_;
    int64_t openedNs_ = 0;
    QString proxyURL_;
    QUrl reqURL_;
    QTimer* headerTimer_ = nullptr;
    QTimer* statsTimer_ = nullptr;

    QByteArray inbuf_;     // bytes of the head not taken yet
    QByteArray received_;  // the head as received so far, for the log
    ORNXHTTPHeadReader head_;
    bool requestTaken_ = false;
    bool toldHeaderIncomplete_ = false;
    QString httpMethod_;
    bool useIcyProtocol_ = false;
    std::shared_ptr<ORNXProxyContext> context_;

    std::shared_ptr<ORNXProxyUpstream> upstream_;
    ORNXProxyUpstream::Request upstreamRequest_;  // as first sent
    QUrl effectiveURL_;                           // after redirects
    int redirects_ = 0;
    int retryCounter_ = kRetries;
    bool resumable_ = false;   // the answer had a length: a restart asks for a range
    bool restarting_ = false;  // the next head belongs to a restart

    std::deque<ORNXProxyDataChunk> dataChunks_;
    std::deque<ORNXProxyDataChunk> inFlightChunks_;  // handed to the socket, not yet written
    uint64_t inFlightBytes_ = 0;
    uint64_t frontWritten_ = 0;  // bytes of the first in-flight chunk already written
    uint64_t noTransferCounter_ = 0;
    uint64_t bytesReceived_ = 0;
    uint64_t totalBytesSent_ = 0;
    uint64_t handedToKernel_ = 0;  // every byte written into the television's socket
    ORNXDeliveryClock delivery_;
    uint64_t bytesCurrentlyEnqueued_ = 0;
    uint64_t sentBytesCounter_ = 0;
    uint64_t receivedBytesCounter_ = 0;
    uint64_t filePosition_ = 0;
    uint64_t rangeTo_ = 0;
    QByteArray response_;  // the rewritten header, held until the first body bytes
    ORNXProxyUpstream::Head upstreamHead_;
    bool headReceived_ = false;
    bool responseSent_ = false;
    bool throttling_ = false;
    bool localConnectionStalledWarningShown_ = false;
    bool internetConnectionStalledWarningShown_ = false;
    bool shouldCloseConnection_ = false;
    bool didFinishLoading_ = false;
    bool closed_ = false;
    bool abortOnClose_ = false;  // the television stopped reading: nothing more is flushed to it
    QString closureReason_;
};

// The media proxy's client for one upstream request, on a raw TCP or TLS socket.
//
// Qt's HTTP client refuses the status line "ICY 200 OK" of Shoutcast and Icecast servers,
// so the proxy speaks HTTP/1.1 itself: it sends one request (no redirects followed here:
// the connection follows them hop by hop), reads the head of an HTTP or ICY answer, and
// hands on the body as it arrives, decoded from chunked transfer coding, ending by the
// Content-Length, the last chunk or the server's close. Reading stops while paused (TCP
// flow control then holds the server back). A request that makes no progress for
// `timeoutNs` fails as timed out.
//
// A body of a known length over plain TCP may leave Qt's socket once its first bytes were
// handed on: when the owner listens for `spliceReady`, the rest is offered to it and, once
// it names the television's socket (spliceTo), moves there through the kernel
// (ORNXProxySplice), reported by `spliced` instead of `data`. The framing stays the same: the
// body ends after exactly the declared length, and a server that closes before it has failed.
//
// Lives on the thread that created it (the proxy's queue); the callbacks run there. None
// runs after cancel() or destruction. Held by std::shared_ptr: a callback may drop the
// owner's reference.
#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ORNXCommon/ORNXFetchTarget.h"
#include "server/proxy/ORNXChunkedReader.h"
#include "server/proxy/ORNXProxySplice.h"

class QHostInfo;
class QTcpSocket;
class QTimer;

class ORNXProxyUpstream : public std::enable_shared_from_this<ORNXProxyUpstream> {
public:
    // A head larger than this is no answer the proxy relays.
    static constexpr qsizetype kMaxHeadBytes = 65'536;
    // Bytes Qt may read ahead from the server while the proxy does not take them.
    static constexpr qint64 kSocketReadBufferSize = 1'048'576;
    // The body is taken from the socket in pieces of this size.
    static constexpr qint64 kReadPiece = 65'536;
    // A body with less than this left is not worth a pipe and two notifiers.
    static constexpr uint64_t kMinSpliceBytes = 1'048'576;

    struct Request {
        QByteArray method = "GET";
        QUrl url;
        QList<QPair<QByteArray, QByteArray>> headers;  // sent as given (Host included)
        int64_t timeoutNs = 10'000'000'000;
        // Whether this request may go to our own HTTP server on this machine: for a URL the
        // app produced, or a redirect our own server answered; never for another server's.
        ORNXFetchTarget::OwnServer ownServer = ORNXFetchTarget::OwnServer::Refused;
    };
    struct Head {
        QByteArray statusLine;
        QByteArray version;  // "HTTP/1.1", "HTTP/1.0" or "ICY"
        int status = 0;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray raw;  // the head as received, up to and including the empty line
        bool isICY() const { return version == "ICY"; }
        QByteArray headerValue(const QByteArray& name) const;
    };
    struct Callbacks {
        std::function<void(const Head&)> head;
        std::function<void(const QByteArray&)> data;
        std::function<void()> finished;
        std::function<void(const QString& error, bool timedOut)> failed;
        // The rest of the body waits for spliceTo (optional: without it every byte comes
        // through `data`).
        std::function<void()> spliceReady;
        // Body bytes taken from the server (`in`) and handed to the television (`out`) while
        // spliced; what is in between is held().
        std::function<void(uint64_t in, uint64_t out)> spliced;
    };

    ORNXProxyUpstream(const Request& request, Callbacks callbacks, QObject* parent);
    ~ORNXProxyUpstream();
    ORNXProxyUpstream(const ORNXProxyUpstream&) = delete;
    ORNXProxyUpstream& operator=(const ORNXProxyUpstream&) = delete;

    void start();
    void cancel();
    void setPaused(bool paused);
    bool isPaused() const { return paused_; }
    // The rest of the body waits for spliceTo.
    bool awaitsSink() const;
    // Moves the rest of the body into `sink` (the television's socket, which must hold no
    // unwritten bytes of Qt's) as it arrives.
    void spliceTo(int sink);
    // Spliced bytes taken from the server and not yet handed to the television.
    uint64_t held() const;
    // The spliced body waits for the television, not for the server.
    bool waitsForSink() const;
    // Why the request failed: its target is not one the app fetches from (this machine,
    // link-local, multicast: see ORNXFetchTarget), the server's answer is not one the proxy
    // can frame (a malformed head or chunked body, contradicting lengths), or the television's
    // socket failed while the body was spliced into it.
    enum class Failure { None, RefusedTarget, BadAnswer, Sink };
    Failure failure() const { return failure_; }
    // The address dialled is our own HTTP server's (so its answer, a redirect too, is ours).
    bool dialsOwnServer() const { return dialsOwnServer_; }

    // The head of an HTTP or ICY answer (bytes up to and including the empty line).
    static bool parseHead(const QByteArray& raw, Head& head);
    // How the body of an answer to `method` is framed: None, Chunked, Length (`length` set)
    // or UntilClose; nothing for a head whose framing cannot be trusted (Content-Length
    // fields that are not a decimal number or disagree with each other).
    enum class BodyMode { None, Length, Chunked, UntilClose };
    static std::optional<BodyMode> bodyModeOf(const Head& head, const QByteArray& method, uint64_t& length);

private:
    void connectToResolved(const QHostInfo& info);
    void onConnected();
    void onReadyRead();
    void onDisconnected();
    void process();
    bool takeHead();
    void processBody();
    void deliver(const QByteArray& bytes);
    bool maySplice() const;
    void handOverBody();
    void pumpSplice();
    void finish();
    void fail(const QString& error, bool timedOut = false);
    void failBadAnswer();
    void touch();
    void checkTimeout();

    const Request request_;
    Callbacks callbacks_;
    QPointer<QObject> parent_;
    QPointer<QTcpSocket> socket_;
    QTimer* timer_ = nullptr;
    std::unique_ptr<ORNXProxySplice> splice_;
    uint64_t delivered_ = 0;  // body bytes handed on through `data`
    QByteArray buffer_;
    bool headSeen_ = false;
    bool ended_ = false;
    bool paused_ = false;
    bool peerClosed_ = false;
    Failure failure_ = Failure::None;
    bool dialsOwnServer_ = false;
    BodyMode mode_ = BodyMode::UntilClose;
    uint64_t remaining_ = 0;
    ORNXChunkedReader chunked_;
    int64_t lastActivityNs_ = 0;
};

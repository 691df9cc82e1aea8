// The media proxy's listening half: lets a television fetch remote media (an internet radio
// stream, a file on a web server) through this machine. It listens on the first free port of
// 8081..8090, keeps the open connections (one ORNXProxyConnection per accepted socket, at
// most kMaxConnections, kMaxConnectionsPerPeer of them from one peer address) and the table of
// tokens that stand for media items. At a cap it makes room as the embedded HTTP server does
// (ORNXConnectionShare: the host that holds the most gives room to one that holds fewer), takes
// new connections in rounds (ORNXAcceptRounds) and logs refusals at most once a second; the
// lines of a host that floods the proxy are folded into one a second (ORNXConnectionLogFold).
//
// URL forms it serves, both produced by the app itself:
//   /proxy/<token>                                    a media item of createContextForMediaItem
//   /<signature>/<scheme>/<host>[:<port>]/<path>[?q]  mangledUrlForRealUrl's path-encoded form
// The signature is that of a context made for the remote URL (pooled like the others), so the
// proxy fetches only http and https URLs that the app produced, and only while their context
// lives; a path-encoded URL without a live signature for exactly its URL gets 403.
//
// Threads: the listening socket, every connection and their upstream requests live on one
// serial queue ("com.orvantide.proxyconnection"); every public operation may be called from
// any thread.
#pragma once
#include <QHostAddress>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Guarded.h"
#include "platform/Mutex.h"
#include "server/http/ORNXConnectionLogFold.h"
#include "server/http/ORNXConnectionShare.h"
#include "server/http/ORNXLogThrottle.h"

class ORNXMediaItem;
class ORNXProxyConnection;
class ORNXProxyContext;
class QTcpServer;
class QTcpSocket;
namespace orv {
class SerialQueue;
struct Notification;
}  // namespace orv

class ORNXProxyService : public std::enable_shared_from_this<ORNXProxyService> {
public:
    static constexpr quint16 kFirstPort = 8081;
    static constexpr quint16 kLastPort = 8090;
    // The newest contexts kept alive by the service.
    static constexpr size_t kMaxPooledContexts = 20;
    // A home network's televisions open a few connections each; more are refused, so a flood
    // cannot make the process hold sockets and buffers without bound.
    static constexpr size_t kMaxConnections = 32;
    // One peer address holds at most this many: a television opens a few at a time, so one
    // host that floods the proxy leaves three quarters of it to the others.
    static constexpr size_t kMaxConnectionsPerPeer = kMaxConnections / 4;

    static std::shared_ptr<ORNXProxyService> create();
    ~ORNXProxyService();
    ORNXProxyService(const ORNXProxyService&) = delete;
    ORNXProxyService& operator=(const ORNXProxyService&) = delete;

    // Settings for tests and development hosts; they take effect at the next start().
    void setListenAddress(const QHostAddress& address);  // default: every interface
    void setPortRange(quint16 first, quint16 last);      // 0..0: any free port

    bool start();
    void stop();
    bool running() const;
    // "http://<ip>:<port>", or empty while no address is known.
    QString URLString() const;
    QUrl URL() const;
    quint16 portNumber() const;
    void setIP(const QString& ip);
    void setPortNumber(quint16 port);

    // A context for the item, kept in the pool of the newest kMaxPooledContexts.
    std::shared_ptr<ORNXProxyContext> createContextForMediaItem(const std::shared_ptr<ORNXMediaItem>& item);
    std::shared_ptr<ORNXProxyContext> contextForToken(const QString& token) const;
    // The live context whose signature this is, or nullptr.
    std::shared_ptr<ORNXProxyContext> contextForSignature(const QString& signature) const;

    // The path-encoded proxy URL of an http(s) URL, signed by a new context for it; the URL
    // unchanged while the proxy is not running; nothing for an empty URL or another scheme.
    std::optional<QString> mangledUrlForRealUrl(const QString& realURL);

    void closeProxyConnection(const std::shared_ptr<ORNXProxyConnection>& connection);
    void closeAllConnections();
    void closeAllConnectionsFromHost(const QString& host);
    size_t connectionCount() const;
    // On the queue: lines were left out (refusals, or a flooding host's connections); they are
    // told, counted, within a second.
    void tellLeftOutLinesSoon();
    orv::SerialQueue& queue() const { return *queue_; }

private:
    ORNXProxyService();
    void acceptConnection(QTcpSocket* socket);
    // Whether a connection from `address` may open, after closing one to make room at a cap.
    bool makeRoomFor(const QHostAddress& address, bool told);
    void openProxyConnection(const std::shared_ptr<ORNXProxyConnection>& connection);
    void closeOnQueue(const std::shared_ptr<ORNXProxyConnection>& connection);
    void removeToken(const QString& token, const ORNXProxyContext* context);

    struct Address {
        QString ip;
        quint16 port = kFirstPort;
        QString urlString;  // cached; dropped when ip or port change
    };
    std::unique_ptr<orv::SerialQueue> queue_;
    QTcpServer* listeningSocket_ = nullptr;                               // lives on queue_
    std::vector<std::shared_ptr<ORNXProxyConnection>> connections_;       // queue_ only
    ORNXConnectionShare share_{kMaxConnections, kMaxConnectionsPerPeer};  // queue_ only, counts connections_
    ORNXLogThrottle refusals_;                                            // queue_ only
    bool leftOutFlushPosted_ = false;                                     // queue_ only
    const std::shared_ptr<ORNXConnectionLogFold> logFold_ =
        std::make_shared<ORNXConnectionLogFold>();  // queue_ only (and the connections on it)
    QHostAddress listenAddress_ = QHostAddress::Any;
    quint16 firstPort_ = kFirstPort;
    quint16 lastPort_ = kLastPort;
    std::atomic<bool> running_{false};
    mutable orv::Guarded<Address> address_;  // URLString() fills its cache

    mutable orv::Mutex contextsMutex_;
    std::map<QString, const ORNXProxyContext*> mappingDict_ ORNX_GUARDED_BY(contextsMutex_);
    std::map<QString, const ORNXProxyContext*> signatureDict_ ORNX_GUARDED_BY(contextsMutex_);
    std::map<const ORNXProxyContext*, std::weak_ptr<ORNXProxyContext>> live_ ORNX_GUARDED_BY(contextsMutex_);
    std::deque<std::shared_ptr<ORNXProxyContext>> proxyMappingPool_ ORNX_GUARDED_BY(contextsMutex_);
};

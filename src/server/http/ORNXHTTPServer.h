// The embedded HTTP server from which televisions, streaming players and receiver apps
// fetch the live screen stream, the framed CMAF stream, files and bundle resources.
//
// It listens on the first free port of 8080..8090 (on every interface unless told
// otherwise), runs every connection on ONE connection thread of its own (no connection's
// work ever waits there), reads file blocks on a small worker pool, caps the number of
// connections (and each peer address's share of them), and closes connections whose request
// lines or header writes stall. At a cap, room is made as ORNXConnectionShare says: a host
// that holds fewer connections than the biggest holder takes its room from that holder, a host
// that holds as many makes room among its own idle connections or is refused. New connections
// are taken in rounds (ORNXAcceptRounds), so a flood of them never keeps the connections
// already in from being read and answered; refusals are logged at most once a second, and the
// lines of a host that floods the server are folded into one a second (ORNXConnectionLogFold).
//
// serverURL ("http://<local address>:<port>") follows the local address; it is replaced as
// a whole and may be read from any thread. The listening socket and the housekeeping timer
// live on the connection thread; the list of connections is changed there (and by the
// connections' end) and read from any thread. URLForLocalPath() turns a file below the document
// root or the bundle into a server URL and registers the file: only registered files are
// served (see ORNXServedFiles), until their playback ends or the server stops.
#pragma once
#include <QHostAddress>
#include <QString>
#include <QUrl>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Guarded.h"
#include "server/http/ORNXConnectionLogFold.h"
#include "server/http/ORNXConnectionShare.h"
#include "server/http/ORNXHTTPConfig.h"
#include "server/http/ORNXLogThrottle.h"

class ORNXCMAFReaderPositions;
class ORNXHTTPConnection;
class ORNXServedFiles;
class QTcpServer;
class QTcpSocket;
class QThreadPool;
class QTimer;
namespace orv {
class SerialQueue;
}  // namespace orv
namespace orv {
struct Notification;
}  // namespace orv

class ORNXHTTPServer : public std::enable_shared_from_this<ORNXHTTPServer> {
public:
    // The ports tried in order; televisions are handed URLs with whichever was free.
    static constexpr quint16 kFirstPort = 8080;
    static constexpr quint16 kLastPort = 8090;
    // Room for every device of a home network with a few connections each; a flood of
    // connections cannot exhaust descriptors or memory beyond this.
    static constexpr size_t kMaxConnections = 100;
    // One peer address holds at most this many of them: a television opens a few at a time,
    // so one peer that floods the server (or stops reading) leaves room for three quarters of
    // the cap to everyone else.
    static constexpr size_t kMaxConnectionsPerPeer = kMaxConnections / 4;
    // Worker threads for file reads: a few televisions fetch files at once at most, and a
    // disk gains nothing from more parallel reads.
    static constexpr int kFileReaderThreads = 4;
    // How often stalled connections and idle stream contexts are looked for.
    static constexpr int64_t kHousekeepingIntervalNs = 1'000'000'000;

    static std::shared_ptr<ORNXHTTPServer> create();
    ~ORNXHTTPServer();
    ORNXHTTPServer(const ORNXHTTPServer&) = delete;
    ORNXHTTPServer& operator=(const ORNXHTTPServer&) = delete;

    // Settings for development hosts and tests; they take effect at the next start().
    void setListenAddress(const QHostAddress& address);  // default: every interface
    void setPortRange(quint16 first, quint16 last);      // 0..0: any free port
    void setLineTimeoutNs(int64_t timeoutNs);
    void setMaxConnections(size_t maxConnections);
    void setMaxConnectionsPerPeer(size_t maxConnections);

    // Configures and starts listening; false (with `error`) when no port could be bound.
    bool start(QString* error = nullptr);
    bool stop();
    bool isRunning() const;

    QUrl serverURL() const;
    // The bound port (after a failed start: one past the last port tried).
    quint16 port() const { return port_.load(); }
    QString documentRoot() const;
    // Serves files below `path` from now on, on connections already open too. The file-system
    // root, or an empty path, mean the user's Documents folder, as at start(); start() takes
    // the SDK's document root again. Only registered files are served, whatever the root.
    void setDocumentRoot(const QString& path);
    // The server URL of `path` (a file below the document root, or "_bundle/..." for the
    // bundle) and registers the file for serving; an invalid URL for any other path.
    QUrl URLForLocalPath(const QString& path);
    void unregisterLocalPath(const QString& path);
    std::shared_ptr<ORNXServedFiles> servedFiles() const { return servedFiles_; }

    size_t connectionCount() const;
    std::vector<std::shared_ptr<ORNXHTTPConnection>> connections() const;
    // Runs the housekeeping check now on the connection thread (tests advancing a fake clock).
    void checkTimeouts();

private:
    ORNXHTTPServer();
    void didReceiveNotification(const orv::Notification& notification);
    void connectionDidDie(const orv::Notification& notification);
    void updateServerURLWithIPAddress(const QString& address);
    QString currentAddress() const;
    void acceptConnection(QTcpSocket* socket);
    bool makeRoomFor(const QHostAddress& peer, bool told);
    void housekeepingOnQueue();
    bool listensOnOneAddress() const;
    QString usableDocumentRoot(const QString& requested) const;

    std::shared_ptr<ORNXServedFiles> servedFiles_;
    // Kept across restarts of listening: a television keeps its place in "/spiegel".
    const std::shared_ptr<ORNXCMAFReaderPositions> cmafReaders_;
    std::shared_ptr<orv::SerialQueue> queue_;
    std::shared_ptr<QThreadPool> fileReaders_;
    std::shared_ptr<ORNXHTTPConfig> config_;
    QTcpServer* tcpServer_ = nullptr;                                     // lives on the connection thread
    QTimer* housekeeping_ = nullptr;                                      // likewise
    ORNXConnectionShare share_{kMaxConnections, kMaxConnectionsPerPeer};  // likewise
    ORNXLogThrottle refusals_;                                            // likewise
    // Which connections' lines are told; the connection thread only (connections reach it
    // through the config).
    const std::shared_ptr<ORNXConnectionLogFold> logFold_ = std::make_shared<ORNXConnectionLogFold>();

    // Settings: the owner's thread, before start().
    QHostAddress listenAddress_ = QHostAddress::Any;
    quint16 firstPort_ = kFirstPort;
    quint16 lastPort_ = kLastPort;
    int64_t lineTimeoutNs_ = ORNXHTTPConfig::kDefaultLineTimeoutNs;
    size_t maxConnections_ = kMaxConnections;
    size_t maxConnectionsPerPeer_ = kMaxConnectionsPerPeer;
    std::atomic<quint16> port_{0};
    quint16 ownPort_ = 0;  // named to the fetch targets while running; start and stop only
    std::atomic<bool> running_{false};

    struct Addresses {
        QUrl serverURL;
        QString documentRoot;
    };
    using Connections = std::vector<std::shared_ptr<ORNXHTTPConnection>>;
    orv::Guarded<Addresses> addresses_;
    orv::Guarded<Connections> connections_;  // added on the connection thread only
};

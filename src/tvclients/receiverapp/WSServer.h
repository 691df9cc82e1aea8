// The local WebSocket server through which the receiver apps (Samsung, LG, Fire TV) talk back
// to us: one per process, on the first free TCP port of 9001 to 9010 of the local address it
// announces ("ws://<address>:<port>"). It keeps the connection opened last for sending,
// answers the keep-alive "__ping__" with "__pong__" and routes every other message to the
// device it belongs to.
//
// A connection is bound to the device whose host address is the peer's address: a peer that
// is no known device, or a web page (an http(s) Origin from another host), is refused, and a
// message reaches only a device that accepts the peer it came from.
//
// Lives on the main thread: every event, every send and every routing step run there. The
// address notifications arrive on the network thread and are moved to the main thread.
#pragma once
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <memory>
#include <optional>

class FireTVFinder;
class ORNXRendererDevice;
class QWebSocket;
class QWebSocketServer;
class WSLGClient;
class WSReceiverAppDevice;

class WSServer : public QObject {
    Q_OBJECT
public:
    static constexpr int kMinPort = 9001;
    static constexpr int kMaxPort = 9010;
    // Receiver messages are a few hundred bytes; anything far larger is not one of them.
    static constexpr quint64 kMaxMessageBytes = 64 * 1024;
    // A television opens one connection, a few when its app restarts; more is not a receiver.
    static constexpr int kMaxConnections = 16;

    // The process's server, created on the main thread at the first call (from any thread;
    // never call it while holding a lock). It follows the local address and starts as soon as
    // one is known.
    static WSServer& sharedInstance();
    // Tests: makes sharedInstance() answer `server` (nullptr restores the process's own).
    static void useInstanceForTesting(WSServer* server);

    // A server that starts only when told its address (tests); main thread.
    WSServer();
    ~WSServer() override;

    bool started() const { return started_; }
    bool connectionEstablished() const { return connectionEstablished_; }
    // Whether a connection to send on is stored and still open.
    bool hasOpenSocket() const;
    QString ipadress() const { return ipadress_; }
    int port() const { return port_; }
    QUrl serverURL() const;

    // Sends a text message on the stored connection; false when there is none or it closed.
    bool sendText(const QString& text);
    // Sends `message` as compact JSON text; false when it cannot be written or sent.
    bool sendMessage(const QVariantMap& message);

    void start();
    void stop();
    void restartServer();
    // A new local address (empty: none known, which leaves a running server as it is).
    void updateServerURLWithIPAddress(const QString& address);

    // The LG client, when it runs.
    void setLGClient(std::shared_ptr<WSLGClient> client);
    // The Fire TV registry the routing asks (the process's own unless a test sets another).
    void setFireTVFinder(std::shared_ptr<FireTVFinder> finder);

    // Whether a receiver connection from `address` may talk to us: a registered device, a Fire
    // TV entry or an LG television has that address.
    bool isKnownPeer(const QString& address) const;

    // The user-default keys of the app-information update the server sends a current Fire TV.
    static inline const QString kDeviceTypeKey = QStringLiteral("deviceType");
    static inline const QString kOrientationKey = QStringLiteral("orientation");
    static inline const QString kABTestScenarioKey = QStringLiteral("ABTestScenario");

signals:
    // Emitted at every start (also posted as WSServerStarted on the default center).
    void serverStarted();

private:
    static QString addressText(const QHostAddress& address);
    void serverDidStart();
    void serverDidFailToStart(const QString& error);
    void onNewConnection();
    bool originAllowed(const QString& origin, const QString& peer) const;
    void onTextMessage(QWebSocket* connection, const QString& text);
    void route(const QString& peer, const QString& text);
    // Hands `message` to `device` when it accepts the peer; logs and drops it otherwise.
    bool deliver(ORNXRendererDevice& device, WSReceiverAppDevice& receiver, const QString& peer,
                 const QVariantMap& message);
    void handleFail();
    void closeConnections();
    std::shared_ptr<FireTVFinder> fireTVFinder() const;

    QString ipadress_;
    int port_ = kMinPort;
    std::unique_ptr<QWebSocketServer> server_;
    QPointer<QWebSocket> socket_;
    int connections_ = 0;
    bool connectionEstablished_ = false;
    bool started_ = false;
    bool restartOnFail_ = false;
    bool startAfterStop_ = false;
    std::shared_ptr<WSLGClient> lgClient_;
    std::shared_ptr<FireTVFinder> fireTVFinder_;
};

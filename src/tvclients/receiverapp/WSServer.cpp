#include "tvclients/receiverapp/WSServer.h"

#include <QWebSocket>
#include <QWebSocketServer>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNetworking.h"
#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererKind.h"
#include "ORNXModel/renderers/ORNXRendererRegistry.h"
#include "dlna/ORNXMediaControllerWrapper.h"
#include "platform/Check.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"
#include "tvclients/firetv_dial/FireTVDevice.h"
#include "tvclients/firetv_dial/FireTVFinder.h"
#include "tvclients/receiverapp/WSLGClient.h"
#include "tvclients/receiverapp/WSMessageCodec.h"
#include "tvclients/receiverapp/WSReceiverAppDevice.h"

namespace {
const QString kWSServerStarted = QStringLiteral("WSServerStarted");

WSServer*& testInstance()
{
    static WSServer* server = nullptr;
    return server;
}

std::shared_ptr<ORNXRendererDevice> currentDevice()
{
    const auto registry = ORNXRendererRegistry::defaultRegistry();
    return registry ? registry->currentDevice() : nullptr;
}

WSReceiverAppDevice* receiverOf(const std::shared_ptr<ORNXRendererDevice>& device)
{
    return dynamic_cast<WSReceiverAppDevice*>(device.get());
}

bool isKind(WSReceiverAppDevice* receiver, WSReceiverAppDevice::Kind kind)
{
    return receiver && receiver->receiverKind() == kind;
}
}  // namespace

WSServer& WSServer::sharedInstance()
{
    if (WSServer* server = testInstance()) return *server;
    static WSServer* shared = [] {
        WSServer* server = nullptr;
        orv::MainThread::performAndWait([&] {
            server = new WSServer();  // lives as long as the process
            orv::NotificationCenter::defaultCenter().addObserver(
                server, ORNXNetworkingWiFiIPAddressChangedNotification, [server](const orv::Notification&) {
                    const QString address = ORNXNetworking::instance().wifiIPAddress();
                    orv::MainThread::post(
                        [server, address] { server->updateServerURLWithIPAddress(address); });
                });
            server->updateServerURLWithIPAddress(ORNXNetworking::instance().wifiIPAddress());
        });
        return server;
    }();
    return *shared;
}

void WSServer::useInstanceForTesting(WSServer* server)
{
    testInstance() = server;
}

WSServer::WSServer()
{
    ORNX_DCHECK_ON_MAIN();
}

WSServer::~WSServer()
{
    orv::NotificationCenter::defaultCenter().removeObserver(this);
    if (server_) server_->close();
}

QString WSServer::addressText(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);  // also unwraps ::ffff:a.b.c.d
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

QUrl WSServer::serverURL() const
{
    return QUrl(QStringLiteral("ws://%1:%2").arg(ipadress_, QString::number(port_)));
}

bool WSServer::hasOpenSocket() const
{
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

bool WSServer::sendText(const QString& text)
{
    ORNX_DCHECK_ON_MAIN();
    if (!hasOpenSocket()) return false;
    return socket_->sendTextMessage(text) == text.toUtf8().size();
}

bool WSServer::sendMessage(const QVariantMap& message)
{
    const auto text = WSMessageCodec::toJSon(message);
    return text && sendText(*text);
}

void WSServer::start()
{
    ORNX_DCHECK_ON_MAIN();
    // Each failed port moves on to the next one; the first that binds is kept.
    for (;;) {
        server_ =
            std::make_unique<QWebSocketServer>(QStringLiteral("Orvantide"), QWebSocketServer::NonSecureMode);
        server_->setMaxPendingConnections(kMaxConnections);
        QWebSocketServer* server = server_.get();
        connect(server, &QWebSocketServer::newConnection, this, [this, server] {
            if (server == server_.get()) onNewConnection();
        });
        connect(server, &QWebSocketServer::closed, this, [this, server] {
            if (server != server_.get()) return;  // a replaced server changes nothing
            connectionEstablished_ = false;
            started_ = false;
            ORNXLog(this, QStringLiteral("WSServer: Server did stop…"));
            if (startAfterStop_) {
                startAfterStop_ = false;
                // Not from inside the old server's own signal: start() replaces it.
                QMetaObject::invokeMethod(
                    this, [this] { start(); }, Qt::QueuedConnection);
            }
        });
        // Only the address we announce: the receiver apps reach us there and nowhere else.
        if (server->listen(QHostAddress(ipadress_), quint16(port_))) {
            serverDidStart();
            return;
        }
        serverDidFailToStart(server->errorString());
        if (port_ >= kMaxPort) return;
        ++port_;
    }
}

void WSServer::serverDidStart()
{
    ORNXLog(this, QStringLiteral("WSServer: Server did start…"));
    started_ = true;
    orv::NotificationCenter::defaultCenter().post(kWSServerStarted, this);
    emit serverStarted();
    const auto device = currentDevice();
    WSReceiverAppDevice* receiver = receiverOf(device);
    if (isKind(receiver, WSReceiverAppDevice::Kind::Samsung) ||
        isKind(receiver, WSReceiverAppDevice::Kind::FireTV)) {
        if (const auto ready = receiver->socketServerReady()) ready();
    } else if (isKind(receiver, WSReceiverAppDevice::Kind::LG)) {
        restartOnFail_ = true;
    }
}

void WSServer::serverDidFailToStart(const QString& error)
{
    ORNXLog(this, QStringLiteral("WSServer: Server websocket did fail with error: %1").arg(error));
    connectionEstablished_ = false;
    started_ = false;
    server_.reset();
}

void WSServer::stop()
{
    ORNX_DCHECK_ON_MAIN();
    started_ = false;
    connectionEstablished_ = false;
    if (server_) {
        ORNXLog(this, QStringLiteral("WSServer: Stopping the server"));
        closeConnections();
        server_->close();  // emits closed(), which may start again
    }
    const auto device = currentDevice();
    WSReceiverAppDevice* receiver = receiverOf(device);
    if (device && device->mrType() == ORNXRendererKindNativeApp &&
        isKind(receiver, WSReceiverAppDevice::Kind::Samsung)) {
        ORNXLog(this, QStringLiteral("WSServer: Setting Socket Closed to WSDevice"));
        receiver->wsServerSocketClosed();
    }
}

void WSServer::restartServer()
{
    ORNXLog(this, QStringLiteral("restarting server"));
    startAfterStop_ = true;
    stop();
}

void WSServer::updateServerURLWithIPAddress(const QString& address)
{
    ORNX_DCHECK_ON_MAIN();
    if (address.isEmpty()) return;
    const QUrl url(QStringLiteral("ws://%1:%2").arg(address, QString::number(port_)));
    if (!ipadress_.isEmpty() && url.toString() == serverURL().toString()) return;
    if (server_) {
        // Replaced: whatever the old server still reports changes nothing.
        auto old = std::move(server_);
        old->disconnect(this);
        closeConnections();
        old->close();
    }
    started_ = false;
    connectionEstablished_ = false;
    port_ = kMinPort;
    ipadress_ = address;
    ORNXLog(this, QStringLiteral("New WSServer Adress: %1").arg(serverURL().toString()));
    start();
}

void WSServer::closeConnections()
{
    for (QWebSocket* connection : findChildren<QWebSocket*>(QString(), Qt::FindDirectChildrenOnly))
        connection->close(QWebSocketProtocol::CloseCodeGoingAway);
}

void WSServer::setLGClient(std::shared_ptr<WSLGClient> client)
{
    lgClient_ = std::move(client);
}

void WSServer::setFireTVFinder(std::shared_ptr<FireTVFinder> finder)
{
    fireTVFinder_ = std::move(finder);
}

std::shared_ptr<FireTVFinder> WSServer::fireTVFinder() const
{
    return fireTVFinder_ ? fireTVFinder_ : FireTVFinder::onlyInstance();
}

bool WSServer::isKnownPeer(const QString& address) const
{
    if (address.isEmpty()) return false;
    if (const auto registry = ORNXRendererRegistry::defaultRegistry();
        registry && registry->rendererDeviceWithHost(address))
        return true;
    if (fireTVFinder()->deviceForPeerAddress(address)) return true;
    return lgClient_ && lgClient_->deviceWithHost(address);
}

bool WSServer::originAllowed(const QString& origin, const QString& peer) const
{
    // Receiver apps send no Origin, "null" or one of their own scheme (file:, app:); a page in
    // a browser sends its http(s) origin, which must then be the device itself.
    if (origin.isEmpty() || origin == QLatin1String("null")) return true;
    const QUrl url(origin);
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return true;
    return url.host() == peer;
}

void WSServer::onNewConnection()
{
    while (QWebSocket* connection = server_->nextPendingConnection()) {
        const QString peer = addressText(connection->peerAddress());
        ORNXLog(this, QStringLiteral("WSServer: Server should accept requgest: %1 from %2 (origin %3)")
                          .arg(connection->requestUrl().toString(), peer, connection->origin()));
        QString refusal;
        if (connections_ >= kMaxConnections)
            refusal = QStringLiteral("too many connections");
        else if (!isKnownPeer(peer))
            refusal = QStringLiteral("peer is no known device");
        else if (!originAllowed(connection->origin(), peer))
            refusal = QStringLiteral("origin is not the device's");
        if (!refusal.isEmpty()) {
            ORNXLog(this,
                    QStringLiteral("WARNING: WSServer: refused connection from %1: %2").arg(peer, refusal));
            connection->close(QWebSocketProtocol::CloseCodePolicyViolated);
            connection->deleteLater();
            continue;
        }
        ++connections_;
        connection->setParent(this);
        connection->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
        connection->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
        ORNXLog(this, QStringLiteral("WSServer: Server websocket did open"));
        connectionEstablished_ = true;
        socket_ = connection;  // an earlier connection stays open but is no longer sent on
        connect(connection, &QWebSocket::textMessageReceived, this,
                [this, connection](const QString& text) { onTextMessage(connection, text); });
        connect(connection, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
                [this, connection](QAbstractSocket::SocketError) {
                    ORNXLog(this, QStringLiteral("WSServer: Server websocket did fail with error: %1")
                                      .arg(connection->errorString()));
                    handleFail();
                });
        connect(connection, &QWebSocket::disconnected, this, [this, connection] {
            ORNXLog(
                this,
                QStringLiteral("WSServer: Server websocket did close with code: %1, reason: %2, wasClean: %3")
                    .arg(QString::number(int(connection->closeCode())), connection->closeReason(),
                         QString::number(
                             connection->closeCode() == QWebSocketProtocol::CloseCodeNormal ? 1 : 0)));
            --connections_;
            connection->deleteLater();
        });
    }
}

void WSServer::onTextMessage(QWebSocket* connection, const QString& text)
{
    const QString peer = addressText(connection->peerAddress());
    if (!isKnownPeer(peer)) {
        ORNXLog(this,
                QStringLiteral("WARNING: WSServer: dropped a message from %1, no known device").arg(peer));
        return;
    }
    if (text == WSMessageCodec::kPing) {
        connection->sendTextMessage(WSMessageCodec::kPong);
        return;
    }
    route(peer, text);
}

bool WSServer::deliver(ORNXRendererDevice& device, WSReceiverAppDevice& receiver, const QString& peer,
                       const QVariantMap& message)
{
    if (!receiver.acceptsPeerAddress(peer)) {
        ORNXLog(this, QStringLiteral("WARNING: WSServer: message for %1 came from %2; dropped")
                          .arg(ORNXRendererDevice::nullToString(device.uuid()), peer));
        return false;
    }
    receiver.processMessage(message);
    return true;
}

void WSServer::route(const QString& peer, const QString& text)
{
    const auto envelope = WSMessageCodec::parseEnvelope(text);
    const QVariantMap inner = envelope.message.value_or(QVariantMap());
    const auto current = currentDevice();
    WSReceiverAppDevice* receiver = receiverOf(current);
    const auto finder = fireTVFinder();

    if (current && current->mrType() == ORNXRendererKindNativeApp) {
        const bool isCurrents =
            envelope.uuid && (envelope.uuid == current->uuid() || envelope.uuid == current->host());
        if (isCurrents) {
            if (!envelope.message) {
                ORNXLog(this,
                        QStringLiteral("WSServer: Message does not contain parseble content [%1]").arg(text));
            } else if (isKind(receiver, WSReceiverAppDevice::Kind::Samsung)) {
                ORNXLog(this, QStringLiteral("WSServer: Message from receiver app %1").arg(text));
                deliver(*current, *receiver, peer, inner);
            } else if (isKind(receiver, WSReceiverAppDevice::Kind::LG)) {
                deliver(*current, *receiver, peer, inner);
            }
        } else {
            if (isKind(receiver, WSReceiverAppDevice::Kind::LG) && envelope.uuid) {
                if (!receiver->alternateHost() &&
                    inner.value(QStringLiteral("status")).toString() == QLatin1String("none") &&
                    inner.value(QStringLiteral("msg")).toString() == QLatin1String("init"))
                    receiver->setAlternateHost(*envelope.uuid);
                if (receiver->alternateHost() == envelope.uuid) deliver(*current, *receiver, peer, inner);
            }
            ORNXLog(this, QStringLiteral("WSServer: Message from receiver app [%1]").arg(text));
        }
    } else if (envelope.uuid) {
        if (const auto lg = lgClient_ ? lgClient_->deviceWithHost(*envelope.uuid) : nullptr) {
            if (!lg->isActive()) {
                ORNXLog(this, QStringLiteral("Got message from device %1").arg(*envelope.uuid));
                lgClient_->LGTVWSDeviceDidBecomeActive(lg);
            } else if (!current) {
                if (const auto wrapper = ORNXMediaControllerWrapper::defaultWrapper();
                    wrapper && lg->uuid()) {
                    wrapper->setCurrentDeviceWithUUID(*lg->uuid(), false);
                    ORNXLog(this,
                            QStringLiteral("current media renderer is nil but found the intended target"));
                }
            }
            if (auto* lgReceiver = receiverOf(lg)) deliver(*lg, *lgReceiver, peer, inner);
        }
        if (const auto fireTV = finder->deviceWithUUID(*envelope.uuid)) {
            deliver(*fireTV, *fireTV, peer, inner);
            return;
        }
        ORNXLog(this, QStringLiteral("no FireTVDevice with UUID"));
    } else if (isKind(receiver, WSReceiverAppDevice::Kind::FireTV)) {
        ORNXLog(this, QStringLiteral("WSServer: Message from receiver app [%1]").arg(text));
        auto& defaults = orv::Settings::standard();
        QVariantMap information;
        if (defaults.value(kDeviceTypeKey).isValid())
            information.insert(kDeviceTypeKey, defaults.stringValue(kDeviceTypeKey));
        if (defaults.value(kOrientationKey).isValid())
            information.insert(kOrientationKey, defaults.stringValue(kOrientationKey));
        const qint64 scenario = defaults.integerValue(kABTestScenarioKey);
        information.insert(kABTestScenarioKey, scenario);
        ORNXLog(this, QStringLiteral("deviceType %1 orientation %2 ABTestScenario %3")
                          .arg(information.value(kDeviceTypeKey).toString(),
                               information.value(kOrientationKey).toString(), QString::number(scenario)));
        current->sendAppInformationUpdate(information);
    }

    if (envelope.host) {
        ORNXLog(this, QStringLiteral("received message with host %1").arg(*envelope.host));
        if (const auto fireTV = finder->deviceWithHost(*envelope.host))
            deliver(*fireTV, *fireTV, peer, inner);
        else
            ORNXLog(this, QStringLiteral("no ftv dev"));
    }
}

void WSServer::handleFail()
{
    ORNXLog(this, QStringLiteral("handleFail error"));
    const auto device = currentDevice();
    WSReceiverAppDevice* receiver = receiverOf(device);
    if (restartOnFail_ && isKind(receiver, WSReceiverAppDevice::Kind::LG) &&
        receiver->isReceiverAppLaunched())
        restartServer();
}

#include "cast/OCDeviceManager.h"

#include <sys/socket.h>

#include <QJsonObject>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include "ORNXCommon/ORNXLog.h"
#include "cast/OCCastChannel.h"
#include "cast/OCCastConstants.h"
#include "cast/OCCastMessageCodec.h"
#include "cast/OCDevice.h"
#include "cast/OCDeviceManagerDelegate.h"
#include "cast/OCHeartbeatChannel.h"
#include "platform/Check.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"

std::shared_ptr<OCDeviceManager> OCDeviceManager::create(const std::shared_ptr<const OCDevice>& device,
                                                         const QString& clientPackageName)
{
    return std::shared_ptr<OCDeviceManager>(new OCDeviceManager(device));
}

OCDeviceManager::OCDeviceManager(const std::shared_ptr<const OCDevice>& device)
    : device_(device), queue_(std::make_unique<orv::SerialQueue>(QStringLiteral("cast.connection")))
{
}

OCDeviceManager::~OCDeviceManager()
{
    if (queue_->isCurrent()) {
        // The last holder let go inside work of this very queue (a socket event, say): the
        // socket may be mid-signal and the queue cannot join its own thread, so both go later.
        for (QSslSocket* socket : {socket_, closing_.data()}) {
            if (!socket) continue;
            socket->disconnect();   // its close on deletion must not call into this object
            socket->deleteLater();  // at the latest when the queue's thread ends
        }
        socket_ = nullptr;
        orv::MainThread::post([queue = std::shared_ptr<orv::SerialQueue>(queue_.release())] {});
        return;
    }
    queue_->sync([this] {
        for (QSslSocket* socket : {socket_, closing_.data()}) {
            if (!socket) continue;
            socket->disconnect();
            delete socket;
        }
        socket_ = nullptr;
    });
}

void OCDeviceManager::setDelegate(const std::weak_ptr<OCDeviceManagerDelegate>& delegate)
{
    delegate_.set(delegate);
}

std::shared_ptr<OCDeviceManagerDelegate> OCDeviceManager::delegate() const
{
    return delegate_.snapshot().lock();
}

void OCDeviceManager::connect()
{
    if (connectCalled_.exchange(true)) return;
    executeWork([this] { open(); });
}

void OCDeviceManager::stopAll()
{
    executeWork([this] { close(); });
}

void OCDeviceManager::disconnect()
{
    stopAll();
    if (auto d = delegate()) d->deviceManagerDidDisconnectWithError(*this, std::nullopt);
}

void OCDeviceManager::executeWork(std::function<void()> work)
{
    ORNX_CHECK(work);
    queue_->async([weak = weak_from_this(), work = std::move(work)] {
        // Held for the work's length, so the connection outlives what it is doing.
        if (auto self = weak.lock()) work();
    });
}

void OCDeviceManager::executeWorkAfter(int64_t delayNs, std::function<void()> work)
{
    ORNX_CHECK(work);
    queue_->after(delayNs, [weak = weak_from_this(), work = std::move(work)] {
        if (auto self = weak.lock()) work();
    });
}

bool OCDeviceManager::isWorkQueueCurrent() const
{
    return queue_->isCurrent();
}

void OCDeviceManager::open()
{
    ORNX_DCHECK_ON(*queue_);
    if (closed_.load()) return;
    socket_ = new QSslSocket();
    QSslConfiguration tls = socket_->sslConfiguration();
    // A Cast device's certificate is self-signed: checking its chain would refuse every device.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket_->setSslConfiguration(tls);
    QObject::connect(socket_, &QSslSocket::encrypted, [this] { onEncrypted(); });
    QObject::connect(socket_, &QSslSocket::readyRead, [this] { onReadyRead(); });
    QObject::connect(socket_, &QAbstractSocket::errorOccurred,
                     [this](QAbstractSocket::SocketError error) { onSocketError(error); });
    QObject::connect(socket_, &QAbstractSocket::disconnected, [this] { onDisconnected(); });
    socket_->connectToHostEncrypted(device_->ipAddress(), quint16(device_->servicePort()));
}

void OCDeviceManager::onEncrypted()
{
    ORNX_DCHECK_ON(*queue_);
    if (connected_.load() || closed_.load()) return;
    // Held for the event's length; none while the connection is being destroyed.
    const auto self = weak_from_this().lock();
    if (!self) return;
    connected_.store(true);
    addChannel(std::make_shared<OCHeartbeatChannel>());  // sends PING
    sendTextMessage(QStringLiteral("{\"type\":\"CONNECT\"}"), OCCastConstants::kConnectionNamespace);
    if (auto d = delegate()) d->deviceManagerDidConnect(*this);
}

void OCDeviceManager::onReadyRead()
{
    ORNX_DCHECK_ON(*queue_);
    if (!socket_) return;
    // Held for the event's length; none while the connection is being destroyed.
    const auto self = weak_from_this().lock();
    if (!self) return;
    // Everything already decrypted is taken now: a record whose bytes all arrived never waits
    // for another readable event.
    std::vector<QByteArray> bodies;
    const bool ok = framer_.append(socket_->readAll(), bodies);
    for (const QByteArray& body : bodies) {
        if (closed_.load()) return;
        dispatch(body);
    }
    if (!ok) {
        ORNXLog(this, QStringLiteral("WARNING: Cast record longer than %1 bytes, closing the connection")
                          .arg(OCCastFramer::kMaxRecordBytes));
        close();
        fail(OCCastError{kStreamErrorDomain, kStreamErrorCode, kStreamErrorDescription});
    }
}

void OCDeviceManager::dispatch(const QByteArray& body)
{
    const auto message = OCCastMessageCodec::decode(body);
    if (!message) return;
    if (const auto channel = channelForNamespace(message->nameSpace))
        channel->didReceiveTextMessage(message->payloadUtf8);
}

void OCDeviceManager::onSocketError(QAbstractSocket::SocketError error)
{
    ORNX_DCHECK_ON(*queue_);
    // The device closing the connection is its end, reported by onDisconnected.
    if (error == QAbstractSocket::RemoteHostClosedError && socket_ &&
        socket_->state() != QAbstractSocket::UnconnectedState)
        return;
    // Held for the event's length; none while the connection is being destroyed.
    const auto self = weak_from_this().lock();
    if (!self) return;
    ORNXLog(this, QStringLiteral("Cast connection to %1:%2 failed: %3")
                      .arg(device_->ipAddress(), QString::number(device_->servicePort()),
                           socket_ ? socket_->errorString() : QString::number(int(error))));
    close();
    fail(OCCastError{kStreamErrorDomain, kStreamErrorCode, kStreamErrorDescription});
}

void OCDeviceManager::onDisconnected()
{
    ORNX_DCHECK_ON(*queue_);
    if (closed_.load()) return;
    // Held for the event's length; none while the connection is being destroyed.
    const auto self = weak_from_this().lock();
    if (!self) return;
    close();
    fail(std::nullopt);
}

void OCDeviceManager::close()
{
    ORNX_DCHECK_ON(*queue_);
    closed_.store(true);
    connected_.store(false);
    if (!socket_) return;
    QSslSocket* socket = socket_;
    socket_ = nullptr;
    socket->disconnect();  // no more signals reach us
    closing_ = socket;
    // Queued records go out before the close (a STOP just before a disconnect, for one). Our
    // side is only half-closed: a full close would answer the device's last replies with a
    // reset, which can discard records it has received but not read yet. The socket goes once
    // the device ends the connection, or after kFlushTimeoutMs at the latest.
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QIODevice::readyRead, socket, [socket] { socket->readAll(); });
    QTimer::singleShot(kFlushTimeoutMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->flush();
    const qintptr fd = socket->socketDescriptor();
    if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() == 0 && fd >= 0)
        ::shutdown(int(fd), SHUT_WR);
    else
        socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState) socket->deleteLater();
}

void OCDeviceManager::fail(const std::optional<OCCastError>& error)
{
    if (failureReported_) return;
    failureReported_ = true;
    if (auto d = delegate()) d->deviceManagerDidFailToConnectWithError(*this, error);
}

bool OCDeviceManager::sendTextMessage(const QString& text, const QString& nameSpace)
{
    return sendTextMessage(text, nameSpace, OCCastConstants::kDefaultSourceId,
                           OCCastConstants::kDefaultDestinationId);
}

bool OCDeviceManager::sendTextMessage(const QString& text, const QString& nameSpace, const QString& sourceId,
                                      const QString& destinationId)
{
    if (!connected_.load()) return false;
    const QByteArray record =
        OCCastFramer::frame(OCCastMessageCodec::encode({sourceId, destinationId, nameSpace, text}));
    executeWork([this, record] { write(record); });
    return true;
}

void OCDeviceManager::write(const QByteArray& record)
{
    ORNX_DCHECK_ON(*queue_);
    if (!connected_.load() || !socket_) return;  // closed meanwhile: the text is dropped
    // The socket keeps what the system did not take yet and writes it as space frees up, so
    // a record always goes out whole; -1 means it was not taken at all.
    if (socket_->write(record) != record.size()) {
        ORNXLog(this, QStringLiteral(
                          "WARNING: Cast record of %1 bytes could not be written, closing the connection")
                          .arg(record.size()));
        close();
        fail(OCCastError{kStreamErrorDomain, kStreamErrorCode, kStreamErrorDescription});
    }
}

bool OCDeviceManager::addChannel(const std::shared_ptr<OCCastChannel>& channel)
{
    if (!channel) return false;
    const bool added = channels_.with(
        [&](auto& table) { return table.emplace(channel->protocolNamespace(), channel).second; });
    if (!added) return false;
    channel->setDeviceManager(weak_from_this());
    channel->didConnect();
    return true;
}

bool OCDeviceManager::removeChannel(const std::shared_ptr<OCCastChannel>& channel)
{
    if (!channel) return false;
    const bool removed = channels_.with([&](auto& table) {
        const auto it = table.find(channel->protocolNamespace());
        if (it == table.end() || it->second != channel) return false;
        table.erase(it);
        return true;
    });
    if (!removed) return false;
    channel->didDisconnect();
    channel->setDeviceManager({});
    return true;
}

std::shared_ptr<OCCastChannel> OCDeviceManager::channelForNamespace(const QString& nameSpace) const
{
    return channels_.read([&](const auto& table) -> std::shared_ptr<OCCastChannel> {
        const auto it = table.find(nameSpace);
        return it == table.end() ? nullptr : it->second;
    });
}

bool OCDeviceManager::sendThroughReceiverChannel(const QJsonObject& message)
{
    const auto receiver = channelForNamespace(OCCastConstants::kReceiverNamespace);
    return receiver && receiver->sendTextMessage(OCCastChannel::toJson(message));
}

bool OCDeviceManager::launchApplication(const QString& applicationId)
{
    const auto heartbeat = channelForNamespace(OCCastConstants::kHeartbeatNamespace);
    if (!heartbeat) return false;
    QJsonObject message{{QStringLiteral("type"), QStringLiteral("LAUNCH")},
                        {QStringLiteral("parameters"), QJsonObject{{QStringLiteral("relaunchIfRunning"), 0}}},
                        {QStringLiteral("appId"), applicationId},
                        {QStringLiteral("requestId"), qint64(heartbeat->generateRequestID())}};
    return sendThroughReceiverChannel(message);
}

bool OCDeviceManager::stopApplication()
{
    const auto heartbeat = channelForNamespace(OCCastConstants::kHeartbeatNamespace);
    if (!heartbeat) return false;
    QJsonObject message{{QStringLiteral("type"), QStringLiteral("STOP")},
                        {QStringLiteral("requestId"), qint64(heartbeat->generateRequestID())}};
    return sendThroughReceiverChannel(message);
}

// One Cast V2 connection to one Cast device: TLS to the address and port discovery reported,
// carrying length-prefixed CastMessage records (OCCastFramer, OCCastMessageCodec). It owns the
// table of channels by namespace: a received record goes to the channel of its namespace,
// records of other namespaces are dropped.
//
// All socket work runs on the connection's own serial work queue; the socket lives there.
// When the TLS session is up the connection registers a heartbeat channel (which sends PING)
// and opens the virtual connection (CONNECT), in that order, then tells its delegate. It
// keeps no timer and never reconnects by itself: a failure goes to the delegate, which
// decides. A connection is opened once; the owner makes a new one for a new attempt.
//
// Cast devices present self-signed certificates, so the chain is not verified; everything
// else of TLS stays as Qt negotiates it. No device authentication is performed.
#pragma once
#include <QAbstractSocket>
#include <QPointer>
#include <QString>
#include <atomic>
#include <map>
#include <memory>
#include <optional>

#include "cast/OCCastError.h"
#include "cast/OCCastFramer.h"
#include "cast/OCChannelTransport.h"
#include "platform/Guarded.h"

class OCDevice;
class OCDeviceManagerDelegate;
class QSslSocket;
namespace orv {
class SerialQueue;
}

class OCDeviceManager : public OCChannelTransport {
public:
    // The error every stream failure is reported with ("stream", 8).
    static constexpr int kStreamErrorCode = 8;
    static inline const QString kStreamErrorDomain = QStringLiteral("stream");
    static inline const QString kStreamErrorDescription = QStringLiteral("Failed to open stream");
    // How long a closed connection may take to write what was queued before the close: a
    // STOP is a few hundred bytes, a device that takes none of them in this time is gone.
    static constexpr int kFlushTimeoutMs = 2000;

    // `clientPackageName` is accepted for the caller's sake; the connection neither keeps nor
    // sends it.
    static std::shared_ptr<OCDeviceManager> create(const std::shared_ptr<const OCDevice>& device,
                                                   const QString& clientPackageName = {});
    ~OCDeviceManager() override;

    const std::shared_ptr<const OCDevice>& device() const { return device_; }
    void setDelegate(const std::weak_ptr<OCDeviceManagerDelegate>& delegate);
    // True from the TLS session being up until the connection closes. Any thread.
    bool connected() const { return connected_.load(); }

    // Opens the connection on the work queue. Later calls do nothing.
    void connect();
    // Closes the socket on the work queue, behind what was queued before.
    void stopAll();
    // stopAll(), then deviceManagerDidDisconnectWithError (no error) at once, on this thread.
    void disconnect();

    // Sends with the default ids ("sender-0" to "receiver-0").
    bool sendTextMessage(const QString& text, const QString& nameSpace);
    bool sendTextMessage(const QString& text, const QString& nameSpace, const QString& sourceId,
                         const QString& destinationId) override;
    bool addChannel(const std::shared_ptr<OCCastChannel>& channel) override;
    bool removeChannel(const std::shared_ptr<OCCastChannel>& channel) override;
    std::shared_ptr<OCCastChannel> channelForNamespace(const QString& nameSpace) const;

    // LAUNCH of a receiver application / STOP, numbered by the heartbeat channel and sent
    // through the receiver channel. False when either channel is missing or the send failed.
    bool launchApplication(const QString& applicationId);
    bool stopApplication();

    // Runs `work` on the work queue.
    void executeWork(std::function<void()> work);
    void executeWorkAfter(int64_t delayNs, std::function<void()> work) override;
    bool isWorkQueueCurrent() const;

private:
    explicit OCDeviceManager(const std::shared_ptr<const OCDevice>& device);

    // On the work queue.
    void open();
    void onEncrypted();
    void onReadyRead();
    void onSocketError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void write(const QByteArray& record);
    void dispatch(const QByteArray& body);
    void close();
    // Reports the connection's failure to the delegate, once per connection.
    void fail(const std::optional<OCCastError>& error);
    std::shared_ptr<OCDeviceManagerDelegate> delegate() const;
    bool sendThroughReceiverChannel(const QJsonObject& message);

    const std::shared_ptr<const OCDevice> device_;
    std::unique_ptr<orv::SerialQueue> queue_;
    std::atomic<bool> connected_{false};
    std::atomic<bool> connectCalled_{false};
    std::atomic<bool> closed_{false};
    orv::Guarded<std::weak_ptr<OCDeviceManagerDelegate>> delegate_;
    orv::Guarded<std::map<QString, std::shared_ptr<OCCastChannel>>> channels_;

    // Work queue only.
    QSslSocket* socket_ = nullptr;
    QPointer<QSslSocket> closing_;  // closed, waiting for the device's end; gone with us at the latest
    OCCastFramer framer_;
    bool failureReported_ = false;
};

// The endpoint of one namespace on a Cast connection: sends its JSON texts under its
// namespace and receives those the connection delivers for it. The heartbeat channel, the
// receiver controller and the media channel derive from it.
//
// Texts arrive on the connection's work queue, so the hooks run there. Sends may come from
// any thread; the ids and the connection are one guarded group, request ids are atomic.
#pragma once
#include <QJsonObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/Guarded.h"

class OCChannelTransport;

class OCCastChannel {
public:
    explicit OCCastChannel(const QString& protocolNamespace);
    virtual ~OCCastChannel();
    OCCastChannel(const OCCastChannel&) = delete;
    OCCastChannel& operator=(const OCCastChannel&) = delete;

    const QString& protocolNamespace() const { return protocolNamespace_; }
    QString sourceId() const;
    void setSourceId(const QString& sourceId);
    QString destinationId() const;
    void setDestinationId(const QString& destinationId);
    // The connection the channel is registered with, or nullptr.
    std::shared_ptr<OCChannelTransport> deviceManager() const;
    // Set and cleared by the connection's addChannel / removeChannel.
    void setDeviceManager(const std::weak_ptr<OCChannelTransport>& deviceManager);

    // Sends `text` on the channel's namespace with its ids. False without a connection, or
    // when the connection cannot send.
    bool sendTextMessage(const QString& text);
    // The next request id: 1 first, then one more each call, each handed out once.
    int64_t generateRequestID();

    // Hooks; the base does nothing.
    virtual void didReceiveTextMessage(const QString& text) {}
    virtual void didConnect() {}
    virtual void didDisconnect() {}

    // Compact JSON text of an object (what every Cast message is).
    static QString toJson(const QJsonObject& object);

private:
    struct Endpoint {
        QString sourceId;
        QString destinationId;
        std::weak_ptr<OCChannelTransport> deviceManager;
    };
    const QString protocolNamespace_;
    orv::Guarded<Endpoint> endpoint_;
    std::atomic<int64_t> nextRequestID_{1};
};

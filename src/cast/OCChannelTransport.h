// What a Cast channel needs of the connection it is registered with: sending its texts,
// registering further channels, and running work on the connection's work queue. The Cast
// connection (OCDeviceManager) implements it; channel tests use a recording fake.
#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class OCCastChannel;

class OCChannelTransport : public std::enable_shared_from_this<OCChannelTransport> {
public:
    virtual ~OCChannelTransport() = default;

    // Queues one text record from `sourceId` to `destinationId` on `nameSpace`. False when it
    // cannot go out: the connection is not up.
    virtual bool sendTextMessage(const QString& text, const QString& nameSpace, const QString& sourceId,
                                 const QString& destinationId) = 0;
    // Registers the channel under its namespace (false when one is there already), hands it
    // this transport and calls its didConnect.
    virtual bool addChannel(const std::shared_ptr<OCCastChannel>& channel) = 0;
    // Unregisters it (false when it is not the one registered), calls its didDisconnect and
    // takes the transport back from it.
    virtual bool removeChannel(const std::shared_ptr<OCCastChannel>& channel) = 0;
    // Runs `work` on the work queue once `delayNs` passed (0: as soon as it is free).
    virtual void executeWorkAfter(int64_t delayNs, std::function<void()> work) = 0;
};

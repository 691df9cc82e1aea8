#include "cast/OCHeartbeatChannel.h"

#include "cast/OCCastConstants.h"
#include "cast/OCChannelTransport.h"

OCHeartbeatChannel::OCHeartbeatChannel() : OCCastChannel(OCCastConstants::kHeartbeatNamespace) {}

void OCHeartbeatChannel::didConnect()
{
    sendPing();
    schedulePing(++registration_);
}

void OCHeartbeatChannel::didDisconnect()
{
    ++registration_;
}

void OCHeartbeatChannel::didReceiveTextMessage(const QString& text)
{
    // A plain substring test: the device's own PONG gets no answer.
    if (text.contains(QLatin1String("PING"))) sendTextMessage(QStringLiteral("{\"type\":\"PONG\"}"));
}

void OCHeartbeatChannel::sendPing()
{
    sendTextMessage(QStringLiteral("{\"type\":\"PING\"}"));
}

void OCHeartbeatChannel::schedulePing(uint64_t registration)
{
    const auto transport = deviceManager();
    if (!transport) return;
    transport->executeWorkAfter(kPingIntervalNs, [weak = weak_from_this(), registration] {
        const auto self = weak.lock();
        if (!self || self->registration_.load() != registration) return;
        // A connection that can no longer send is over: its owner makes a new one.
        if (!self->sendTextMessage(QStringLiteral("{\"type\":\"PING\"}"))) return;
        self->schedulePing(registration);
    });
}

#include "cast/OCHeartbeatChannel.h"

#include "cast/OCCastConstants.h"

OCHeartbeatChannel::OCHeartbeatChannel() : OCCastChannel(OCCastConstants::kHeartbeatNamespace) {}

void OCHeartbeatChannel::didConnect()
{
    sendTextMessage(QStringLiteral("{\"type\":\"PING\"}"));
}

void OCHeartbeatChannel::didReceiveTextMessage(const QString& text)
{
    // A plain substring test: the device's own PONG gets no answer.
    if (text.contains(QLatin1String("PING"))) sendTextMessage(QStringLiteral("{\"type\":\"PONG\"}"));
}

// The heartbeat channel of a Cast connection: one PING when it is registered, and a PONG for
// every text that contains "PING". Its request counter numbers the connection's LAUNCH and
// STOP requests; it uses none itself.
#pragma once
#include "cast/OCCastChannel.h"

class OCHeartbeatChannel : public OCCastChannel {
public:
    OCHeartbeatChannel();
    void didConnect() override;
    void didReceiveTextMessage(const QString& text) override;
};

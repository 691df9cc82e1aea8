// The heartbeat channel of a Cast connection: a PING when it is registered and another every
// kPingIntervalNs while it stays registered, and a PONG for every text that contains "PING".
// Its request counter numbers the connection's LAUNCH and STOP requests; it uses none itself.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "cast/OCCastChannel.h"

class OCHeartbeatChannel : public OCCastChannel, public std::enable_shared_from_this<OCHeartbeatChannel> {
public:
    // A receiver closes the connection of a sender that stops sending PINGs; senders of the
    // Cast V2 protocol send one every 5 s.
    static constexpr int64_t kPingIntervalNs = 5'000'000'000;

    OCHeartbeatChannel();
    void didConnect() override;
    void didDisconnect() override;
    void didReceiveTextMessage(const QString& text) override;

private:
    void sendPing();
    void schedulePing(uint64_t registration);

    // Moves on at each registration and end, so a PING scheduled for an earlier one stops.
    std::atomic<uint64_t> registration_{0};
};

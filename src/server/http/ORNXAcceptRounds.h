// How our listening sockets take in new connections under a flood: in rounds of at most
// kConnectionsPerRound, each round a task of its own on the socket's thread, so the sockets of
// the connections already in are read and answered between two rounds. QTcpServer on its own
// accepts for as long as the kernel holds a connection, and peers that reconnect as soon as they
// are refused keep it holding one: its thread would accept and refuse, and never read.
//
// The listen backlog is kListenBacklog: a television's connection waits in it behind a flood
// instead of being dropped (and tried again by its system a second or more later).
//
//   ORNXAcceptRounds::prepare(*server);          // before listen()
//   ORNXAcceptRounds::take(server, [this](QTcpSocket* socket) { ... });
//
// Threads: the listening socket's.
#pragma once
#include <functional>

class QTcpServer;
class QTcpSocket;

class ORNXAcceptRounds {
public:
    // Enough that one round costs well under a millisecond, few enough that the connections
    // already in wait for no more than that between their turns.
    static constexpr int kConnectionsPerRound = 16;
    // More than every connection a few flooding hosts hold at once, so that a newcomer is
    // queued, not dropped; the kernel bounds it by net.core.somaxconn.
    static constexpr int kListenBacklog = 1024;

    static void prepare(QTcpServer& server);
    // Hands every new connection of `server` to `taken`, which owns it from then on (the socket
    // still has `server` as its parent).
    static void take(QTcpServer* server, std::function<void(QTcpSocket*)> taken);
};

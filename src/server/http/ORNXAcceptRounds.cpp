#include "server/http/ORNXAcceptRounds.h"

#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

void ORNXAcceptRounds::prepare(QTcpServer& server)
{
    server.setListenBacklogSize(kListenBacklog);
    // QTcpServer stops accepting while this many wait to be taken, and starts again as soon as
    // one is taken: the rest wait in the kernel until the next round.
    server.setMaxPendingConnections(kConnectionsPerRound);
}

namespace {
struct Rounds : std::enable_shared_from_this<Rounds> {
    Rounds(QTcpServer* server, std::function<void(QTcpSocket*)> taken)
        : server(server), taken(std::move(taken))
    {
    }
    // Queued: the sockets that became readable with the new connections are read first.
    void schedule()
    {
        if (posted) return;
        posted = true;
        QMetaObject::invokeMethod(
            server, [self = shared_from_this()] { self->run(); }, Qt::QueuedConnection);
    }
    void run()
    {
        posted = false;
        for (int i = 0; i < ORNXAcceptRounds::kConnectionsPerRound && server->hasPendingConnections(); ++i)
            if (QTcpSocket* socket = server->nextPendingConnection()) taken(socket);
        if (server->hasPendingConnections()) schedule();
    }

    QTcpServer* server;  // the owner of the posted rounds: they end with it
    std::function<void(QTcpSocket*)> taken;
    bool posted = false;
};
}  // namespace

void ORNXAcceptRounds::take(QTcpServer* server, std::function<void(QTcpSocket*)> taken)
{
    auto rounds = std::make_shared<Rounds>(server, std::move(taken));
    QObject::connect(server, &QTcpServer::newConnection, server, [rounds] { rounds->schedule(); });
}

#include "app/ui/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>

#include "ORNXCommon/ORNXLog.h"

namespace {
const QByteArray kShowRequest = "show\n";
}

SingleInstance::SingleInstance(const QString& name, QObject* parent) : QObject(parent), name_(name) {}

bool SingleInstance::askRunningInstanceToShow()
{
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(kConnectTimeoutMs)) return false;
    socket.write(kShowRequest);
    socket.waitForBytesWritten(kConnectTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::listen()
{
    server_ = new QLocalServer(this);
    // Only this user may connect (the socket lives in the user's runtime folder anyway).
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) {
        // A socket left by a crashed run: nobody answered on it, so it is stale.
        QLocalServer::removeServer(name_);
        if (!server_->listen(name_)) {
            ORNXLogClass("SingleInstance",
                         QStringLiteral("ERROR: cannot listen on %1: %2").arg(name_, server_->errorString()));
            return false;
        }
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().startsWith(kShowRequest.trimmed())) emit showRequested();
                socket->disconnectFromServer();
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return true;
}

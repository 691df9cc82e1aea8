#include "RawTestServer.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include "ORNXCommon/ORNXFetchTarget.h"
#include "platform/SerialQueue.h"

QByteArray RawTestServer::Request::header(const QByteArray& name) const
{
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

RawTestServer::RawTestServer(Handler handler, Role role, const QHostAddress& address)
    : handler_(std::move(handler)),
      role_(role),
      address_(address),
      queue_(std::make_unique<orv::SerialQueue>(QStringLiteral("RawTestServer")))
{
    queue_->sync([this] {
        server_ = new QTcpServer(queue_->context());
        if (!server_->listen(address_, 0)) return;
        port_ = server_->serverPort();
        QObject::connect(server_, &QTcpServer::newConnection, server_, [this] {
            while (QTcpSocket* socket = server_->nextPendingConnection()) {
                ++connections_;
                serve(socket);
            }
        });
    });
    if (role_ == Role::Upstream && port_ != 0) ORNXFetchTarget::allowEndpointForTesting(address_, port_);
}

RawTestServer::~RawTestServer()
{
    if (role_ == Role::Upstream && port_ != 0) ORNXFetchTarget::forgetEndpointForTesting(address_, port_);
    queue_->sync([this] {
        delete server_;
        server_ = nullptr;
    });
    queue_.reset();
}

QString RawTestServer::baseURL() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(address_.toString());
    url.setPort(port_);
    return url.toString();
}

std::vector<RawTestServer::Request> RawTestServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

RawTestServer::Answer RawTestServer::http(int status, const QByteArray& body, const QByteArray& extraHeaders)
{
    Answer answer;
    answer.bytes = "HTTP/1.1 " + QByteArray::number(status) +
                   " Status\r\nContent-Length: " + QByteArray::number(body.size()) +
                   "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
    return answer;
}

RawTestServer::Handler RawTestServer::files(const QString& dir)
{
    return [dir](const Request& request) {
        const QString path = QUrl(QString::fromLatin1(request.target)).path();
        QFile file(QDir(dir).filePath(path.mid(1)));
        if (path.contains(QLatin1String("..")) || !file.open(QIODevice::ReadOnly))
            return http(404, "missing");
        return http(200, request.method == "HEAD" ? QByteArray() : file.readAll());
    };
}

void RawTestServer::serve(QTcpSocket* socket)
{
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        if (buffer->contains("\r\n\r\n")) {
            socket->readAll();
            return;
        }
        *buffer += socket->readAll();
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0) return;
        Request request;
        request.head = buffer->left(end + 4);
        const QList<QByteArray> words = request.head.left(request.head.indexOf("\r\n")).split(' ');
        request.method = words.value(0);
        request.target = words.value(1);
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        const Answer answer = handler_(request);
        if (answer.silent) return;
        socket->write(answer.bytes);
        if (answer.streamBytes <= 0) {
            if (!answer.keepOpen) socket->disconnectFromHost();
            return;
        }
        // Keeps at most a little queued, so the peer's reading paces the writes.
        auto left = std::make_shared<qint64>(answer.streamBytes);
        auto pump = [this, socket, left] {
            constexpr qint64 kPiece = 65536;
            while (*left > 0 && socket->bytesToWrite() < 4 * kPiece) {
                const qint64 n = std::min(kPiece, *left);
                socket->write(QByteArray(n, '\0'));
                *left -= n;
                streamed_ += n;
            }
            if (*left == 0) {
                *left = -1;
                socket->disconnectFromHost();
            }
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        pump();
    });
}

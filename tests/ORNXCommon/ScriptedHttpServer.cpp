#include "ScriptedHttpServer.h"

#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include "platform/SerialQueue.h"
#include "support/ChildProcess.h"
#include "support/RunLoop.h"

namespace {

// Headers larger than this are not a test's request.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;

struct Credentials {
    QSslCertificate certificate;
    QSslKey key;
    bool ok = false;
};

const Credentials& credentials()
{
    static const Credentials made = [] {
        Credentials c;
        const QString dir = testing_support::makeTempDir();
        const QString certPath = dir + QStringLiteral("/cert.pem");
        const QString keyPath = dir + QStringLiteral("/key.pem");
        const auto openssl = testing_support::ChildProcess::run(
            QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
             QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
             QStringLiteral("-nodes"), QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath,
             QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
             QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
             QStringLiteral("subjectAltName=IP:127.0.0.1")});
        if (!openssl.finished || openssl.exitCode != 0) return c;
        QFile certFile(certPath);
        QFile keyFile(keyPath);
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) return c;
        c.certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
        c.key = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
        c.ok = !c.certificate.isNull() && !c.key.isNull();
        return c;
    }();
    return made;
}

QByteArray reasonFor(int status)
{
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 307:
            return "Temporary Redirect";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

}  // namespace

QByteArray ScriptedHttpServer::Request::header(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    }
    return QByteArray();
}

int ScriptedHttpServer::Request::headerCount(const QByteArray& name) const
{
    int count = 0;
    for (const auto& h : headers) count += h.first.compare(name, Qt::CaseInsensitive) == 0;
    return count;
}

QString ScriptedHttpServer::Request::path() const
{
    const qsizetype q = target.indexOf('?');
    return QString::fromUtf8(q < 0 ? target : target.left(q));
}

QByteArray ScriptedHttpServer::Request::rawQuery() const
{
    const qsizetype q = target.indexOf('?');
    return q < 0 ? QByteArray() : target.mid(q + 1);
}

QList<QPair<QString, QString>> ScriptedHttpServer::Request::queryItems() const
{
    QList<QPair<QString, QString>> items;
    const QByteArray query = rawQuery();
    if (query.isEmpty()) return items;
    for (QByteArray pair : query.split('&')) {
        pair.replace('+', ' ');
        const qsizetype eq = pair.indexOf('=');
        const QByteArray name = eq < 0 ? pair : pair.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        items.append({QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return items;
}

bool ScriptedHttpServer::trustCertificate()
{
    static const bool trusted = [] {
        if (!credentials().ok) return false;
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificate(credentials().certificate);
        QSslConfiguration::setDefaultConfiguration(configuration);
        return true;
    }();
    return trusted;
}

ScriptedHttpServer::ScriptedHttpServer(Handler handler, bool tls, const QHostAddress& address, quint16 port)
    : handler_(std::move(handler)),
      queue_(std::make_unique<orv::SerialQueue>(QStringLiteral("ScriptedHttpServer")))
{
    queue_->sync([&] { setUp(tls, address, port); });
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    queue_->sync([this] {
        delete server_;
        server_ = nullptr;
    });
    queue_.reset();
}

void ScriptedHttpServer::setUp(bool tls, const QHostAddress& address, quint16 port)
{
    tls_ = tls;
    address_ = address;
    if (tls) {
        if (!credentials().ok) return;
        auto* server = new QSslServer(queue_->context());
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(credentials().certificate);
        configuration.setPrivateKey(credentials().key);
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(configuration);
        server_ = server;
    } else {
        server_ = new QTcpServer(queue_->context());
    }
    QObject::connect(server_, &QTcpServer::pendingConnectionAvailable, server_, [this] {
        while (QTcpSocket* socket = server_->nextPendingConnection()) serve(socket);
    });
    if (server_->listen(address, port)) port_ = server_->serverPort();
}

QString ScriptedHttpServer::baseURL() const
{
    return QStringLiteral("%1://%2:%3")
        .arg(tls_ ? QStringLiteral("https") : QStringLiteral("http"), address_.toString())
        .arg(port_);
}

std::vector<ScriptedHttpServer::Request> ScriptedHttpServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

size_t ScriptedHttpServer::requestCount() const
{
    std::lock_guard lock(mutex_);
    return requests_.size();
}

int ScriptedHttpServer::connectionCount() const
{
    std::lock_guard lock(mutex_);
    return connections_;
}

int ScriptedHttpServer::openConnectionCount() const
{
    std::lock_guard lock(mutex_);
    return openConnections_;
}

void ScriptedHttpServer::serve(QTcpSocket* socket)
{
    {
        std::lock_guard lock(mutex_);
        ++connections_;
        ++openConnections_;
    }
    socket->setParent(server_);
    auto buffer = std::make_shared<QByteArray>();
    auto done = std::make_shared<bool>(false);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] {
        std::lock_guard lock(mutex_);
        --openConnections_;
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, done] {
        buffer->append(socket->readAll());
        if (*done) return;
        const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            if (buffer->size() > kMaxHeaderBytes) socket->abort();
            return;
        }
        Request request;
        const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) continue;
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        contentLength = request.header("Content-Length").toLongLong();
        if (buffer->size() < headerEnd + 4 + contentLength) return;
        request.body = buffer->mid(headerEnd + 4, contentLength);
        *done = true;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        const Response response = handler_ ? handler_(request) : Response();
        if (response.closeWithoutAnswer) {
            socket->disconnectFromHost();
            return;
        }
        if (response.neverAnswer) return;
        QByteArray out =
            "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonFor(response.status) + "\r\n";
        bool hasLength = false;
        for (const auto& h : response.headers) {
            out += h.first + ": " + h.second + "\r\n";
            hasLength |= h.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
        }
        if (!hasLength && !response.omitContentLength)
            out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        out += response.body;
        socket->write(out);
        if (!response.keepOpen) socket->disconnectFromHost();
    });
}

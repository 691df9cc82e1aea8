// A small HTTP/1.1 server for the tests of subsystem 1: listens on a loopback address (plain
// or TLS with a throw-away certificate), answers each request with what the test's handler
// returns, one request per connection, and records every request. Runs on its own thread,
// so clients may block the main thread while it answers.
#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orv {
class SerialQueue;
}  // namespace orv
class QTcpServer;

class ScriptedHttpServer {
public:
    struct Request {
        QByteArray method;
        QByteArray target;  // path and query as sent
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray& name) const;
        int headerCount(const QByteArray& name) const;
        QString path() const;
        QByteArray rawQuery() const;
        // The query decoded the way a web server does ("+" is a blank).
        QList<QPair<QString, QString>> queryItems() const;
    };
    struct Response {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        bool closeWithoutAnswer = false;  // accept, read the request, close
        bool neverAnswer = false;         // accept, read the request, stay silent
        bool keepOpen = false;            // send headers and body, then keep the connection open
        bool omitContentLength = false;   // no Content-Length: the body ends with the connection
    };
    using Handler = std::function<Response(const Request&)>;

    explicit ScriptedHttpServer(Handler handler, bool tls = false,
                                const QHostAddress& address = QHostAddress(QHostAddress::LocalHost),
                                quint16 port = 0);
    ~ScriptedHttpServer();

    bool ok() const { return port_ != 0; }
    quint16 port() const { return port_; }
    QString baseURL() const;  // "http(s)://<address>:<port>"
    std::vector<Request> requests() const;
    size_t requestCount() const;
    int connectionCount() const;
    int openConnectionCount() const;  // accepted and not yet closed by either side

    // Makes the process's TLS clients trust the servers' certificate (once per process).
    static bool trustCertificate();

private:
    void setUp(bool tls, const QHostAddress& address, quint16 port);
    void serve(class QTcpSocket* socket);

    Handler handler_;
    std::unique_ptr<orv::SerialQueue> queue_;
    QTcpServer* server_ = nullptr;  // lives on queue_'s thread
    QHostAddress address_;
    bool tls_ = false;
    quint16 port_ = 0;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    int connections_ = 0;
    int openConnections_ = 0;
};

// A loopback server for the tests of the proxy and the HLS client: for each connection it
// reads one request head, records it, and writes exactly the bytes the test's handler
// returns (so it can answer "ICY 200 OK", a redirect, a 204 or nothing at all), then closes.
// Runs on its own thread.
#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orv {
class SerialQueue;
}
class QTcpServer;
class QTcpSocket;

class RawTestServer {
public:
    struct Request {
        QByteArray method;
        QByteArray target;
        QByteArray head;  // the whole head as received
        QByteArray header(const QByteArray& name) const;
    };
    struct Answer {
        QByteArray bytes;
        bool silent = false;    // write nothing and keep the connection open
        bool keepOpen = false;  // write `bytes`, then stall with the connection open
        // After `bytes`, this many zero bytes, written only as fast as the peer takes them.
        qint64 streamBytes = 0;
    };
    using Handler = std::function<Answer(const Request&)>;

    // An upstream stands for a media server on the network: the app's fetch-target rule lets
    // the app reach its loopback endpoint. A local service stands for something only this
    // machine should reach, which that rule must keep the app away from.
    enum class Role { Upstream, LocalService };
    // Listens on `address` (any free port); loopback unless told otherwise.
    explicit RawTestServer(Handler handler, Role role = Role::Upstream,
                           const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));
    ~RawTestServer();

    quint16 port() const { return port_; }
    QString baseURL() const;
    std::vector<Request> requests() const;
    // Bytes of `streamBytes` handed to the socket so far, over all connections.
    qint64 streamed() const { return streamed_.load(); }
    // Connections accepted so far, whether a request came on them or not.
    int connections() const { return connections_.load(); }

    // An HTTP answer with Content-Length and "Connection: close".
    static Answer http(int status, const QByteArray& body, const QByteArray& extraHeaders = {});
    // Files below `dir` by request path; 404 for anything else.
    static Handler files(const QString& dir);

private:
    void serve(QTcpSocket* socket);

    Handler handler_;
    Role role_;
    QHostAddress address_;
    std::unique_ptr<orv::SerialQueue> queue_;
    QTcpServer* server_ = nullptr;
    quint16 port_ = 0;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::atomic<qint64> streamed_{0};
    std::atomic<int> connections_{0};
};

#include "HttpTestClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QList>
#include <cerrno>

#include "support/TcpPeerState.h"
#include "support/TimeScale.h"

HttpTestClient::~HttpTestClient()
{
    if (fd_ >= 0) ::close(fd_);
}

bool HttpTestClient::connectTo(quint16 port, const char* address, const char* from)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    if (from) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd_);
            fd_ = -1;
            return false;
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &addr.sin_addr);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

qint64 HttpTestClient::unreadBytes() const
{
    int count = 0;
    return fd_ >= 0 && ::ioctl(fd_, FIONREAD, &count) == 0 ? qint64(count) : -1;
}

bool HttpTestClient::serverTookEverything() const
{
    return testing_support::peerTookEverything(fd_);
}

bool HttpTestClient::serverTookEverythingOrClosed() const
{
    const auto state = testing_support::tcpPeerState(fd_);
    if (!state || (state->accepted && state->unreadBytes == 0)) return true;
    // Closed by the server: its end, now nobody's file, looks like one not accepted yet.
    pollfd hangUp{fd_, POLLRDHUP, 0};
    return ::poll(&hangUp, 1, 0) == 1 && (hangUp.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool HttpTestClient::send(const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += n;
    }
    return true;
}

bool HttpTestClient::sendRequest(const QString& method, const QString& path, const QByteArray& extraHeaders)
{
    return send(method.toUtf8() + ' ' + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders +
                "\r\n");
}

bool HttpTestClient::fill(int timeoutMs)
{
    if (fd_ < 0 || peerClosed_) return false;
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeoutMs);
    if (ready <= 0) return false;
    char buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
        peerClosed_ = true;
        return false;
    }
    pending_.append(buffer, n);
    return true;
}

QByteArray HttpTestClient::takeLine(int timeoutMs, bool* ok)
{
    timeoutMs = testing_support::scaledMs(timeoutMs);
    QElapsedTimer timer;
    timer.start();
    while (!pending_.contains("\r\n")) {
        const int left = timeoutMs - int(timer.elapsed());
        if (left <= 0 || !fill(left)) {
            *ok = false;
            return {};
        }
    }
    const qsizetype end = pending_.indexOf("\r\n");
    QByteArray line = pending_.left(end);
    pending_.remove(0, end + 2);
    *ok = true;
    return line;
}

std::optional<HttpTestResponse> HttpTestClient::readHead(int timeoutMs)
{
    bool ok = false;
    HttpTestResponse response;
    response.statusLine = takeLine(timeoutMs, &ok);
    if (!ok) return std::nullopt;
    const QList<QByteArray> parts = response.statusLine.split(' ');
    if (parts.size() < 2) return std::nullopt;
    response.status = parts[1].toInt();
    for (;;) {
        const QByteArray line = takeLine(timeoutMs, &ok);
        if (!ok) return std::nullopt;
        if (line.isEmpty()) break;
        const qsizetype colon = line.indexOf(':');
        response.headers.add(QString::fromLatin1(line.left(colon)),
                             QString::fromUtf8(line.mid(colon + 1)).trimmed());
    }
    response.chunked =
        response.headers.value(QStringLiteral("Transfer-Encoding")) == QStringLiteral("chunked");
    return response;
}

QByteArray HttpTestClient::readExactly(qsizetype count, int timeoutMs)
{
    timeoutMs = testing_support::scaledMs(timeoutMs);
    QElapsedTimer timer;
    timer.start();
    while (pending_.size() < count) {
        const int left = timeoutMs - int(timer.elapsed());
        if (left <= 0 || !fill(left)) break;
    }
    const QByteArray out = pending_.left(count);
    pending_.remove(0, out.size());
    return out;
}

std::optional<QByteArray> HttpTestClient::readChunk(int timeoutMs)
{
    bool ok = false;
    const QByteArray sizeLine = takeLine(timeoutMs, &ok);
    if (!ok) return std::nullopt;
    const qsizetype size = sizeLine.toLongLong(&ok, 16);
    if (!ok) return std::nullopt;
    const QByteArray data = readExactly(size, timeoutMs);
    if (data.size() != size) return std::nullopt;
    takeLine(timeoutMs, &ok);  // the CRLF after the data
    if (!ok) return std::nullopt;
    return data;
}

std::optional<HttpTestResponse> HttpTestClient::readResponse(bool headOnly, int timeoutMs)
{
    auto response = readHead(timeoutMs);
    if (!response || headOnly) return response;
    if (response->chunked) {
        for (;;) {
            const auto chunk = readChunk(timeoutMs);
            if (!chunk) return std::nullopt;
            if (chunk->isEmpty()) break;
            response->body += *chunk;
        }
        return response;
    }
    if (const auto length = response->headers.value(QStringLiteral("Content-Length"))) {
        response->body = readExactly(length->toLongLong(), timeoutMs);
        return response;
    }
    // No length: the body runs to the close.
    timeoutMs = testing_support::scaledMs(timeoutMs);
    QElapsedTimer timer;
    timer.start();
    while (!peerClosed_ && timer.elapsed() < timeoutMs) fill(timeoutMs - int(timer.elapsed()));
    response->body = pending_;
    pending_.clear();
    response->closedAfter = peerClosed_;
    return response;
}

bool HttpTestClient::waitForClose(int timeoutMs)
{
    timeoutMs = testing_support::scaledMs(timeoutMs);
    QElapsedTimer timer;
    timer.start();
    while (!peerClosed_) {
        const int left = timeoutMs - int(timer.elapsed());
        if (left <= 0) return false;
        fill(left);
    }
    return true;
}

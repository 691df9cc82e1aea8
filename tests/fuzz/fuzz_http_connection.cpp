// The embedded server's connection object as a television meets it: the input is the byte
// stream of one TCP connection (requests pipelined or not, bodies, ranges, odd heads), sent
// over a loopback connection of its own to an ORNXHTTPConnection on a connection thread, as
// the server runs it. The answers are read and dropped. Served files: a small one and one of
// two read blocks, both registered.
//
// An input ends when the connection closed, when every byte was sent and taken and the
// connection waits for its next request, or when nothing moved for kStallMs (a live stream
// without a picture waits for data for good).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThreadPool>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FuzzSupport.h"
#include "platform/SerialQueue.h"
#include "server/http/ORNXHTTPAsyncFileResponse.h"
#include "server/http/ORNXHTTPConfig.h"
#include "server/http/ORNXHTTPConnection.h"
#include "server/http/ORNXServedFiles.h"

ORVANTIDE_FUZZ_INITIALIZE

namespace {
// Nothing read or written for this long ends the input.
constexpr qint64 kStallMs = 30;

struct Harness {
    int listener = -1;
    sockaddr_in address{};
    QTemporaryDir root;
    std::shared_ptr<ORNXHTTPConfig> config = std::make_shared<ORNXHTTPConfig>();

    Harness()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 16) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 || !root.isValid())
            std::abort();
        const QString dir = QDir(root.path()).canonicalPath();
        config->documentRoot = dir;
        config->queue = std::make_shared<orv::SerialQueue>(QStringLiteral("fuzz connections"));
        config->fileReaders = std::make_shared<QThreadPool>();
        config->fileReaders->setMaxThreadCount(2);
        config->servedFiles = std::make_shared<ORNXServedFiles>();
        const auto write = [&](const QString& name, qsizetype size) {
            QFile file(dir + QLatin1Char('/') + name);
            QByteArray bytes(size, Qt::Uninitialized);
            for (qsizetype i = 0; i < size; ++i) bytes[i] = char('a' + i % 26);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size) std::abort();
            config->servedFiles->registerPath(file.fileName());
        };
        write(QStringLiteral("a.txt"), 16);
        write(QStringLiteral("movie.mp4"), qsizetype(ORNXHTTPAsyncFileResponse::kReadBlockSize + 4096));
    }
};

Harness& harness()
{
    static auto* instance = new Harness();  // lives for the run
    return *instance;
}

// On the connection thread: every byte that arrived was read and the connection waits for
// its next request, or it has ended.
bool settled(const std::shared_ptr<ORNXHTTPConnection>& connection, const QPointer<QTcpSocket>& socket)
{
    if (connection->isDead() || !socket) return true;
    int unread = 0;
    ::ioctl(int(socket->socketDescriptor()), FIONREAD, &unread);
    return connection->waitingForRequestSinceNs() != 0 && socket->bytesAvailable() == 0 && unread == 0;
}
// The fuzzer's own timer signals may interrupt connect(): the connection then goes on in the
// background, and is complete once the socket is writable without a pending error.
bool connectOnLoopback(int client, const sockaddr_in& address)
{
    if (::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
    if (errno != EINTR) return false;
    pollfd ready{client, POLLOUT, 0};
    int polled;
    do polled = ::poll(&ready, 1, -1);
    while (polled < 0 && errno == EINTR);
    int error = 0;
    socklen_t length = sizeof error;
    if (polled < 0 || ::getsockopt(client, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return false;
    errno = error;
    return error == 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Harness& h = harness();
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0 || !connectOnLoopback(client, h.address)) {
        std::fprintf(stderr, "fuzz_http_connection: no loopback connection (%s): is lo up?\n",
                     std::strerror(errno));
        std::abort();
    }
    int server;
    do server = ::accept4(h.listener, nullptr, nullptr, SOCK_CLOEXEC);
    while (server < 0 && errno == EINTR);
    if (server < 0) std::abort();
    const int flags = ::fcntl(client, F_GETFL);
    ::fcntl(client, F_SETFL, flags | O_NONBLOCK);

    orv::SerialQueue& queue = *h.config->queue;
    std::shared_ptr<ORNXHTTPConnection> connection;
    QPointer<QTcpSocket> socket;
    queue.sync([&] {
        auto* tcp = new QTcpSocket(queue.context());
        if (!tcp->setSocketDescriptor(server)) std::abort();
        socket = tcp;
        connection = std::make_shared<ORNXHTTPConnection>(tcp, h.config);
        connection->start();
    });

    size_t sent = 0;
    char answer[65536];
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    for (;;) {
        pollfd ready{client, short(POLLIN | (sent < size ? POLLOUT : 0)), 0};
        ::poll(&ready, 1, 2);
        bool progress = false;
        if (ready.revents & POLLOUT) {
            const ssize_t n = ::send(client, data + sent, size - sent, MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR) break;  // the connection is gone
            if (n > 0) {
                sent += size_t(n);
                progress = true;
            }
        }
        if (ready.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(client, answer, sizeof answer, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;  // closed
            if (n > 0) progress = true;
        }
        if (progress) {
            sinceProgress.restart();
            continue;
        }
        if (sent == size) {
            int unsent = 0;
            ::ioctl(client, TIOCOUTQ, &unsent);
            bool done = false;
            if (unsent == 0) queue.sync([&] { done = settled(connection, socket); });
            if (done) break;
        }
        if (sinceProgress.elapsed() > kStallMs) break;
    }

    queue.sync([&] {
        if (!connection->isDead()) connection->closeNow(QStringLiteral("end of the fuzz input"));
        connection.reset();
    });
    ::close(client);
    return 0;
}

// The pipe between the server's and the television's sockets, on loopback TCP pairs and
// pumped by hand: what it holds while the television does not read, and how it ends when
// either side goes away early.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <csignal>

#include "server/proxy/ORNXProxySplice.h"

namespace {

// A connected loopback TCP pair, both ends non-blocking like Qt's. Their buffers are fixed
// at 256 KB, so that what the kernel holds on the way stays far below the bodies sent (left
// to itself it grows a receive buffer up to tcp_rmem's maximum, 32 MB on some machines).
struct TcpPair {
    int a = -1;
    int b = -1;
    TcpPair()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        a = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        for (int fd : {listener, a}) {
            const int size = 256 * 1024;
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 1);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        ::connect(a, reinterpret_cast<sockaddr*>(&address), sizeof address);
        b = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listener);
        for (int fd : {a, b}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    ~TcpPair()
    {
        for (int fd : {a, b})
            if (fd >= 0) ::close(fd);
    }
};

QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) bytes[i] = char((uint32_t(i) * 2654435761u) >> 24);
    return bytes;
}

// Writes what the socket takes of `bytes` from `at` on.
void writeSome(int fd, const QByteArray& bytes, qsizetype& at)
{
    while (at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
        if (n <= 0) return;
        at += n;
    }
}

void readSome(int fd, QByteArray& into)
{
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) into.append(buffer, n);
}

TEST(ProxySplice, HoldsNoMoreThanItsPipeAndDeliversEveryByteInOrder)
{
    constexpr qsizetype kLength = 48 * 1024 * 1024;
    const QByteArray body = pattern(kLength);
    TcpPair server, television;
    auto splice = ORNXProxySplice::create(::dup(server.b), kLength);
    ASSERT_TRUE(splice);
    splice->start(television.a, nullptr, [] {});

    // The television reads nothing: the server writes until every buffer on the way is full
    // (nothing has moved for a while; a loaded machine delivers loopback bytes late).
    qsizetype written = 0;
    uint64_t in = 0, out = 0;
    QElapsedTimer clock;
    clock.start();
    for (qint64 lastMove = 0; clock.elapsed() - lastMove < 500 && clock.elapsed() < 30'000;) {
        const qsizetype before = written;
        writeSome(server.a, body, written);
        const auto result = splice->pump();
        ASSERT_EQ(result.outcome, ORNXProxySplice::Outcome::Going);
        in += result.in;
        out += result.out;
        if (written != before || result.in || result.out)
            lastMove = clock.elapsed();
        else
            ::usleep(1000);
    }
    EXPECT_LE(splice->held(), uint64_t(ORNXProxySplice::kPipeBytes));
    EXPECT_EQ(in - out, splice->held());
    EXPECT_TRUE(splice->waitsForSink());
    EXPECT_LT(written, kLength / 4);  // far from the whole body

    // Then it reads: everything arrives, and the splice ends with the last byte.
    QByteArray received;
    ORNXProxySplice::Outcome outcome = ORNXProxySplice::Outcome::Going;
    clock.restart();
    while (outcome == ORNXProxySplice::Outcome::Going && clock.elapsed() < 60'000) {
        const qsizetype before = written + received.size();
        writeSome(server.a, body, written);
        const auto result = splice->pump();
        outcome = result.outcome;
        readSome(television.b, received);
        if (written + received.size() == before && !result.in && !result.out) ::usleep(1000);
    }
    EXPECT_EQ(outcome, ORNXProxySplice::Outcome::Done);
    readSome(television.b, received);
    EXPECT_EQ(received.size(), kLength);
    EXPECT_TRUE(received == body) << "the bytes differ";
}

TEST(ProxySplice, EndsWhenEitherSideGoesAway)
{
    // The server closes early: what it sent reaches the television first.
    {
        TcpPair server, television;
        auto splice = ORNXProxySplice::create(::dup(server.b), 1'000'000);
        ASSERT_TRUE(splice);
        splice->start(television.a, nullptr, [] {});
        ASSERT_EQ(::write(server.a, "12345", 5), 5);
        ::shutdown(server.a, SHUT_WR);
        ORNXProxySplice::Result result;
        uint64_t out = 0;
        for (int i = 0; i < 1000 && result.outcome == ORNXProxySplice::Outcome::Going; ++i) {
            result = splice->pump();
            out += result.out;
        }
        EXPECT_EQ(result.outcome, ORNXProxySplice::Outcome::SourceEnded);
        EXPECT_EQ(out, 5u);
        QByteArray received;
        readSome(television.b, received);
        EXPECT_EQ(received, "12345");
    }
    // The television is gone: a failure the owner hears of, not a SIGPIPE that ends the
    // process (the signal's default action is what a program that does not ignore it gets).
    {
        const auto previous = std::signal(SIGPIPE, SIG_DFL);
        TcpPair server, television;
        ::close(television.b);
        television.b = -1;
        auto splice = ORNXProxySplice::create(::dup(server.b), 10'000'000);
        ASSERT_TRUE(splice);
        splice->start(television.a, nullptr, [] {});
        const QByteArray body = pattern(4'000'000);
        qsizetype written = 0;
        ORNXProxySplice::Result result;
        for (int i = 0; i < 1000 && result.outcome == ORNXProxySplice::Outcome::Going; ++i) {
            writeSome(server.a, body, written);
            result = splice->pump();
        }
        std::signal(SIGPIPE, previous);
        EXPECT_EQ(result.outcome, ORNXProxySplice::Outcome::SinkFailed);
        EXPECT_TRUE(result.error == EPIPE || result.error == ECONNRESET) << result.error;
        sigset_t pending;
        sigpending(&pending);
        EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    }
}

}  // namespace

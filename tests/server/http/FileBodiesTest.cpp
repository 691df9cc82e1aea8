// Long file bodies on the wire: whole, one range and several ranges arrive byte for byte, a
// slow reader is paced without holding anyone else up, a reader that leaves or a file that
// shrinks ends only that answer, and another user's file is never taken for in memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

#include "server/HttpTestClient.h"
#include "server/ServerTestFixture.h"
#include "server/http/ORNXHTTPFileSend.h"
#include "server/http/ORNXHTTPServer.h"
#include "support/ChildProcess.h"
#include "support/RunLoop.h"

namespace {

using FileBodies = ServerTestFixture;

// Every byte depends on its position, so a byte out of place shows.
QByteArray patterned(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) data[i] = char((uint32_t(i) * 2654435761u) >> 24);
    return data;
}

// Several megabytes more than a worker sends in one turn, and not a multiple of any block.
constexpr qsizetype kLargeSize = 20 * 1024 * 1024 + 12'345;

TEST_F(FileBodies, LongBodiesArriveByteIdenticalAndTheConnectionCarriesOn)
{
    const QByteArray data = patterned(kLargeSize);
    writeFile(QStringLiteral("long.mp4"), data);
    struct Case {
        const char* range;  // empty: the whole file
        qsizetype start;
        qsizetype length;
    };
    HttpTestClient client;
    ASSERT_TRUE(client.connectTo(port_));
    for (const Case& c : {Case{"", 0, kLargeSize}, Case{"bytes=3000001-", 3'000'001, kLargeSize - 3'000'001},
                          Case{"bytes=1000-6000000", 1000, 6'000'000 - 1000 + 1},
                          Case{"bytes=-700001", kLargeSize - 700'001, 700'001}}) {
        SCOPED_TRACE(c.range);
        const QByteArray range = *c.range ? "Range: " + QByteArray(c.range) + "\r\n" : QByteArray();
        ASSERT_TRUE(client.sendRequest("GET", "/long.mp4", "Connection: Keep-Alive\r\n" + range));
        const auto answer = client.readResponse(false, 30000);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, *c.range ? 206 : 200);
        EXPECT_EQ(answer->headers.value("Content-Length"), QString::number(c.length));
        ASSERT_EQ(answer->body.size(), c.length);
        EXPECT_TRUE(answer->body == data.mid(c.start, c.length)) << "the bytes differ";
    }
    // Several ranges stay one multipart body.
    ASSERT_TRUE(client.sendRequest("GET", "/long.mp4",
                                   "Connection: Keep-Alive\r\nRange: bytes=5-600000,9000000-9700000\r\n"));
    const auto head = client.readHead(10000);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 206);
    const QString type = head->headers.value("Content-Type").value_or(QString());
    const QByteArray boundary = type.mid(type.indexOf('=') + 1).toLatin1();
    const QByteArray size = QByteArray::number(kLargeSize);
    const QByteArray expected = "\r\n--" + boundary + "\r\nContent-Range: bytes 5-600000/" + size +
                                "\r\n\r\n" + data.mid(5, 600'000 - 5 + 1) + "\r\n--" + boundary +
                                "\r\nContent-Range: bytes 9000000-9700000/" + size + "\r\n\r\n" +
                                data.mid(9'000'000, 700'001) + "\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(head->headers.value("Content-Length"), QString::number(expected.size()));
    EXPECT_TRUE(client.readExactly(expected.size(), 30000) == expected) << "the multipart body differs";
    // The last request does not ask to keep the connection: it closes right after the body.
    ASSERT_TRUE(client.sendRequest("GET", "/long.mp4", "Range: bytes=10000000-\r\n"));
    const auto last = client.readResponse(false, 30000);
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->body == data.mid(10'000'000)) << "the bytes differ";
    EXPECT_TRUE(client.waitForClose(5000));

    // curl agrees, whole and from a range on.
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) GTEST_SKIP() << "curl is not installed";
    const QString url = QStringLiteral("http://127.0.0.1:%1/long.mp4").arg(port_);
    const auto whole = testing_support::ChildProcess::run(curl, {QStringLiteral("-sf"), url});
    EXPECT_EQ(whole.exitCode, 0);
    EXPECT_TRUE(whole.out == data) << "curl got " << whole.out.size() << " bytes";
    const auto tail = testing_support::ChildProcess::run(
        curl, {QStringLiteral("-sf"), QStringLiteral("-r"), QStringLiteral("777-"), url});
    EXPECT_EQ(tail.exitCode, 0);
    EXPECT_TRUE(tail.out == data.mid(777)) << "curl got " << tail.out.size() << " bytes";
}

// A reader that takes nothing for a while fills both sockets' buffers; meanwhile the server
// answers others at once, and the slow reader then gets the rest, in order and complete.
TEST_F(FileBodies, ASlowReaderGetsEveryByteWhileOthersAreAnswered)
{
    const QByteArray data = patterned(kLargeSize);
    writeFile(QStringLiteral("long.mp4"), data);
    HttpTestClient slow;
    ASSERT_TRUE(slow.connectTo(port_));
    ASSERT_TRUE(slow.sendRequest("GET", "/long.mp4"));
    ASSERT_TRUE(slow.readHead(10000));
    qint64 unread = -1;
    ASSERT_TRUE(testing_support::runUntil(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const qint64 now = slow.unreadBytes();
            const bool still = now > 0 && now == unread;
            unread = now;
            return still;
        },
        10000));
    EXPECT_LT(unread, kLargeSize);
    HttpTestClient other;
    ASSERT_TRUE(other.connectTo(port_));
    ASSERT_TRUE(other.sendRequest("GET", "/ping"));
    const auto pong = other.readResponse(false, 2000);
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->body, QByteArray("pong"));
    // Then it reads in small pieces with pauses, as a player does.
    QByteArray body;
    while (body.size() < kLargeSize) {
        const QByteArray piece =
            slow.readExactly(std::min<qsizetype>(1024 * 1024, kLargeSize - body.size()), 10000);
        if (piece.isEmpty()) break;
        body += piece;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(body.size(), kLargeSize);
    EXPECT_TRUE(body == data) << "the bytes differ";
    EXPECT_TRUE(slow.waitForClose(5000));
}

// A reader that goes away in the middle of a body, and a file cut short while it is sent: each
// ends its own answer (the short one with a close, so the reader knows the body is not whole),
// and the server goes on serving.
TEST_F(FileBodies, AReaderThatLeavesOrAFileThatShrinksEndsOnlyThatAnswer)
{
    const qsizetype size = 48 * 1024 * 1024;
    const QByteArray data = patterned(size);
    const QString path = writeFile(QStringLiteral("huge.mp4"), data);
    {
        HttpTestClient leaving;
        ASSERT_TRUE(leaving.connectTo(port_));
        ASSERT_TRUE(leaving.sendRequest("GET", "/huge.mp4"));
        ASSERT_TRUE(leaving.readHead(10000));
        ASSERT_EQ(leaving.readExactly(1024 * 1024, 10000), data.left(1024 * 1024));
    }  // closed with bytes unread
    EXPECT_TRUE(testing_support::runUntil([&] {
        syncWithConnectionThread();
        return server_->connectionCount() == 0;
    }));

    HttpTestClient cut;
    ASSERT_TRUE(cut.connectTo(port_));
    ASSERT_TRUE(cut.sendRequest("GET", "/huge.mp4"));
    const auto head = cut.readHead(10000);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->headers.value("Content-Length"), QString::number(size));
    ASSERT_EQ(cut.readExactly(1024 * 1024, 10000), data.left(1024 * 1024));
    ASSERT_TRUE(QFile::resize(path, 2 * 1024 * 1024));
    const QByteArray rest = cut.readExactly(size, 20000);
    EXPECT_LT(rest.size(), size - 1024 * 1024);
    EXPECT_TRUE(cut.waitForClose(5000)) << "a body cut short must end with the connection";

    HttpTestClient next;
    ASSERT_TRUE(next.connectTo(port_));
    ASSERT_TRUE(next.sendRequest("GET", "/huge.mp4", "Range: bytes=1000000-\r\n"));
    const auto answer = next.readResponse(false, 10000);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 206);
    EXPECT_TRUE(answer->body == data.mid(1'000'000, 2 * 1024 * 1024 - 1'000'000)) << "the bytes differ";
}

// The kernel shows which pages of a file are in memory only to a process that owns the file or
// may write it; to any other it says all are. Such a file's pages are never taken for in memory
// (a send on the connection thread would wait for the disk): a reader of another user's file,
// its pages dropped from memory.
TEST(FileSendResidency, AnotherUsersFileIsNeverTakenForInMemory)
{
    if (::geteuid() != 0) GTEST_SKIP() << "making a file of another user needs root";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString path = dir.filePath(QStringLiteral("other.mp4"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(patterned(8 * 1024 * 1024));
    }
    const QByteArray name = QFile::encodeName(path);
    ASSERT_EQ(::chmod(name.constData(), 0644), 0);
    const int fd = ::open(name.constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ::fsync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    // Root is told the truth: the pages must be gone (not so on a file system kept in memory).
    const size_t pages = size_t(8 * 1024 * 1024 / ::sysconf(_SC_PAGESIZE));
    void* map = ::mmap(nullptr, 8 * 1024 * 1024, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(map, MAP_FAILED);
    std::vector<unsigned char> resident(pages);
    ASSERT_EQ(::mincore(map, 8 * 1024 * 1024, resident.data()), 0);
    ::munmap(map, 8 * 1024 * 1024);
    ::close(fd);
    if (resident[pages - 1] & 1) GTEST_SKIP() << "the file's pages stay in memory here";

    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A reader who is not the file's owner and may not write it. 2: could not become one;
        // 1: the pages were taken for in memory.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
        auto send = ORNXHTTPFileSend::create(sockets[0], path, 0, 8 * 1024 * 1024);
        if (!send || send->send(4096, 4096).sent != 4096) ::_exit(3);  // opens the file
        ::_exit(send->isCached(4 * 1024 * 1024) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(sockets[0]);
    ::close(sockets[1]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: pages on the disk were taken for in memory";
}

}  // namespace

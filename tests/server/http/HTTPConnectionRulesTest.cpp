// The connection rules on the wire: request limits, error answers, keep-alive, time-outs.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QStandardPaths>
#include <algorithm>
#include <cstddef>

#include "ORNXCommon/ORNXLogText.h"
#include "ORNXCommon/ORNXLogger.h"
#include "platform/Clock.h"
#include "server/HttpTestClient.h"
#include "server/ServerTestFixture.h"
#include "server/hls/ORNXHLSClient.h"
#include "server/hls/ORNXHLSClientContext.h"
#include "server/http/ORNXHTTPConnection.h"
#include "server/http/ORNXHTTPRequest.h"
#include "server/http/ORNXHTTPResponse.h"
#include "server/http/ORNXHTTPServer.h"
#include "server/http/ORNXRequestGuard.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/RunLoop.h"

namespace {

using ConnectionRules = ServerTestFixture;

TEST_F(ConnectionRules, PingHasALengthSoAKeptConnectionAnswersPipelinedRequests)
{
    HttpTestClient client;
    ASSERT_TRUE(client.connectTo(port_));
    ASSERT_TRUE(client.sendRequest("HEAD", "/ping", "Connection: Keep-Alive\r\n"));
    auto head = client.readResponse(true);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->headers.value("Connection"), QStringLiteral("Keep-Alive"));
    EXPECT_EQ(head->headers.value("transferMode.dlna.org"), QStringLiteral("Streaming"));
    EXPECT_EQ(head->headers.value("Access-Control-Allow-Origin"), QStringLiteral("*"));
    EXPECT_EQ(head->headers.value("Content-Length"), QStringLiteral("4"));

    // Two GETs in one write: the first keeps the connection, the second closes it.
    ASSERT_TRUE(
        client.send("GET /ping HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n"
                    "GET /ping HTTP/1.1\r\n\r\n"));
    for (const char* connection : {"Keep-Alive", "close"}) {
        SCOPED_TRACE(connection);
        auto ping = client.readResponse();
        ASSERT_TRUE(ping) << "a pipelined request was left unanswered";
        EXPECT_EQ(ping->status, 200);
        EXPECT_EQ(ping->headers.value("Content-Length"), QStringLiteral("4"));
        EXPECT_EQ(ping->headers.value("Connection"), QString::fromLatin1(connection));
        EXPECT_EQ(ping->body, QByteArray("pong"));
    }
    EXPECT_TRUE(client.waitForClose());
}

TEST_F(ConnectionRules, KeepAliveOnlyWhenTheRequestAsksForIt)
{
    struct Case {
        const char* connectionHeader;
        bool kept;
    };
    for (const Case& c :
         {Case{"", false}, Case{"Connection: keep-ALIVE\r\n", true}, Case{"Connection: close\r\n", false}}) {
        SCOPED_TRACE(c.connectionHeader);
        HttpTestClient client;
        ASSERT_TRUE(client.connectTo(port_));
        ASSERT_TRUE(client.sendRequest("GET", "/no-such-file", c.connectionHeader));
        auto missing = client.readResponse(true);
        ASSERT_TRUE(missing);
        EXPECT_EQ(missing->status, 404);
        EXPECT_EQ(missing->headers.value("Content-Length"), QStringLiteral("0"));
        if (c.kept) {
            ASSERT_TRUE(client.sendRequest("HEAD", "/ping"));
            auto next = client.readResponse(true);
            ASSERT_TRUE(next);
            EXPECT_EQ(next->status, 200);
        } else {
            EXPECT_TRUE(client.waitForClose());
        }
    }
}

struct RawRequestCase {
    const char* name;
    QByteArray request;
    int status;  // 0: no answer at all
    bool closes;
};

class RawRequests : public ServerTestFixture, public ::testing::WithParamInterface<RawRequestCase> {};

TEST_P(RawRequests, AnswerAndConnectionFate)
{
    const RawRequestCase& c = GetParam();
    HttpTestClient client;
    ASSERT_TRUE(client.connectTo(port_));
    ASSERT_TRUE(client.send(c.request));
    auto answer = client.readHead(3000);
    if (c.status == 0) {
        EXPECT_FALSE(answer);
        EXPECT_TRUE(client.waitForClose());
        return;
    }
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    if (c.closes) {
        EXPECT_EQ(answer->headers.value("Connection"), QStringLiteral("close"));
        EXPECT_TRUE(client.waitForClose());
    }
}

QByteArray headerLines(int count)
{
    QByteArray lines;
    for (int i = 0; i < count; ++i) lines += "X-Filler-" + QByteArray::number(i) + ": x\r\n";
    return lines;
}

QByteArray lineOfLength(int totalWithCRLF)
{
    const QByteArray prefix = "X-Long: ";
    return prefix + QByteArray(totalWithCRLF - prefix.size() - 2, 'a') + "\r\n";
}

// A HEAD of /ping whose head (request line through the blank line that ends it, every CRLF
// included) holds exactly `total` bytes, in lines of at most 1,000 bytes.
QByteArray headOfSize(qsizetype total, const QByteArray& firstFields = {})
{
    QByteArray head = "HEAD /ping HTTP/1.1\r\n" + firstFields;
    qsizetype fill = total - head.size() - 2;
    for (int i = 0; fill > 0; ++i) {
        qsizetype length = std::min<qsizetype>(fill, 1000);
        if (fill - length > 0 && fill - length < 20) length = fill - 20;  // room for one more line
        const QByteArray name = "X-Pad-" + QByteArray::number(i) + ": ";
        head += name + QByteArray(length - name.size() - 2, 'p') + "\r\n";
        fill -= length;
    }
    head += "\r\n";
    return head;
}

constexpr qsizetype kHeadCap = ORNXHTTPConnectionBase::kMaxRequestHeadBytes;

INSTANTIATE_TEST_SUITE_P(
    Limits, RawRequests,
    ::testing::Values(
        // A request line and 99 header lines fit; 100 header lines are too many (431, closed).
        RawRequestCase{"Lines99", "HEAD /ping HTTP/1.1\r\n" + headerLines(99) + "\r\n", 200, false},
        RawRequestCase{"Lines100", "HEAD /ping HTTP/1.1\r\n" + headerLines(100) + "\r\n", 431, true},
        // Blank lines before the request line count as lines too.
        RawRequestCase{"BlankLines99", QByteArray("\r\n").repeated(99) + "HEAD /ping HTTP/1.1\r\n\r\n", 200,
                       false},
        RawRequestCase{"BlankLines101", QByteArray("\r\n").repeated(101), 431, true},
        // A header line may hold 8,190 bytes with its CRLF, not one more.
        RawRequestCase{"Line8190", "HEAD /ping HTTP/1.1\r\n" + lineOfLength(8190) + "\r\n", 200, false},
        RawRequestCase{"Line8191", "HEAD /ping HTTP/1.1\r\n" + lineOfLength(8191) + "\r\n", 431, true},
        // A line that never ends is refused as soon as it is too long.
        RawRequestCase{"EndlessLine", "GET /ping HTTP/1.1\r\nX-Long: " + QByteArray(9000, 'a'), 431, true},
        RawRequestCase{"EndlessRequestLine", "GET /" + QByteArray(9000, 'a'), 431, true},
        // The whole head, its final blank line included, may hold 16,384 bytes, not one more,
        // however its lines stay within their own limits.
        RawRequestCase{"HeadAtTheCap", headOfSize(kHeadCap), 200, false},
        RawRequestCase{"HeadOneByteOver", headOfSize(kHeadCap + 1), 431, true},
        RawRequestCase{"SeventeenLinesOf1000",
                       "HEAD /ping HTTP/1.1\r\n" + lineOfLength(1000).repeated(17) + "\r\n", 431, true},
        // Blank lines before the request line belong to its head.
        RawRequestCase{"StrayBlankLinesPushTheHeadOver", "\r\n" + headOfSize(kHeadCap - 1), 431, true},
        // A line that has not ended is refused once the head could not end within the limit.
        RawRequestCase{"UnendedLinePastTheCap",
                       headOfSize(kHeadCap).left(kHeadCap - 200) + QByteArray(300, 'q'), 431, true},
        RawRequestCase{"UnendedLineAtTheCap",
                       headOfSize(kHeadCap).left(kHeadCap - 200) + QByteArray(200, 'q'), 431, true},
        RawRequestCase{"PostWithBody", "POST /ping HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123456789", 405,
                       true},
        RawRequestCase{"PostWithoutLength", "POST /ping HTTP/1.1\r\n\r\n", 400, true},
        RawRequestCase{"GetWithBody", "GET /ping HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", 400, true},
        // A body announced by a transfer coding, or by two lengths that disagree, cannot be
        // told from the next request: answered 400 and closed, the body never read as a request.
        RawRequestCase{"GetWithTransferEncoding",
                       "GET /ping HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                       "1a\r\nHEAD /ping HTTP/1.1\r\n\r\n\r\n0\r\n\r\n",
                       400, true},
        RawRequestCase{"HeadWithTransferEncoding", "HEAD /ping HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n",
                       400, true},
        RawRequestCase{"GetWithDifferingLengths",
                       "GET /ping HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 24\r\n\r\n"
                       "HEAD /ping HTTP/1.1\r\n\r\n",
                       400, true},
        RawRequestCase{"PostWithDifferingLengths",
                       "POST /ping HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc", 400, true},
        RawRequestCase{"GetWithTwoZeroLengths",
                       "HEAD /ping HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 0\r\n\r\n", 200, false},
        RawRequestCase{"GetWithBadLength", "GET /ping HTTP/1.1\r\nContent-Length: x\r\n\r\n", 400, true},
        // A length too large for 64 bits is still a length other than 0.
        RawRequestCase{"GetWithHugeLength",
                       "GET /ping HTTP/1.1\r\nContent-Length: 18446744073709551616\r\n\r\n", 400, true},
        RawRequestCase{"OtherMethod", "DELETE /ping HTTP/1.1\r\n\r\n", 405, true},
        // A version the server does not speak: what follows cannot be read as a request.
        RawRequestCase{"OtherVersion", "GET /ping HTTP/2.0\r\n\r\n", 505, true},
        RawRequestCase{"GarbageLine", "hello\r\n\r\n", 400, true},
        RawRequestCase{"FieldWithoutColon", "GET /ping HTTP/1.1\r\nno colon here\r\n\r\n", 400, true},
        RawRequestCase{"WebSocketUpgrade", "GET /ping HTTP/1.1\r\nUpgrade: websocket\r\n\r\n", 404, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The head limit holds however the head is cut into pieces on the way: each piece is taken
// by the server before the next is sent.
TEST_F(ConnectionRules, HeadLimitHoldsForAHeadArrivingInPieces)
{
    struct Case {
        const char* name;
        qsizetype headBytes;
        int status;
    };
    for (const Case& c : {Case{"AtTheCap", kHeadCap, 200}, Case{"OneByteOver", kHeadCap + 1, 431}}) {
        SCOPED_TRACE(c.name);
        const QByteArray head = headOfSize(c.headBytes);
        HttpTestClient client;
        ASSERT_TRUE(client.connectTo(port_));
        // 1 byte, 3 bytes, a piece that ends mid-line, the rest up to the final CRLF (each
        // taken before the next goes), then that CRLF.
        qsizetype offset = 0;
        for (const qsizetype piece : {qsizetype(1), qsizetype(3), qsizetype(4093), head.size() - 4099}) {
            ASSERT_TRUE(client.send(head.mid(offset, piece)));
            offset += piece;
            waitUntilServerTookEverything(client);
        }
        EXPECT_EQ(client.unreadBytes(), 0) << "answered before the head was complete";
        ASSERT_TRUE(client.send(head.mid(offset)));
        auto answer = client.readHead(3000);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        if (c.status == 431) {
            EXPECT_TRUE(client.waitForClose());
        }
    }
}

// The limit is one request's: a kept connection carries any number of heads each within it,
// sent one by one or pipelined in one write, and refuses the first that is not.
TEST_F(ConnectionRules, HeadLimitIsPerRequestOnAKeptConnection)
{
    const QByteArray kept = "Connection: Keep-Alive\r\n";
    HttpTestClient client;
    ASSERT_TRUE(client.connectTo(port_));
    ASSERT_TRUE(client.send(headOfSize(kHeadCap, kept)));
    ASSERT_TRUE(
        client.send(headOfSize(12'000, kept) + headOfSize(12'000, kept) + headOfSize(kHeadCap, kept)));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        auto answer = client.readResponse(true);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->headers.value("Connection"), QStringLiteral("Keep-Alive"));
    }
    ASSERT_TRUE(client.send(headOfSize(10'000, kept) + headOfSize(kHeadCap + 1, kept)));
    auto within = client.readResponse(true);
    ASSERT_TRUE(within);
    EXPECT_EQ(within->status, 200);
    auto over = client.readResponse(true);
    ASSERT_TRUE(over);
    EXPECT_EQ(over->status, 431);
    EXPECT_EQ(over->headers.value("Connection"), QStringLiteral("close"));
    EXPECT_TRUE(client.waitForClose());
}

// curl sending its fields from a list, as a user adds them with many -H: a head past the limit
// gets 431, and curl reports the answer, not a broken connection, even when it sends far more
// than the server reads.
TEST_F(ConnectionRules, CurlWithTooManyFieldsGets431)
{
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) GTEST_SKIP() << "curl is not installed";
    struct Case {
        const char* name;
        int lines;
        int lineBytes;
        QByteArray status;
    };
    for (const Case& c : {Case{"Within", 15, 1000, "200"}, Case{"SeventeenOf1000", 17, 1000, "431"},
                          Case{"NinetyNineOf8000", 99, 8000, "431"}}) {
        SCOPED_TRACE(c.name);
        QByteArray fields;
        for (int i = 0; i < c.lines; ++i) {
            const QByteArray name = "X-Pad-" + QByteArray::number(i) + ": ";
            fields += name + QByteArray(c.lineBytes - name.size() - 2, 'p') + "\n";
        }
        const auto run = testing_support::ChildProcess::run(
            curl,
            {QStringLiteral("-sS"), QStringLiteral("-I"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
             QStringLiteral("-w"), QStringLiteral("%{http_code}"), QStringLiteral("-H"), QStringLiteral("@-"),
             QStringLiteral("http://127.0.0.1:%1/ping").arg(port_)},
            fields);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.err.constData();
        EXPECT_EQ(run.out, c.status);
    }
}

TEST_F(ConnectionRules, IdleKeptConnectionClosesAfterTheLineTimeout)
{
    orv::FakeClock clock;
    orv::ScopedClock installed(clock);
    HttpTestClient client;
    ASSERT_TRUE(client.connectTo(port_));
    ASSERT_TRUE(client.sendRequest("HEAD", "/ping", "Connection: Keep-Alive\r\n"));
    ASSERT_TRUE(client.readResponse(true));
    waitUntilServerTookEverything(client);  // the answer's end starts the idle time

    clock.advance(29'000'000'000);
    server_->checkTimeouts();
    EXPECT_FALSE(client.waitForClose(200));
    // Each complete line restarts the clock; a header that stops coming does not.
    ASSERT_TRUE(client.send("HEAD /ping HTTP/1.1\r\nX-Partial: "));
    waitUntilServerTookEverything(client);
    clock.advance(29'000'000'000);
    server_->checkTimeouts();
    EXPECT_FALSE(client.waitForClose(200));
    clock.advance(2'000'000'000);
    server_->checkTimeouts();
    EXPECT_TRUE(client.waitForClose(2000));
}

TEST_F(ConnectionRules, HeaderTrickledLineByLineClosesAtTheHeaderDeadline)
{
    orv::FakeClock clock;
    orv::ScopedClock installed(clock);
    // The header's time counts from the connection's start, and on a kept connection from the
    // end of the previous answer.
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "kept" : "new");
        HttpTestClient client;
        ASSERT_TRUE(client.connectTo(port_));
        if (kept) {
            ASSERT_TRUE(client.sendRequest("HEAD", "/ping", "Connection: Keep-Alive\r\n"));
            ASSERT_TRUE(client.readResponse(true));
        }
        // The server must have taken the connection up, or finished the answer, before the
        // clock moves.
        waitUntilServerTookEverything(client);
        // Every line comes inside the line time-out; the header as a whole does not.
        for (const QByteArray& line :
             {QByteArray("HEAD /ping HTTP/1.1\r\n"), QByteArray("X-Trickle: x\r\n")}) {
            clock.advance(29'000'000'000);
            ASSERT_TRUE(client.send(line));
            waitUntilServerTookEverything(client);
            server_->checkTimeouts();
            EXPECT_FALSE(client.waitForClose(200)) << line.constData();
        }
        clock.advance(3'000'000'000);  // 61 s in all, 3 s since the last line
        server_->checkTimeouts();
        EXPECT_TRUE(client.waitForClose(2000));
        EXPECT_FALSE(client.readHead(200));  // closed without an answer
    }
}

TEST_F(ConnectionRules, ShortTimeoutClosesASilentConnectionInRealTime)
{
    startServer(200'000'000);  // 0.2 s instead of 30 s
    HttpTestClient client;
    ASSERT_TRUE(client.connectTo(port_));
    EXPECT_TRUE(client.waitForClose(3000));
}

// At the cap the connection that has waited longest for a request makes room, once it has had
// time to send one; connections that are answering one, or that have only just started waiting,
// are never closed for a newcomer, which is refused instead.
TEST_F(ConnectionRules, AtTheCapTheLongestWaitingConnectionMakesRoom)
{
    orv::FakeClock clock;
    orv::ScopedClock installed(clock);
    server_->stop();
    server_ = ORNXHTTPServer::create();
    server_->setListenAddress(QHostAddress::LocalHost);
    server_->setPortRange(0, 0);
    server_->setMaxConnections(3);
    server_->setMaxConnectionsPerPeer(3);
    ASSERT_TRUE(server_->start());
    const quint16 port = server_->port();
    auto context = makeMirrorContext();
    const QString stream = QStringLiteral("/mirror/") + context->contextID();

    HttpTestClient silent, kept, busy;
    ASSERT_TRUE(silent.connectTo(port));
    waitUntilServerTookEverything(silent);
    ASSERT_TRUE(busy.connectTo(port));
    ASSERT_TRUE(busy.sendRequest("GET", stream));
    ASSERT_TRUE(busy.readHead());  // answering: the host holds its read
    ASSERT_TRUE(kept.connectTo(port));
    ASSERT_TRUE(kept.sendRequest("HEAD", "/ping", "Connection: Keep-Alive\r\n"));
    ASSERT_TRUE(kept.readResponse(true));  // waiting for its next request since now
    waitUntilServerTookEverything(kept);

    // Neither has had time to ask yet: the newcomer goes.
    HttpTestClient early;
    ASSERT_TRUE(early.connectTo(port));
    EXPECT_TRUE(early.waitForClose());
    for (HttpTestClient* waiting : {&silent, &kept}) EXPECT_FALSE(waiting->waitForClose(100));

    clock.advance(ORNXConnectionShare::kTimeToAskNs);
    HttpTestClient first, second;
    ASSERT_TRUE(first.connectTo(port));
    EXPECT_TRUE(silent.waitForClose());
    waitUntilServerTookEverything(first);
    ASSERT_TRUE(second.connectTo(port));
    EXPECT_TRUE(kept.waitForClose());
    waitUntilServerTookEverything(second);
    EXPECT_EQ(server_->connectionCount(), 3u);
    ASSERT_TRUE(second.sendRequest("HEAD", "/ping"));
    auto answer = second.readResponse(true);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_TRUE(second.waitForClose());  // no keep-alive: its room is free again
    syncWithConnectionThread();

    // Everyone answering: the newcomer goes, the streams stay.
    HttpTestClient busyToo, refused;
    ASSERT_TRUE(first.sendRequest("GET", stream));
    ASSERT_TRUE(first.readHead());
    ASSERT_TRUE(busyToo.connectTo(port));  // takes the room the ping left
    ASSERT_TRUE(busyToo.sendRequest("GET", stream));
    ASSERT_TRUE(busyToo.readHead());
    ASSERT_TRUE(refused.connectTo(port));
    EXPECT_TRUE(refused.waitForClose());
    for (HttpTestClient* reader : {&busy, &first, &busyToo}) EXPECT_FALSE(reader->waitForClose(100));
    ORNXHLSClient::sharedClient().closeContextWithID(context->contextID());
}

// One peer address cannot lock the others out: connections that send nothing, and file
// requests that stop reading, fill its own share of the cap only.
TEST_F(ConnectionRules, OnePeerCannotLockOtherPeersOut)
{
    const QString big = writeFile(QStringLiteral("big.bin"), QByteArray(4 * 1024 * 1024, 'b'));
    auto context = makeMirrorContext();
    std::vector<std::unique_ptr<HttpTestClient>> flood;
    const auto open = [&](bool fileRequest) {
        flood.push_back(std::make_unique<HttpTestClient>());
        HttpTestClient& client = *flood.back();
        ASSERT_TRUE(client.connectTo(port_));
        if (fileRequest) {
            ASSERT_TRUE(client.sendRequest("GET", QStringLiteral("/big.bin")));
        }
        ASSERT_TRUE(testing_support::runUntil([&] { return client.serverTookEverythingOrClosed(); }));
    };
    for (int i = 0; i < 10; ++i) open(true);
    for (size_t i = 0; i < ORNXHTTPServer::kMaxConnections; ++i) open(false);
    syncWithConnectionThread();
    EXPECT_LE(server_->connectionCount(), ORNXHTTPServer::kMaxConnectionsPerPeer);

    HttpTestClient ping;
    ASSERT_TRUE(ping.connectTo(port_, "127.0.0.1", "127.0.0.2"));
    ASSERT_TRUE(ping.sendRequest("GET", "/ping"));
    auto pong = ping.readResponse();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->body, QByteArray("pong"));
    HttpTestClient stream;
    ASSERT_TRUE(stream.connectTo(port_, "127.0.0.1", "127.0.0.2"));
    ASSERT_TRUE(stream.sendRequest("GET", QStringLiteral("/mirror/") + context->contextID()));
    auto head = stream.readHead();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    const QByteArray data = packets(3);
    delegate_->queueTSData(data);
    EXPECT_EQ(stream.readExactly(data.size()), data);
    ORNXHLSClient::sharedClient().closeContextWithID(context->contextID());
}

// Readers that stop reading a long answer: at the cap they make room like idle connections
// once stalled for a while, and every one of them is closed when it stays stalled.
TEST_F(ConnectionRules, StalledReadersMakeRoomAndTimeOut)
{
    orv::FakeClock clock;
    orv::ScopedClock installed(clock);
    server_->stop();
    server_ = ORNXHTTPServer::create();
    server_->setListenAddress(QHostAddress::LocalHost);
    server_->setPortRange(0, 0);
    server_->setMaxConnections(3);
    ASSERT_TRUE(server_->start());
    port_ = server_->port();
    // Larger than what the two sockets' buffers hold, so the server always has bytes waiting.
    writeFile(QStringLiteral("huge.bin"), QByteArray(48 * 1024 * 1024, 'h'));
    std::vector<std::unique_ptr<HttpTestClient>> readers;
    for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        readers.push_back(std::make_unique<HttpTestClient>());
        ASSERT_TRUE(readers.back()->connectTo(port_, "127.0.0.1", from));
        ASSERT_TRUE(readers.back()->sendRequest("GET", QStringLiteral("/huge.bin")));
        ASSERT_TRUE(readers.back()->readHead());  // and then nothing more
    }
    // Counted on the server: reading on the test's side would unstall the readers.
    const auto stillOpen = [&] {
        syncWithConnectionThread();
        return server_->connectionCount();
    };
    // The readers' sockets fill up; once they stay full, the server holds bytes it cannot send.
    std::vector<qint64> unread(readers.size(), -1);
    QElapsedTimer steady;
    ASSERT_TRUE(testing_support::runUntil(
        [&] {
            bool same = true;
            for (size_t i = 0; i < readers.size(); ++i) {
                const qint64 now = readers[i]->unreadBytes();
                same = same && now > 0 && now == unread[i];
                unread[i] = now;
            }
            if (!same) steady.invalidate();
            if (same && !steady.isValid()) steady.start();
            return steady.isValid() && steady.elapsed() >= 500;
        },
        30000));
    // A reader that has just stopped keeps its room; one stalled long enough gives it up.
    syncWithConnectionThread();
    HttpTestClient early;
    ASSERT_TRUE(early.connectTo(port_, "127.0.0.1", "127.0.0.5"));
    EXPECT_TRUE(early.waitForClose(2000));
    std::optional<HttpTestResponse> pong;
    for (int round = 0; round < 4 && !pong; ++round) {
        clock.advance(ORNXHTTPConnectionBase::kStalledForRoomNs + 1);
        syncWithConnectionThread();
        HttpTestClient ping;
        ASSERT_TRUE(ping.connectTo(port_, "127.0.0.1", "127.0.0.5"));
        ASSERT_TRUE(ping.sendRequest("GET", "/ping"));
        pong = ping.readResponse(false, 2000);
    }
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->body, QByteArray("pong"));
    EXPECT_EQ(stillOpen(), 2u);

    // No byte taken for the stall time-out: closed without anyone asking for room.
    for (int round = 0; round < 3 && stillOpen() > 0; ++round) {
        clock.advance(ORNXHTTPConnectionBase::kWriteStallTimeoutNs + 1);
        syncWithConnectionThread();
        server_->checkTimeouts();
    }
    EXPECT_EQ(stillOpen(), 0u);
}

// A reader that never reads a slow live stream: the kernel would take megabytes of it (a
// minute and more of a still screen) before a byte waited on our side. Counted by what the
// peer has taken, the reader is stalled once its receive window is full, and the stall
// time-out closes it in time.
TEST_F(ConnectionRules, AReaderThatNeverReadsASlowStreamIsClosedInTime)
{
    orv::FakeClock clock;
    orv::ScopedClock installed(clock);
    auto context = makeMirrorContext();
    HttpTestClient reader;
    ASSERT_TRUE(reader.connectTo(port_));
    ASSERT_TRUE(reader.sendRequest("GET", QStringLiteral("/mirror/") + context->contextID()));
    ASSERT_TRUE(reader.readHead());  // and then nothing more
    // A second of a still screen: 16 KB, so a minute of it stays far below what the kernel's
    // send buffer takes in.
    const QByteArray second = packets(88);
    const auto feedOneSecond = [&] {
        delegate_->queueTSData(second);
        // Taken and handed to the socket: the stream asks for the next second.
        ASSERT_TRUE(testing_support::runUntil(
            [&] { return delegate_->pendingTSReads() > 0 || server_->connectionCount() == 0; }));
        syncWithConnectionThread();
    };
    // Half a minute of it fills the reader's receive window; then what the kernels hold
    // settles (in real time).
    for (int i = 0; i < 30; ++i) feedOneSecond();
    qint64 unread = -1;
    QElapsedTimer steady;
    ASSERT_TRUE(testing_support::runUntil(
        [&] {
            const qint64 now = reader.unreadBytes();
            if (now != unread || now <= 0) steady.invalidate();
            if (now == unread && now > 0 && !steady.isValid()) steady.start();
            unread = now;
            return steady.isValid() && steady.elapsed() >= 1000;
        },
        30000));
    // From now on the reader takes nothing while the stream goes on: closed after the stall
    // time-out, not before.
    const int64_t timeoutS = ORNXHTTPConnectionBase::kWriteStallTimeoutNs / 1'000'000'000;
    for (int64_t seconds = 0; seconds <= timeoutS + 2 && server_->connectionCount() > 0; ++seconds) {
        if (seconds == timeoutS - 1) {
            EXPECT_EQ(server_->connectionCount(), 1u) << "closed before the stall time-out";
        }
        feedOneSecond();
        clock.advance(1'000'000'000);
        server_->checkTimeouts();
        syncWithConnectionThread();
    }
    EXPECT_EQ(server_->connectionCount(), 0u) << "unread " << reader.unreadBytes();
    ORNXHLSClient::sharedClient().closeContextWithID(context->contextID());
}

TEST_F(ConnectionRules, LoopbackRequestsFromWebPagesAreRefused)
{
    struct Case {
        const char* name;
        QByteArray request;
        int status;
    };
    const QByteArray hostLine = "Host: 127.0.0.1:" + QByteArray::number(port_) + "\r\n";
    for (const Case& c : {
             Case{"Origin", "HEAD /ping HTTP/1.1\r\n" + hostLine + "Origin: http://evil.example\r\n\r\n",
                  403},
             Case{"NameHost", "HEAD /ping HTTP/1.1\r\nHost: rebound.example:8080\r\n\r\n", 403},
             Case{"LocalhostName", "HEAD /ping HTTP/1.1\r\nHost: localhost\r\n\r\n", 403},
             Case{"IPv4Host", "HEAD /ping HTTP/1.1\r\n" + hostLine + "\r\n", 200},
             Case{"IPv6Host", "HEAD /ping HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n", 200},
             Case{"NoHost", "HEAD /ping HTTP/1.0\r\n\r\n", 200},
         }) {
        SCOPED_TRACE(c.name);
        HttpTestClient client;
        ASSERT_TRUE(client.connectTo(port_));
        ASSERT_TRUE(client.send(c.request));
        auto answer = client.readHead();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
    }
}

// A response that always lives at the same address, as a freed response's successor may.
// The first, as it finishes, reports a failure late; the second delays its headers a little.
class SameSlotResponse : public ORNXHTTPResponse {
public:
    SameSlotResponse(std::weak_ptr<ORNXHTTPConnection> connection, bool first)
        : connection_(std::move(connection)), first_(first)
    {
    }
    static void* operator new(size_t size)
    {
        EXPECT_LE(size, sizeof(slot_));
        EXPECT_FALSE(slotTaken_);
        slotTaken_ = true;
        return slot_;
    }
    static void operator delete(void*) { slotTaken_ = false; }

    uint64_t contentLength() override { return 0; }
    uint64_t offset() override { return 0; }
    void setOffset(uint64_t) override {}
    QByteArray readDataOfLength(uint64_t) override { return {}; }
    bool isDone() override { return true; }
    bool delayResponeHeaders() override
    {
        if (first_ || released_) return false;
        released_ = true;
        if (auto connection = connection_.lock()) connection->responseHasAvailableData(this, 200'000'000);
        return true;
    }
    void connectionDidClose() override
    {
        if (auto connection = connection_.lock(); first_ && connection) connection->responseDidAbort(this);
    }

private:
    alignas(std::max_align_t) static inline unsigned char slot_[256];
    static inline bool slotTaken_ = false;
    std::weak_ptr<ORNXHTTPConnection> connection_;
    const bool first_;
    bool released_ = false;
};

class SameSlotDelegate : public FakeOrvantideDelegate {
public:
    std::optional<bool> willRespondWithResponse(const QString&) override { return true; }
    std::optional<std::shared_ptr<ORNXHTTPResponse>> responseForPath(
        const QString& path, const std::shared_ptr<ORNXHTTPConnection>& connection, bool) override
    {
        return std::shared_ptr<ORNXHTTPResponse>(new SameSlotResponse(connection, path.endsWith("/a")));
    }
};

// A late report of a finished response does not touch the next response on the connection,
// even one at the same address.
TEST_F(ConnectionRules, LateReportOfAFinishedResponseLeavesTheNextAlone)
{
    const auto delegate = std::make_shared<SameSlotDelegate>();  // the facade holds it weakly
    sdk_->setDelegate(delegate);
    HttpTestClient client;
    ASSERT_TRUE(client.connectTo(port_));
    ASSERT_TRUE(
        client.send("HEAD /mirror/a HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n"
                    "HEAD /mirror/b HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n"));
    for (const char* name : {"a", "b"}) {
        SCOPED_TRACE(name);
        auto answer = client.readResponse(true);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
    }
}

// A head of many long lines is answered as usual, but only its first kilobyte is logged, with
// the number of bytes left out.
TEST_F(ConnectionRules, LoggedRequestHeadIsCapped)
{
    testing_support::LogCapture log;
    ASSERT_TRUE(log.isOpen());
    QByteArray lines;
    for (int i = 0; i < 2; ++i)
        lines += "X-Pad-" + QByteArray::number(i) + ": " + QByteArray(7000, 'Q') + "\r\n";
    HttpTestClient client;
    ASSERT_TRUE(client.connectTo(port_));
    ASSERT_TRUE(client.sendRequest("HEAD", "/ping", lines));
    auto answer = client.readResponse(true);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    const QByteArray logged = log.text();
    EXPECT_TRUE(logged.contains("HEAD /ping HTTP/1.1"));
    EXPECT_TRUE(logged.contains(QByteArray(900, 'Q')));
    EXPECT_FALSE(logged.contains(QByteArray(ORNXHTTPConnection::kMaxLoggedHeadBytes, 'Q')));
    EXPECT_TRUE(logged.contains("bytes left out)"));
}

// A request's path is logged as it came: its escapes ("%5F", "%6A") never take the text of the
// values logged after it (the peer's port, the renderer).
TEST_F(ConnectionRules, LoggedRequestPathKeepsItsEscapes)
{
    testing_support::LogCapture log;
    ASSERT_TRUE(log.isOpen());
    const QByteArray path = "/a%5Fb%6Ac.mp4";
    HttpTestClient client;
    ASSERT_TRUE(client.connectTo(port_));
    ASSERT_TRUE(client.sendRequest(QStringLiteral("GET"), QString::fromLatin1(path)));
    auto answer = client.readResponse(true);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 404);
    EXPECT_TRUE(log.text().contains("GET " + path + "\n" + ORNXLogText::kContinuationMark +
                                    "Request from: 127.0.0.1:"))
        << log.text().constData();
}

// A page on this machine reaches the server through its LAN address as easily as through
// loopback: every address of this machine follows the same rule.
TEST(LocalRequestGuard, WebPageRulesHoldForEveryAddressOfThisMachine)
{
    const QList<QHostAddress> own{QHostAddress("192.168.1.5"), QHostAddress("fe80::1%eth0"),
                                  QHostAddress("2001:db8::5")};
    struct Case {
        const char* name;
        const char* peer;
        QByteArray header;  // lines after the request line
        bool acceptable;
    };
    for (const Case& c : {
             Case{"LanOrigin", "192.168.1.5", "Host: 192.168.1.5:8080\nOrigin: http://evil.example", false},
             Case{"LanNameHost", "192.168.1.5", "Host: rebound.evil.example", false},
             Case{"MappedLanNameHost", "::ffff:192.168.1.5", "Host: rebound.evil.example", false},
             Case{"LinkLocalOrigin", "fe80::1%eth1", "Host: [fe80::1]:8080\nOrigin: http://evil.example",
                  false},
             Case{"GlobalV6NameHost", "2001:db8::5", "Host: rebound.evil.example", false},
             Case{"LanIPHost", "192.168.1.5", "Host: 192.168.1.5:8080", true},
             Case{"LoopbackOrigin", "127.0.0.1", "Host: 127.0.0.1\nOrigin: http://evil.example", false},
             // Other machines: a television sends whatever Host it was handed.
             Case{"TelevisionNameHost", "192.168.1.20", "Host: rebound.evil.example", true},
             Case{"TelevisionOrigin", "192.168.1.20", "Host: 192.168.1.5\nOrigin: http://tv.app", true},
         }) {
        SCOPED_TRACE(c.name);
        ORNXHTTPRequest request;
        ASSERT_EQ(request.appendLine("GET /file.mp4 HTTP/1.1"), ORNXHTTPRequest::LineResult::NeedMore);
        for (const QByteArray& line : c.header.split('\n'))
            ASSERT_EQ(request.appendLine(line), ORNXHTTPRequest::LineResult::NeedMore);
        ASSERT_EQ(request.appendLine({}), ORNXHTTPRequest::LineResult::HeaderComplete);
        EXPECT_EQ(ORNXRequestGuard::isAcceptableLocalRequest(QHostAddress(QString::fromLatin1(c.peer)),
                                                             request, own),
                  c.acceptable);
    }
}

// Every client learns the length of a body that has one, whichever device is the current one.
TEST_F(ConnectionRules, ContentLengthForEveryClient)
{
    struct Case {
        const char* name;
        int32_t kind;
        bool rokuSupport;
    };
    for (const Case& c : {Case{"Roku", 4, true}, Case{"RokuSwitchedOff", 4, false}, Case{"DLNA", 1, true}}) {
        SCOPED_TRACE(c.name);
        makeCurrentDevice(QStringLiteral("AnyTV"), c.kind);
        features_->roku = c.rokuSupport;
        HttpTestClient client;
        ASSERT_TRUE(client.connectTo(port_));
        ASSERT_TRUE(client.sendRequest("GET", "/ping"));
        auto answer = client.readResponse();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->headers.value("Content-Length"), QStringLiteral("4"));
        EXPECT_EQ(answer->body, QByteArray("pong"));
    }
}

}  // namespace

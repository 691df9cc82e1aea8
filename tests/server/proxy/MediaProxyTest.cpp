// The media proxy against upstream servers of the test's own on loopback: what it relays,
// what it rewrites, the ICY answers of radio servers, redirects, answers without a body, and
// the URLs it refuses.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "ORNXCommon/ORNXFetchTarget.h"
#include "ORNXModel/MediaItems/ORNXMediaItem.h"
#include "platform/Clock.h"
#include "platform/SerialQueue.h"
#include "server/HttpTestClient.h"
#include "server/ProxyTestFixture.h"
#include "server/http/ORNXHTTPConnection.h"
#include "server/http/ORNXHTTPConnectionBase.h"
#include "server/http/ORNXHTTPServer.h"
#include "server/proxy/ORNXChunkedReader.h"
#include "server/proxy/ORNXProxyConnection.h"
#include "server/proxy/ORNXProxyContext.h"
#include "server/proxy/ORNXProxyService.h"
#include "server/proxy/ORNXURLSignature.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/RawTestServer.h"
#include "support/RunLoop.h"
#include "support/ThreadGroup.h"
#include "support/TimeScale.h"

namespace {

// An upstream that answers every request with a body of `total` bytes, streamed.
RawTestServer::Handler answersWithABodyOf(qint64 total)
{
    return [total](const RawTestServer::Request&) {
        RawTestServer::Answer answer = RawTestServer::http(200, {});
        answer.bytes.replace("Content-Length: 0", "Content-Length: " + QByteArray::number(total));
        answer.streamBytes = total;
        return answer;
    };
}

class MediaProxy : public ProxyTestFixture {
protected:
    // Everything the proxy answers to `request` until it closes the connection.
    QByteArray exchange(const QByteArray& request)
    {
        HttpTestClient client;
        if (!client.connectTo(proxy_->portNumber())) return {};
        client.send(request);
        return client.readExactly(1 << 30, 20000);
    }
    QByteArray get(const QString& target, const QByteArray& extra = {}, const QByteArray& method = "GET")
    {
        return exchange(method + ' ' + target.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n");
    }
    QString pathOf(const QString& remote)
    {
        return QUrl(proxy_->mangledUrlForRealUrl(remote).value_or(QString()))
            .toString(QUrl::FullyEncoded | QUrl::RemoveScheme | QUrl::RemoveAuthority);
    }
    static QByteArray body(const QByteArray& answer) { return answer.mid(answer.indexOf("\r\n\r\n") + 4); }
    static QByteArray statusLine(const QByteArray& answer) { return answer.left(answer.indexOf("\r\n")); }
};

TEST_F(MediaProxy, RefusesUrlsTheAppDidNotProduce)
{
    RawTestServer upstream([](const RawTestServer::Request&) { return RawTestServer::http(200, "secret"); });
    const QString remote = upstream.baseURL() + QStringLiteral("/a.mp3");
    const QString signedPath = pathOf(remote);
    ASSERT_TRUE(signedPath.startsWith(QLatin1Char('/')));
    QString tampered = signedPath;
    tampered.replace(QStringLiteral("a.mp3"), QStringLiteral("b.mp3"));
    const QString unsignedPath = QStringLiteral("/http/127.0.0.1:%1/a.mp3").arg(upstream.port());
    struct Case {
        const char* name;
        QString target;
        QByteArray status;
    };
    for (const Case& c :
         {Case{"Unsigned", unsignedPath, "403"},
          Case{"ForgedSignature", QStringLiteral("/0123456789abcdef0123456789abcdef") + unsignedPath, "403"},
          Case{"SignatureOfAnotherURL", tampered, "403"}, Case{"ProxyAlone", QStringLiteral("/proxy"), "404"},
          Case{"UnknownToken", QStringLiteral("/proxy/0000.mp3"), "404"},
          Case{"Root", QStringLiteral("/"), "404"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(statusLine(get(c.target)).contains(c.status)) << statusLine(get(c.target)).constData();
    }
    EXPECT_EQ(upstream.requests().size(), 0u);
    EXPECT_FALSE(proxy_->mangledUrlForRealUrl(QStringLiteral("file:///etc/passwd")).has_value());
    EXPECT_FALSE(proxy_->mangledUrlForRealUrl(QString()).has_value());
}

// A signed URL lives as long as the context it was made with: pushed out of the pool by
// newer ones, it is refused like a forged one.
TEST_F(MediaProxy, SignedUrlDiesWithItsContext)
{
    RawTestServer upstream([](const RawTestServer::Request&) { return RawTestServer::http(200, "body"); });
    const QString first = pathOf(upstream.baseURL() + QStringLiteral("/first.mp3"));
    EXPECT_TRUE(statusLine(get(first)).contains("200"));
    for (size_t i = 0; i < ORNXProxyService::kMaxPooledContexts; ++i)
        pathOf(upstream.baseURL() + QStringLiteral("/later%1.mp3").arg(i));
    EXPECT_TRUE(statusLine(get(first)).contains("403"));
    EXPECT_EQ(upstream.requests().size(), 1u);
}

TEST_F(MediaProxy, CurlGetsTheBodyWithRewrittenHeaders)
{
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) GTEST_SKIP() << "curl is not installed";
    QByteArray payload(300'000, '\0');
    for (int i = 0; i < payload.size(); ++i) payload[i] = char(i * 7);
    RawTestServer upstream([&](const RawTestServer::Request& request) {
        const QByteArray range = request.header("Range");
        if (range == "bytes=1000-")
            return RawTestServer::http(206, payload.mid(1000),
                                       "Content-Range: bytes 1000-299999/300000\r\nEtag: \"x\"\r\n");
        return RawTestServer::http(200, payload, "Etag: \"x\"\r\n");
    });
    const QString remote = upstream.baseURL() + QStringLiteral("/music/track.mp3?sid=1");
    const QString url = proxy_->mangledUrlForRealUrl(remote).value();
    EXPECT_TRUE(url.endsWith(QLatin1String("/track.mp3?sid=1"))) << url.toStdString();

    const auto full =
        testing_support::ChildProcess::run(curl, {QStringLiteral("-s"), QStringLiteral("-i"), url});
    ASSERT_EQ(full.exitCode, 0);
    EXPECT_EQ(body(full.out), payload);
    const QByteArray head = full.out.left(full.out.indexOf("\r\n\r\n")).toLower();
    EXPECT_TRUE(head.startsWith("http/1.1 200"));
    EXPECT_TRUE(head.contains("content-type: audio/mpeg"));
    EXPECT_TRUE(head.contains("transfermode.dlna.org: streaming"));
    EXPECT_TRUE(head.contains("accept-ranges: bytes"));
    EXPECT_FALSE(head.contains("etag"));
    // One request per connection: the header says the connection ends with the body.
    EXPECT_TRUE(head.contains("\r\nconnection: close\r\n")) << head.constData();
    EXPECT_FALSE(head.contains("keep-alive"));

    const auto ranged = testing_support::ChildProcess::run(
        curl, {QStringLiteral("-s"), QStringLiteral("-H"), QStringLiteral("Range: bytes=1000-"), url});
    EXPECT_EQ(ranged.out, payload.mid(1000));
    const auto requests = upstream.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests.at(0).target, "/music/track.mp3?sid=1");
    EXPECT_EQ(requests.at(0).header("User-Agent"), ORNXProxyConnection::kUserAgent);
    EXPECT_EQ(requests.at(0).header("Host"), QByteArray("127.0.0.1:") + QByteArray::number(upstream.port()));
    EXPECT_EQ(requests.at(1).header("Range"), "bytes=1000-");
}

TEST_F(MediaProxy, FollowsRedirectsHopByHop)
{
    RawTestServer target(
        [](const RawTestServer::Request&) { return RawTestServer::http(200, "moved body"); });
    const QByteArray location = target.baseURL().toUtf8() + "/final.mp3";
    RawTestServer first([&](const RawTestServer::Request& request) {
        if (request.target == "/start.mp3") return RawTestServer::http(302, {}, "Location: /hop.mp3\r\n");
        return RawTestServer::http(307, {}, "Location: " + location + "\r\n");
    });
    const QByteArray answer = get(pathOf(first.baseURL() + QStringLiteral("/start.mp3")));
    EXPECT_TRUE(statusLine(answer).contains("200")) << answer.constData();
    EXPECT_EQ(body(answer), "moved body");
    ASSERT_EQ(first.requests().size(), 2u);
    EXPECT_EQ(first.requests().at(1).target, "/hop.mp3");
    ASSERT_EQ(target.requests().size(), 1u);
    EXPECT_EQ(target.requests().at(0).header("Host"),
              QByteArray("127.0.0.1:") + QByteArray::number(target.port()));
}

// A server named by its address is dialled there, with no lookup of it (a name server would
// be asked for the address's name). silent_name_server_test.sh runs this against a name server
// that never answers and counts what it is asked; the server is not on 127.0.0.1, whose name
// the resolver knows without asking.
TEST_F(MediaProxy, RelaysFromAServerNamedByItsAddress)
{
    RawTestServer upstream(
        [](const RawTestServer::Request&) { return RawTestServer::http(200, "by address"); },
        RawTestServer::Role::Upstream, QHostAddress(QStringLiteral("127.0.0.2")));
    ASSERT_NE(upstream.port(), 0);
    const QByteArray answer = get(pathOf(upstream.baseURL() + QStringLiteral("/a.mp3")));
    EXPECT_TRUE(statusLine(answer).contains("200")) << answer.constData();
    EXPECT_EQ(body(answer), "by address");
}

TEST_F(MediaProxy, NeverReachesThisMachineThroughAnyHop)
{
    // A service only this machine should reach, and an upstream that points there.
    RawTestServer secret([](const RawTestServer::Request&) { return RawTestServer::http(200, "secret"); },
                         RawTestServer::Role::LocalService);
    const QByteArray port = QByteArray::number(secret.port());
    QByteArray location;
    RawTestServer upstream([&](const RawTestServer::Request&) {
        return RawTestServer::http(302, {}, "Location: " + location + "\r\n");
    });
    for (const QByteArray& target :
         {"http://127.0.0.1:" + port + "/secret", "http://0.0.0.0:" + port + "/secret",
          "http://localhost:" + port + "/secret", "http://[::1]:" + port + "/secret",
          "http://127.0.0.2:" + port + "/secret"}) {
        SCOPED_TRACE(target.constData());
        location = target;
        const QByteArray answer = get(pathOf(upstream.baseURL() + QStringLiteral("/start.mp3")));
        EXPECT_TRUE(statusLine(answer).contains("502")) << answer.constData();
        EXPECT_FALSE(answer.contains("secret"));
        // The first hop is held to the same rule.
        EXPECT_TRUE(statusLine(get(pathOf(QString::fromUtf8(target)))).contains("403"));
    }
    EXPECT_EQ(secret.requests().size(), 0u);
}

TEST_F(MediaProxy, RelaysTheFilesOfOurOwnServer)
{
    // A television that needs the proxy gets the app's own files through it: our server's
    // port is the one place on this machine a hop may reach, and only while it serves.
    writeFile(QStringLiteral("movie.mp4"), "our file");
    const QString own = QStringLiteral("http://127.0.0.1:%1/movie.mp4").arg(server_->port());
    const QByteArray answer = get(pathOf(own));
    EXPECT_TRUE(statusLine(answer).contains("200")) << answer.constData();
    EXPECT_EQ(body(answer), "our file");
    const quint16 port = server_->port();
    // A URL a device hands the app never leads there.
    EXPECT_FALSE(ORNXFetchTarget::isAllowed(QHostAddress::LocalHost, port));
    server_->stop();
    EXPECT_FALSE(
        ORNXFetchTarget::isAllowed(QHostAddress::LocalHost, port, ORNXFetchTarget::OwnServer::Reachable));
}

// A server on the LAN that redirects the proxy to this machine never leads it to our own
// server (where a request from this machine counts as the machine's own), nor to the proxy
// itself; the app's own URL of the same file is relayed.
TEST_F(MediaProxy, ARedirectFromAnotherServerNeverReachesOurOwnServer)
{
    writeFile(QStringLiteral("movie.mp4"), "our file");
    std::vector<QByteArray> targets;
    for (const QByteArray& host : {QByteArray("127.0.0.1"), QByteArray("[::ffff:127.0.0.1]")})
        for (const quint16 port : {server_->port(), proxy_->portNumber()})
            targets.push_back("http://" + host + ':' + QByteArray::number(port) + "/movie.mp4");
    // /<status>/<index in targets>.mp4
    RawTestServer lan([&](const RawTestServer::Request& request) {
        const QList<QByteArray> parts = request.target.split('/');
        const size_t index = size_t(parts.value(2).split('.').first().toInt());
        return RawTestServer::http(parts.value(1).toInt(), {}, "Location: " + targets.at(index) + "\r\n");
    });
    for (const int status : {302, 307}) {
        for (size_t i = 0; i < targets.size(); ++i) {
            SCOPED_TRACE((QByteArray::number(status) + " to " + targets[i]).toStdString());
            const QByteArray answer =
                get(pathOf(lan.baseURL() + QStringLiteral("/%1/%2.mp4").arg(status).arg(i)));
            EXPECT_TRUE(statusLine(answer).contains("502")) << answer.constData();
            EXPECT_FALSE(answer.contains("our file"));
        }
    }
    const QByteArray own = get(pathOf(QString::fromUtf8(targets.front())));
    EXPECT_TRUE(statusLine(own).contains("200")) << own.constData();
    EXPECT_EQ(body(own), "our file");
}

// A request head larger than the embedded server takes is answered as that server answers it:
// 431, and the connection ends. Heads just within the limits reach the URL mapping (404).
TEST_F(MediaProxy, AnOversizedRequestHeadIsAnswered431)
{
    const auto headers = [](int count, int lineBytes) {
        QByteArray lines;
        for (int i = 0; i < count; ++i) {
            const QByteArray name = "X-Filler-" + QByteArray::number(i) + ": ";
            lines += name + QByteArray(lineBytes - name.size() - 2, 'x') + "\r\n";
        }
        return lines;
    };
    const qsizetype maxLine = ORNXHTTPConnectionBase::kMaxHeaderLineLength;
    const int maxLines = ORNXHTTPConnectionBase::kMaxHeaderLines;
    const qsizetype cap = ORNXProxyConnection::kMaxRequestHeadBytes;
    const QByteArray get = "GET / HTTP/1.1\r\n";
    // A head of exactly the cap, its final blank line included.
    const QByteArray atTheCap =
        get + headers(2, 8000) + headers(1, int(cap - get.size() - 16'000 - 2)) + "\r\n";
    struct Case {
        const char* name;
        QByteArray request;
        QByteArray status;
    };
    for (const Case& c : {
             Case{"LongRequestLine", "GET /" + QByteArray(9000, 'a') + " HTTP/1.1\r\nHost: tv\r\n\r\n",
                  "431"},
             Case{"EndlessRequestLine", "GET /" + QByteArray(9000, 'a'), "431"},
             Case{"OneLongHeader", get + headers(1, maxLine + 1) + "\r\n", "431"},
             Case{"EndlessHeader", get + "X-Long: " + QByteArray(9000, 'a'), "431"},
             Case{"ManyHeaders", get + headers(maxLines, 20) + "\r\n", "431"},
             Case{"HeadPastTheProxysCap",
                  get + headers(int(ORNXProxyConnection::kMaxRequestHeadBytes / 200) + 1, 200) + "\r\n",
                  "431"},
             // The cap's bytes held while a line has not ended: the head's end cannot fit.
             Case{"UnendedLineAtTheCap", atTheCap.left(cap - 100) + QByteArray(100, 'q'), "431"},
             Case{"HeadAtTheCap", atTheCap, "404"},
             Case{"LongestHeaderLine", get + headers(1, maxLine) + "\r\n", "404"},
             Case{"MostHeaderLines", get + headers(maxLines - 1, 20) + "\r\n", "404"},
         }) {
        SCOPED_TRACE(c.name);
        const QByteArray answer = exchange(c.request);
        EXPECT_TRUE(statusLine(answer).startsWith("HTTP/1.1 " + c.status)) << statusLine(answer).constData();
        if (c.status == "431") {
            EXPECT_TRUE(statusLine(answer).endsWith("Request Header Fields Too Large"));
            EXPECT_TRUE(answer.toLower().contains("\r\nconnection: close\r\n"));
        }
    }
}

// The embedded server and the media proxy find the end of a request head alike: lines ending
// in CRLF or in a bare LF, the whole head up to 16,384 bytes with the line that ends it (an
// unfinished head is refused once it holds 16,384), and lines the server refuses refused by
// the proxy too. Each row's head goes to both, the same but for the target: the server's /ping,
// the proxy's URL of an upstream answering 200.
struct HeadRow {
    std::string name;
    QByteArray lineEnd;
    qsizetype bytes;   // the whole head; 0: no padding
    bool complete;     // the head's last line (the empty one) has arrived
    QByteArray field;  // a line sent after the Host field
    int status;        // 0: no answer, and the connection closes at the header time-out
};
void PrintTo(const HeadRow& row, std::ostream* out)
{
    *out << row.name;
}

std::vector<HeadRow> headRows()
{
    constexpr qsizetype cap = ORNXHTTPConnectionBase::kMaxRequestHeadBytes;
    static_assert(cap == 16'384);
    std::vector<HeadRow> rows;
    for (const auto& [lineEndName, lineEnd] :
         {std::pair("CRLF", QByteArray("\r\n")), std::pair("LF", QByteArray("\n"))}) {
        const std::string le = lineEndName;
        for (const HeadRow& row : {
                 HeadRow{"Small", {}, 0, true, {}, 200},
                 HeadRow{"SmallUnfinished", {}, 0, false, {}, 0},
                 HeadRow{"Complete16383", {}, cap - 1, true, {}, 200},
                 HeadRow{"Complete16384", {}, cap, true, {}, 200},
                 HeadRow{"Complete16385", {}, cap + 1, true, {}, 431},
                 HeadRow{"Unfinished16383", {}, cap - 1, false, {}, 0},
                 HeadRow{"Unfinished16384", {}, cap, false, {}, 431},
                 HeadRow{"Unfinished16385", {}, cap + 1, false, {}, 431},
                 // A folded line (obsolete) and a CR inside a field are malformed at once,
                 // whether the head goes on or not.
                 HeadRow{"FoldedLine", {}, 0, true, " folded", 400},
                 HeadRow{"FoldedLineUnfinished", {}, 0, false, " folded", 400},
                 HeadRow{"CRInsideAField", {}, 0, true, "X-Odd: a\rb", 400},
             }) {
            HeadRow named = row;
            named.name = le + row.name;
            named.lineEnd = lineEnd;
            rows.push_back(named);
        }
    }
    // Line ends mixed in one head; a CR alone ends no line.
    rows.push_back(HeadRow{"MixedLineEnds", "\n", 0, true, "X-Crlf: 1\r", 200});
    rows.push_back(HeadRow{"LoneCRs", "\r", 0, true, {}, 0});
    return rows;
}

// The head of a GET of `target` shaped as `row` says, padded with fields of at most 1,000 bytes
// to `row.bytes` bytes when that is set.
QByteArray headFor(const HeadRow& row, const QByteArray& target)
{
    const QByteArray& end = row.lineEnd;
    QByteArray head = "GET " + target + " HTTP/1.1" + end + "Host: 127.0.0.1" + end;
    if (!row.field.isEmpty()) head += row.field + end;
    qsizetype fill = row.bytes > 0 ? row.bytes - head.size() - (row.complete ? end.size() : 0) : 0;
    for (int i = 0; fill > 0; ++i) {
        qsizetype length = std::min<qsizetype>(fill, 1000);
        if (fill - length > 0 && fill - length < 30) length = fill - 30;  // room for one more line
        const QByteArray name = "X-Pad-" + QByteArray::number(i) + ": ";
        head += name + QByteArray(length - name.size() - end.size(), 'p') + end;
        fill -= length;
    }
    if (row.complete) head += end;
    return head;
}

// The embedded server beside the proxy: a head goes to both, the same but for the target, the
// server's /ping and the proxy's URL of an upstream answering 200.
template <typename Row>
class ServerBesideProxy : public MediaProxy, public ::testing::WithParamInterface<Row> {
protected:
    void SetUp() override
    {
        MediaProxy::SetUp();
        upstream_ = std::make_unique<RawTestServer>(
            [](const RawTestServer::Request&) { return RawTestServer::http(200, "pong"); });
        targets_[1] = pathOf(upstream_->baseURL() + QStringLiteral("/ping")).toUtf8();
    }
    quint16 port(int peer) const { return peer == 0 ? port_ : proxy_->portNumber(); }

    static constexpr const char* kPeers[] = {"server", "proxy"};
    std::unique_ptr<RawTestServer> upstream_;
    QByteArray targets_[2] = {"/ping", {}};
};

class OneHeadEnd : public ServerBesideProxy<HeadRow> {
protected:
    void SetUp() override
    {
        ServerBesideProxy::SetUp();
        // The server closes a connection whose head stops for a second, as the proxy does.
        startServer(1'000'000'000);
    }
};

TEST_P(OneHeadEnd, ServerAndProxyAnswerAlike)
{
    const HeadRow& row = GetParam();
    HttpTestClient clients[2];
    for (int i = 0; i < 2; ++i) {
        const QByteArray head = headFor(row, targets_[i]);
        if (row.bytes > 0) {
            ASSERT_EQ(head.size(), row.bytes);
        }
        ASSERT_TRUE(clients[i].connectTo(port(i)));
        ASSERT_TRUE(clients[i].send(head));
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(kPeers[i]);
        const auto answer = clients[i].readHead(3000);
        RecordProperty(kPeers[i], answer ? answer->status : 0);
        EXPECT_EQ(answer ? answer->status : 0, row.status);
        if (row.status != 200) {
            EXPECT_TRUE(clients[i].waitForClose());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Heads, OneHeadEnd, ::testing::ValuesIn(headRows()),
                         [](const auto& info) { return info.param.name; });

// The embedded server and the media proxy take and refuse the same heads, with the same answer:
// a body announced on a GET or HEAD (neither reads one, and the proxy sends none upstream) and
// a version other than HTTP/1.1 and HTTP/1.0. A refused head ends the connection, so a request
// pipelined behind it is never answered, and the proxy asks no upstream; a head taken reaches
// the upstream without a field that frames a body. Every row goes with CRLF line ends and with
// bare LF ones.
struct JudgedRow {
    std::string name;
    QByteArray method;
    QByteArray version;
    QByteArray fields;  // lines after the Host field, each ended by "\n"
    int status;
    int statusWithLF = 0;  // when the bare LF form is answered otherwise
    QByteArray lineEnd = {};
};
void PrintTo(const JudgedRow& row, std::ostream* out)
{
    *out << row.name;
}

std::vector<JudgedRow> judgedRows()
{
    std::vector<JudgedRow> rows;
    for (const auto& [lineEndName, lineEnd] :
         {std::pair("CRLF", QByteArray("\r\n")), std::pair("LF", QByteArray("\n"))}) {
        const bool bareLF = lineEnd == "\n";
        for (JudgedRow row : {
                 JudgedRow{"Length44", "GET", "HTTP/1.1", "Content-Length: 44\n", 400},
                 JudgedRow{"HeadLength44", "HEAD", "HTTP/1.1", "Content-Length: 44\n", 400},
                 JudgedRow{"TwoLengths", "GET", "HTTP/1.1", "Content-Length: 0\nContent-Length: 44\n", 400},
                 JudgedRow{"TwoLengthsOf44", "GET", "HTTP/1.1", "Content-Length: 44\nContent-Length: 44\n",
                           400},
                 JudgedRow{"ListedLengths", "GET", "HTTP/1.1", "Content-Length: 0, 44\n", 400},
                 JudgedRow{"LengthAndTransferCoding", "GET", "HTTP/1.1",
                           "Content-Length: 44\nTransfer-Encoding: chunked\n", 400},
                 JudgedRow{"TransferCodingAndLength", "HEAD", "HTTP/1.1",
                           "Transfer-Encoding: chunked\nContent-Length: 0\n", 400},
                 JudgedRow{"TransferCoding", "GET", "HTTP/1.1", "Transfer-Encoding: chunked\n", 400},
                 JudgedRow{"ZeroLength", "GET", "HTTP/1.1", "Content-Length: 0\n", 200},
                 // A CR before the line end is part of the version; with a bare LF after it,
                 // the two are a CRLF.
                 JudgedRow{"VersionWithCR", "GET", "HTTP/1.1\r", {}, 505, 200},
                 JudgedRow{"VersionWithSuffix", "GET", "HTTP/1.1x", {}, 505},
                 JudgedRow{"Version2", "GET", "HTTP/2.0", {}, 505},
                 JudgedRow{"Version09", "HEAD", "HTTP/0.9", {}, 505},
                 JudgedRow{"Version10", "GET", "HTTP/1.0", {}, 200},
             }) {
            row.name = lineEndName + row.name;
            row.lineEnd = lineEnd;
            if (bareLF && row.statusWithLF != 0) row.status = row.statusWithLF;
            row.fields.replace("\n", lineEnd);
            row.version += lineEnd;  // the request line's end
            rows.push_back(row);
        }
    }
    return rows;
}

class OneHeadJudged : public ServerBesideProxy<JudgedRow> {};

TEST_P(OneHeadJudged, ServerAndProxyAnswerAlike)
{
    const JudgedRow& row = GetParam();
    const QByteArray& end = row.lineEnd;
    HttpTestClient clients[2];
    for (int i = 0; i < 2; ++i) {
        const QByteArray pipelined = "HEAD " + targets_[i] + " HTTP/1.1" + end + "Host: 127.0.0.1" + end +
                                     "Connection: close" + end + end;
        ASSERT_TRUE(clients[i].connectTo(port(i)));
        // Kept open, the server would read the pipelined request after its answer.
        ASSERT_TRUE(clients[i].send(row.method + ' ' + targets_[i] + ' ' + row.version + "Host: 127.0.0.1" +
                                    end + "Connection: Keep-Alive" + end + row.fields + end + pipelined));
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(kPeers[i]);
        const auto answer = clients[i].readHead(3000);
        RecordProperty(kPeers[i], answer ? answer->status : 0);
        EXPECT_EQ(answer ? answer->status : 0, row.status);
        if (answer && row.status != 200) {
            EXPECT_EQ(answer->headers.value("Connection"), QStringLiteral("close"));
            const QByteArray rest = clients[i].readExactly(1 << 20, 5000);
            EXPECT_FALSE(rest.contains("HTTP/1."))
                << "the pipelined request was answered: " << rest.constData();
            EXPECT_TRUE(clients[i].waitForClose());
        }
    }
    const bool taken = row.status == 200;
    EXPECT_EQ(upstream_->connections(), taken ? 1 : 0);
    for (const RawTestServer::Request& request : upstream_->requests()) {
        const QByteArray head = request.head.toLower();
        EXPECT_FALSE(head.contains("\r\ncontent-length:") || head.contains("\r\ntransfer-encoding:"))
            << head.constData();
    }
}

INSTANTIATE_TEST_SUITE_P(Heads, OneHeadJudged, ::testing::ValuesIn(judgedRows()),
                         [](const auto& info) { return info.param.name; });

TEST_F(MediaProxy, RefusesAnswersWhoseFramingCannotBeTrusted)
{
    struct Case {
        const char* name;
        QByteArray head;
        QByteArray expectedStatus;
    };
    QByteArray head;
    RawTestServer upstream([&](const RawTestServer::Request&) {
        RawTestServer::Answer answer;
        answer.bytes = head + "body";
        return answer;
    });
    for (const Case& c :
         {Case{"TwoLengths", "Content-Length: 4\r\nContent-Length: 10\r\n", "502"},
          Case{"TwoLengthsInOneField", "Content-Length: 4, 10\r\n", "502"},
          Case{"NegativeLength", "Content-Length: -1\r\n", "502"},
          Case{"SignedLength", "Content-Length: +4\r\n", "502"},
          Case{"OversizedHead", "X-Filler: " + QByteArray(ORNXProxyUpstream::kMaxHeadBytes, 'x') + "\r\n",
               "502"},
          Case{"SameLengthTwice", "Content-Length: 4\r\nContent-Length: 4\r\n", "200"}}) {
        SCOPED_TRACE(c.name);
        head = "HTTP/1.1 200 OK\r\nConnection: close\r\n" + c.head + "\r\n";
        const QByteArray answer = get(pathOf(upstream.baseURL() + QStringLiteral("/a.mp3")));
        EXPECT_TRUE(statusLine(answer).contains(c.expectedStatus)) << answer.constData();
        if (c.expectedStatus == "200") {
            EXPECT_EQ(answer.toLower().count("content-length:"), 1) << answer.constData();
            EXPECT_EQ(body(answer), "body");
        }
    }
}

TEST_F(MediaProxy, EndlessTrailerEndsTheRequest)
{
    QByteArray trailer;
    while (trailer.size() <= ORNXChunkedReader::kMaxTrailerBytes) trailer += "X-Trailer: more\r\n";
    RawTestServer upstream([&](const RawTestServer::Request&) {
        RawTestServer::Answer answer;
        answer.bytes = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nbody\r\n0\r\n" + trailer;
        answer.keepOpen = true;  // and the server sends nothing more
        return answer;
    });
    HttpTestClient client;
    ASSERT_TRUE(client.connectTo(proxy_->portNumber()));
    client.sendRequest(QStringLiteral("GET"), pathOf(upstream.baseURL() + QStringLiteral("/a.mp3")));
    const auto head = client.readHead();
    ASSERT_TRUE(head);
    EXPECT_FALSE(head->headers.contains(QStringLiteral("Content-Length")));
    // Without a bound the proxy would wait for the trailer's end until the upstream time-out
    // restarts the request, again and again.
    EXPECT_TRUE(client.waitForClose(ORNXProxyConnection::kUpstreamTimeoutNs / 2'000'000));
}

TEST_F(MediaProxy, IcyAnswerGoesOutAsTheTelevisionAskedForIt)
{
    const QByteArray audio(5000, char(0x55));
    RawTestServer radio([&](const RawTestServer::Request&) {
        RawTestServer::Answer answer;
        answer.bytes = "ICY 200 OK\r\nicy-name: Test Radio\r\nicy-metaint: 8192\r\n\r\n" + audio;
        return answer;
    });
    const QString path = pathOf(radio.baseURL() + QStringLiteral("/stream.mp3"));
    struct Case {
        const char* name;
        QByteArray extra;
        QByteArray expectedStart;
    };
    for (const Case& c :
         {Case{"WithIcyMetadata", "Icy-MetaData: 1\r\n", "ICY 200 OK\r\nicy-name: Test Radio"},
          Case{"PlainHttp", {}, "HTTP/1.1 200 OK\r\n"}}) {
        SCOPED_TRACE(c.name);
        const QByteArray answer = get(path, c.extra);
        EXPECT_TRUE(answer.startsWith(c.expectedStart)) << answer.left(200).constData();
        EXPECT_EQ(body(answer), ORNXProxyConnection::kDummyID3v2Header + audio);
        if (c.extra.isEmpty()) {
            EXPECT_TRUE(answer.toLower().contains("icy-name: test radio"));
        }
    }
    EXPECT_EQ(radio.requests().back().header("Icy-MetaData"), "");
    EXPECT_EQ(radio.requests().front().header("Icy-MetaData"), "1");
}

TEST_F(MediaProxy, AnswersWithoutBodyStillSendTheirHeader)
{
    RawTestServer upstream([](const RawTestServer::Request& request) {
        if (request.target == "/none.mp3") return RawTestServer::http(204, {});
        return RawTestServer::http(200, {});
    });
    for (const char* name : {"/none.mp3", "/empty.mp3"}) {
        SCOPED_TRACE(name);
        const QByteArray answer = get(pathOf(upstream.baseURL() + QLatin1String(name)));
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 20")) << answer.constData();
        EXPECT_TRUE(body(answer).isEmpty());
    }
}

TEST_F(MediaProxy, FailuresAndHeadRequests)
{
    RawTestServer upstream([](const RawTestServer::Request& request) {
        return RawTestServer::http(200, request.method == "HEAD" ? QByteArray() : QByteArray("body"),
                                   "Content-Type: audio/mpeg\r\n");
    });
    // HEAD: the upstream's head answer goes out at once; no body follows.
    const QByteArray head = get(pathOf(upstream.baseURL() + QStringLiteral("/a.mp3")), {}, "HEAD");
    EXPECT_TRUE(head.startsWith("HTTP/1.1 200")) << head.constData();
    EXPECT_EQ(upstream.requests().back().method, "HEAD");

    // Nobody listens on the upstream port: 500.
    quint16 closedPort = 0;
    {
        RawTestServer gone([](const RawTestServer::Request&) { return RawTestServer::http(200, {}); });
        closedPort = gone.port();
    }
    ORNXFetchTarget::allowEndpointForTesting(QHostAddress::LocalHost, closedPort);
    const QByteArray failed = get(pathOf(QStringLiteral("http://127.0.0.1:%1/x.mp3").arg(closedPort)));
    ORNXFetchTarget::forgetEndpointForTesting(QHostAddress::LocalHost, closedPort);
    EXPECT_TRUE(statusLine(failed).contains("500")) << failed.constData();
}

// One host cannot take the proxy away from the televisions: its empty connections fill its
// own share only, and at the cap a connection still waiting for its request makes room once it
// has had its time to ask.
TEST_F(MediaProxy, OneHostCannotTakeTheProxyAway)
{
    orv::FakeClock clock;
    orv::ScopedClock installed(clock);
    RawTestServer upstream([](const RawTestServer::Request&) { return RawTestServer::http(200, "media"); });
    const QString path = pathOf(upstream.baseURL() + QStringLiteral("/a.mp3"));
    std::vector<std::unique_ptr<HttpTestClient>> idle;
    const auto openIdle = [&](const QByteArray& from) {
        idle.push_back(std::make_unique<HttpTestClient>());
        HttpTestClient& client = *idle.back();
        ASSERT_TRUE(client.connectTo(proxy_->portNumber(), "127.0.0.1", from.constData()));
        // One at a time: the listening socket's backlog is not what is tested here.
        ASSERT_TRUE(testing_support::runUntil([&] { return client.serverTookEverythingOrClosed(); }));
    };
    // One host opens more connections than the whole proxy holds; 24 other hosts one each.
    for (size_t i = 0; i < ORNXProxyService::kMaxConnections + 8; ++i) openIdle("127.0.0.2");
    for (int i = 0; i < 24; ++i) openIdle("127.0.2." + QByteArray::number(10 + i));
    EXPECT_LE(proxy_->connectionCount(), ORNXProxyService::kMaxConnectionsPerPeer + 24);
    clock.advance(ORNXConnectionShare::kTimeToAskNs);

    // Twenty televisions ask at once, each from its own address: every one is served.
    std::vector<std::unique_ptr<HttpTestClient>> televisions;
    for (int i = 0; i < 20; ++i) {
        televisions.push_back(std::make_unique<HttpTestClient>());
        const QByteArray from = "127.0.3." + QByteArray::number(10 + i);
        ASSERT_TRUE(televisions.back()->connectTo(proxy_->portNumber(), "127.0.0.1", from.constData()));
        ASSERT_TRUE(televisions.back()->sendRequest(QStringLiteral("GET"), path));
    }
    for (const auto& television : televisions) {
        const auto answer = television->readResponse();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, QByteArray("media"));
    }
}

// Other hosts hold every place with connections that send nothing; a television has connected
// without asking yet, then asks on a second connection, and 40 more connections from further
// hosts come right behind its request, accepted in one batch with it (the accepting thread is
// held meanwhile, so none of them has read a byte yet). Room for them is made among the hosts
// that hold the most, and never with a connection whose request has arrived: the television's
// request is answered and its first connection kept, by the proxy and by the embedded server
// under the proxy's caps.
TEST_F(MediaProxy, AFloodFromOtherHostsNeverCutsOffATelevisionsRequest)
{
    constexpr size_t kCap = ORNXProxyService::kMaxConnections;
    constexpr size_t kPerPeer = ORNXProxyService::kMaxConnectionsPerPeer;
    server_->stop();
    server_ = ORNXHTTPServer::create();
    server_->setListenAddress(QHostAddress::LocalHost);
    server_->setPortRange(0, 0);
    server_->setMaxConnections(kCap);
    server_->setMaxConnectionsPerPeer(kPerPeer);
    ASSERT_TRUE(server_->start());
    RawTestServer upstream([](const RawTestServer::Request&) { return RawTestServer::http(200, "media"); });
    struct Target {
        const char* name;
        quint16 port;
        QString path;
        QByteArray body;
        std::function<size_t()> count;
        std::function<orv::SerialQueue&()> queue;  // the thread that accepts and reads
        int64_t headTimeoutNs;                     // a connection that has not asked is closed
    };
    const Target targets[] = {
        {"server", server_->port(), QStringLiteral("/ping"), "pong",
         [&] { return server_->connectionCount(); },
         [&]() -> orv::SerialQueue& { return *server_->connections().front()->config().queue; },
         ORNXHTTPConnectionBase::kHeaderTimeoutNs},
        {"proxy", proxy_->portNumber(), pathOf(upstream.baseURL() + QStringLiteral("/a.mp3")), "media",
         [&] { return proxy_->connectionCount(); }, [&]() -> orv::SerialQueue& { return proxy_->queue(); },
         ORNXProxyConnection::kHeaderTimeoutNs},
    };
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        std::vector<std::unique_ptr<HttpTestClient>> others;
        const auto open = [&](const QByteArray& from) {
            others.push_back(std::make_unique<HttpTestClient>());
            return others.back()->connectTo(target.port, "127.0.0.1", from.constData());
        };
        // Quickly: the proxy closes a connection whose request has not come within a second.
        for (size_t i = 0; i < kCap; ++i) ASSERT_TRUE(open("127.0.1." + QByteArray::number(1 + i % 4)));
        ASSERT_TRUE(testing_support::runUntil([&] { return target.count() == kCap; }));
        // A television that has connected and not asked yet.
        // Its age counts from before it connects: the server's head time-out starts later, so a
        // test thread that runs late on a busy machine never takes that time-out for room made.
        QElapsedTimer earlyAge;
        earlyAge.start();
        HttpTestClient early;
        ASSERT_TRUE(early.connectTo(target.port, "127.0.0.1", "127.0.9.1"));
        ASSERT_TRUE(testing_support::runUntil([&] { return early.serverTookEverything(); }));

        auto release = std::make_shared<std::atomic<bool>>(false);
        auto held = std::make_shared<std::atomic<bool>>(false);
        target.queue().async([release, held] {
            held->store(true);
            const int64_t until = orv::nowNs() + int64_t(testing_support::scaledMs(30'000)) * 1'000'000;
            while (!release->load() && orv::nowNs() < until) QThread::msleep(1);
        });
        ASSERT_TRUE(testing_support::runUntil([&] { return held->load(); }));
        HttpTestClient television;
        const bool asked = television.connectTo(target.port, "127.0.0.1", "127.0.9.1") &&
                           television.sendRequest(QStringLiteral("GET"), target.path);
        bool flooded = true;
        for (int i = 0; i < 40; ++i) flooded = open("127.0.2." + QByteArray::number(1 + i % 5)) && flooded;
        release->store(true);
        ASSERT_TRUE(asked);
        ASSERT_TRUE(flooded);

        const auto answer = television.readResponse();
        // The early connection is not asked on: on a busy machine the proxy's head time-out may
        // have closed it by now. Closed before that time-out, it made room.
        const bool earlyClosed = early.waitForClose(1);
        const bool earlyTimedOut = earlyAge.elapsed() >= target.headTimeoutNs / 1'000'000 - 100;
        RecordProperty(target.name,
                       std::string(answer ? "answered" : "reset") + (!earlyClosed    ? ", early kept"
                                                                     : earlyTimedOut ? ", early timed out"
                                                                                     : ", early closed"));
        EXPECT_FALSE(earlyClosed && !earlyTimedOut)
            << "the television's early connection was closed to make room";
        EXPECT_TRUE(answer) << "the television's connection was closed";
        if (answer) {
            EXPECT_EQ(answer->status, 200);
            EXPECT_EQ(answer->body, target.body);
        }
        EXPECT_LE(target.count(), kCap);
    }
}

// Hosts that send complete requests as fast as they are answered, on more connections than the
// server or the proxy holds, each reconnecting at once when refused or answered: a television
// that asks every quarter of a second on a new connection is answered every time, and one that
// keeps its connection (a kept-alive one on the server, a long body from the proxy) keeps it.
TEST_F(MediaProxy, ABusyFloodFromManyHostsNeverShutsATelevisionOut)
{
    RawTestServer upstream([](const RawTestServer::Request& request) {
        if (request.target.endsWith("/long.mp4")) return answersWithABodyOf(256 * 1024 * 1024)(request);
        return RawTestServer::http(200, "media");
    });
    struct Target {
        const char* name;
        quint16 port;
        size_t hosts;  // flooding, each with its whole share of connections
        size_t perHost;
        QByteArray flood;  // a complete request answered at once, and the connection closed
        QString path;      // what the television asks for
        QByteArray body;
    };
    const Target targets[] = {
        {"server", port_, 5, ORNXHTTPServer::kMaxConnectionsPerPeer, "GET /ping HTTP/1.1\r\n\r\n",
         QStringLiteral("/ping"), "pong"},
        {"proxy", proxy_->portNumber(), 5, ORNXProxyService::kMaxConnectionsPerPeer,
         "GET /unsigned/http/127.0.0.1/x.mp3 HTTP/1.1\r\n\r\n",
         pathOf(upstream.baseURL() + QStringLiteral("/a.mp3")), "media"},
    };
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        // The television that keeps its connection opens it before the flood.
        HttpTestClient kept;
        ASSERT_TRUE(kept.connectTo(target.port, "127.0.0.1", "127.0.9.2"));
        const bool onServer = target.port == port_;
        if (onServer) {
            ASSERT_TRUE(kept.sendRequest(QStringLiteral("HEAD"), QStringLiteral("/ping"),
                                         "Connection: Keep-Alive\r\n"));
            ASSERT_TRUE(kept.readResponse(true));
        } else {
            ASSERT_TRUE(kept.sendRequest(QStringLiteral("GET"),
                                         pathOf(upstream.baseURL() + QStringLiteral("/long.mp4"))));
            ASSERT_TRUE(kept.readHead());
        }

        testing_support::LogCapture log;
        QElapsedTimer floodTime;
        floodTime.start();
        std::atomic<int> floodAnswered{0};
        testing_support::ThreadGroup flood;
        for (size_t host = 0; host < target.hosts; ++host) {
            const QByteArray from = "127.0.4." + QByteArray::number(int(host) + 1);
            for (size_t i = 0; i < target.perHost; ++i) {
                flood.run([&flood, &floodAnswered, &target, from] {
                    // The flood yields its cores to the other tests of a parallel run (the
                    // server's thread keeps its priority).
                    ::setpriority(PRIO_PROCESS, pid_t(::gettid()), 19);
                    while (!flood.stopping()) {
                        HttpTestClient client;
                        if (client.connectTo(target.port, "127.0.0.1", from.constData()) &&
                            client.send(target.flood) && client.readHead(1000))
                            ++floodAnswered;
                    }
                });
            }
        }
        // Until the flood holds every place (a server it stalls may never answer that many).
        testing_support::runUntil([&] { return floodAnswered.load() > 200; }, 3000);

        constexpr int kTries = 8;
        int answered = 0;
        qint64 slowestMs = 0;
        bool keptOpen = true;
        for (int i = 0; i < kTries; ++i) {
            QElapsedTimer asked;
            asked.start();
            HttpTestClient television;
            std::optional<HttpTestResponse> answer;
            if (television.connectTo(target.port, "127.0.0.1", "127.0.9.1") &&
                television.sendRequest(QStringLiteral("GET"), target.path))
                answer = television.readResponse(false, 5000);
            if (answer && answer->status == 200 && answer->body == target.body) ++answered;
            slowestMs = std::max(slowestMs, asked.elapsed());
            if (onServer) {
                keptOpen = keptOpen &&
                           kept.sendRequest(QStringLiteral("HEAD"), QStringLiteral("/ping"),
                                            "Connection: Keep-Alive\r\n") &&
                           kept.readResponse(true, 5000).has_value();
            } else {
                keptOpen = keptOpen && kept.readExactly(256 * 1024, 5000).size() == 256 * 1024;
            }
            QThread::msleep(std::max<qint64>(0, 250 - asked.elapsed()));
        }
        RecordProperty(target.name, QStringLiteral("%1 of %2 answered, slowest %3 ms, flood answered %4")
                                        .arg(answered)
                                        .arg(kTries)
                                        .arg(slowestMs)
                                        .arg(floodAnswered.load())
                                        .toStdString());
        EXPECT_EQ(answered, kTries) << "the television was shut out";
        EXPECT_TRUE(keptOpen) << "the television's kept connection was closed";
        // The refusals are told once a second with a count, not one line each.
        const qint64 floodSeconds = floodTime.elapsed() / 1000;
        EXPECT_LE(log.text().count("refusing"), floodSeconds + 2);
    }
}

TEST_F(MediaProxy, SlowTelevisionHoldsBackTheUpstream)
{
    constexpr qint64 kTotal = 128 * 1024 * 1024;
    RawTestServer upstream(answersWithABodyOf(kTotal));
    HttpTestClient client;
    ASSERT_TRUE(client.connectTo(proxy_->portNumber()));
    client.send("GET " + pathOf(upstream.baseURL() + QStringLiteral("/big.mp4")).toUtf8() +
                " HTTP/1.1\r\n\r\n");
    const auto head = client.readHead();
    ASSERT_TRUE(head);
    // The television reads nothing for a while, longer than the stall checks take to restart
    // a silent server: the proxy's queue (or pipe), the socket buffers and no more are filled
    // (far below the whole file), and a server held back by the television is not restarted.
    const int stallChecks = ORNXProxyConnection::kFirstTickMs + 2 * ORNXProxyConnection::kTickMs +
                            ORNXProxyConnection::kTickMs / 2;
    testing_support::runUntil([&] { return false; }, stallChecks);
    const qint64 held = upstream.streamed();
    EXPECT_LT(held, 64 * 1024 * 1024);
    EXPECT_GT(held, 0);
    // Then it reads everything, in order and complete.
    EXPECT_EQ(client.readExactly(kTotal, 60000).size(), kTotal);
    EXPECT_EQ(upstream.requests().size(), 1u);
}

// A television that stops reading has taken nothing once its receive window is full,
// however much the kernel would still absorb: after the stall time-out it is dropped.
TEST_F(MediaProxy, ATelevisionThatStopsReadingIsDropped)
{
    orv::FakeClock clock;
    orv::ScopedClock installed(clock);
    constexpr qint64 kTotal = 128 * 1024 * 1024;
    RawTestServer upstream(answersWithABodyOf(kTotal));
    HttpTestClient television;
    ASSERT_TRUE(television.connectTo(proxy_->portNumber()));
    ASSERT_TRUE(television.sendRequest(QStringLiteral("GET"),
                                       pathOf(upstream.baseURL() + QStringLiteral("/big.mp4"))));
    ASSERT_TRUE(television.readHead());  // and then nothing more
    // Its socket fills up; the proxy's stall checks run meanwhile and see it taking nothing.
    ASSERT_TRUE(testing_support::runUntil([&] { return television.unreadBytes() > 0; }));
    testing_support::runFor(ORNXProxyConnection::kFirstTickMs + ORNXProxyConnection::kTickMs);
    // The television reads nothing while it waits, so the proxy's own count tells the close:
    // bytes the kernel still holds for it would stand before the close on its socket.
    EXPECT_EQ(proxy_->connectionCount(), 1u);
    clock.advance(ORNXProxyConnection::kWriteStallTimeoutNs + 1);
    EXPECT_TRUE(testing_support::runUntil([&] { return proxy_->connectionCount() == 0; },
                                          3 * ORNXProxyConnection::kTickMs));
}

// Long bodies leave the proxy's queue for a pipe between the two sockets (plain ones with a
// length) or stay in it (chunked ones, decoded): either way every byte arrives, in order, and
// the connection ends right after the last one.
TEST_F(MediaProxy, LargeBodiesArriveByteIdentical)
{
    constexpr qsizetype kSize = 24 * 1024 * 1024 + 12'345;
    constexpr qsizetype kRangeStart = 3'000'001;
    QByteArray file(kSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < kSize; ++i) file[i] = char((uint32_t(i) * 2654435761u) >> 24);
    auto chunkedOf = [](const QByteArray& body) {
        QByteArray coded;
        for (qsizetype at = 0, piece = 1; at < body.size(); at += piece, piece = piece * 7 % 300'007 + 1)
            coded += QByteArray::number(std::min(piece, body.size() - at), 16) + ";x=y\r\n" +
                     body.mid(at, piece) + "\r\n";
        return coded + "0\r\n\r\n";
    };
    // Set by the test between requests, read by the upstream server's thread.
    std::atomic<bool> chunked{false};
    RawTestServer upstream([&](const RawTestServer::Request& request) {
        const QByteArray range = request.header("Range");
        const qsizetype from = range.isEmpty() ? 0 : range.mid(6, range.indexOf('-') - 6).toLongLong();
        const QByteArray body = file.mid(from);
        const QByteArray status = from > 0 ? "206 Partial Content" : "200 OK";
        QByteArray head = "HTTP/1.1 " + status + "\r\nConnection: close\r\nContent-Type: video/mp4\r\n";
        if (from > 0)
            head += "Content-Range: bytes " + QByteArray::number(from) + '-' + QByteArray::number(kSize - 1) +
                    '/' + QByteArray::number(kSize) + "\r\n";
        RawTestServer::Answer answer;
        answer.bytes = chunked
                           ? head + "Transfer-Encoding: chunked\r\n\r\n" + chunkedOf(body)
                           : head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        return answer;
    });
    const QString path = pathOf(upstream.baseURL() + QStringLiteral("/big.mp4"));
    struct Case {
        const char* name;
        bool chunked;
        qsizetype from;
    };
    for (const Case& c : {Case{"Plain", false, 0}, Case{"PlainRange", false, kRangeStart},
                          Case{"Chunked", true, 0}, Case{"ChunkedRange", true, kRangeStart}}) {
        SCOPED_TRACE(c.name);
        chunked = c.chunked;
        HttpTestClient client;
        ASSERT_TRUE(client.connectTo(proxy_->portNumber()));
        const QByteArray extra =
            c.from ? "Range: bytes=" + QByteArray::number(c.from) + "-\r\n" : QByteArray();
        client.sendRequest(QStringLiteral("GET"), path, extra);
        const auto head = client.readHead(10000);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->status, c.from ? 206 : 200);
        const QByteArray body = client.readExactly(kSize - c.from, 60000);
        EXPECT_EQ(body.size(), kSize - c.from);
        EXPECT_TRUE(body == file.mid(c.from)) << "the bytes differ";
        EXPECT_TRUE(client.waitForClose(10000));
        EXPECT_EQ(upstream.requests().back().header("Range"), extra.trimmed().mid(7));
    }
}

TEST_F(MediaProxy, StalledUpstreamIsResumedWhereTheTelevisionIs)
{
    QByteArray file(1000, '\0');
    for (int i = 0; i < file.size(); ++i) file[i] = char(i);
    RawTestServer upstream([&](const RawTestServer::Request& request) {
        if (request.header("Range") == "bytes=400-")
            return RawTestServer::http(206, file.mid(400), "Content-Range: bytes 400-999/1000\r\n");
        RawTestServer::Answer stalls = RawTestServer::http(200, file.left(400));
        stalls.bytes.replace("Content-Length: 400", "Content-Length: 1000");
        stalls.keepOpen = true;
        return stalls;
    });
    const QByteArray answer = get(pathOf(upstream.baseURL() + QStringLiteral("/file.mp4")));
    EXPECT_EQ(body(answer), file);
    ASSERT_EQ(upstream.requests().size(), 2u);
}

TEST_F(MediaProxy, TokensStandForTheNewestTwentyItems)
{
    RawTestServer upstream(
        [](const RawTestServer::Request& request) { return RawTestServer::http(200, request.target); });
    std::vector<QString> tokens;
    std::vector<std::shared_ptr<ORNXProxyContext>> held;
    for (int i = 0; i < 21; ++i) {
        auto item = ORNXMediaItem::createWithUri(upstream.baseURL() + QStringLiteral("/item%1.mp3").arg(i),
                                                 QStringLiteral("t"));
        auto context = proxy_->createContextForMediaItem(item);
        tokens.push_back(context->token());
        EXPECT_TRUE(context->proxyURL().endsWith(QStringLiteral("/proxy/") + context->token()));
        if (i > 0) held.push_back(context);  // the first is held by the pool alone
    }
    EXPECT_TRUE(tokens.front().endsWith(QLatin1String(".mp3")));
    EXPECT_TRUE(statusLine(get(QStringLiteral("/proxy/") + tokens.front())).contains("404"));
    EXPECT_EQ(body(get(QStringLiteral("/proxy/") + tokens.back())), "/item20.mp3");
    EXPECT_TRUE(statusLine(get(QStringLiteral("/proxy/") + tokens.back() + QStringLiteral("/extra")))
                    .contains("404"));

    // Same URI and extension: the same token.
    auto again =
        ORNXMediaItem::createWithUri(upstream.baseURL() + QStringLiteral("/item20.mp3"), QStringLiteral("t"));
    EXPECT_EQ(proxy_->createContextForMediaItem(again)->token(), tokens.back());

    // A token whose item is not an http(s) URL is refused.
    auto local = ORNXMediaItem::createWithUri(QStringLiteral("file:///etc/passwd"), QStringLiteral("t"));
    auto localContext = proxy_->createContextForMediaItem(local);
    EXPECT_TRUE(statusLine(get(QStringLiteral("/proxy/") + localContext->token())).contains("403"));
}

TEST(MediaProxyPorts, TakesTheFirstFreePortAndFollowsTheAddress)
{
    auto proxy = ORNXProxyService::create();
    proxy->setListenAddress(QHostAddress::LocalHost);
    EXPECT_TRUE(proxy->start());
    EXPECT_GE(proxy->portNumber(), ORNXProxyService::kFirstPort);
    EXPECT_LE(proxy->portNumber(), ORNXProxyService::kLastPort);
    auto second = ORNXProxyService::create();
    second->setListenAddress(QHostAddress::LocalHost);
    if (second->start()) {
        EXPECT_GT(second->portNumber(), proxy->portNumber());
    }
    proxy->setIP(QStringLiteral("10.1.2.3"));
    EXPECT_EQ(proxy->URLString(), QStringLiteral("http://10.1.2.3:%1").arg(proxy->portNumber()));
}

}  // namespace

// Files of the document root and the bundle: registration, ranges, traversal attempts.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <memory>

#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "server/HttpTestClient.h"
#include "server/ServerTestFixture.h"
#include "server/http/ORNXHTTPServer.h"
#include "server/http/ORNXServedFiles.h"

namespace {

QByteArray thousandBytes()
{
    QByteArray data(1000, '\0');
    for (int i = 0; i < data.size(); ++i) data[i] = char('a' + i % 26);
    return data;
}

using FileRoutes = ServerTestFixture;

TEST_F(FileRoutes, RegisteredFileIsServedWhole)
{
    const QByteArray data = thousandBytes();
    writeFile("movies/clip.mp4", data);
    HttpTestClient client;
    ASSERT_TRUE(client.connectTo(port_));
    ASSERT_TRUE(client.sendRequest("GET", "/movies/clip.mp4"));
    auto answer = client.readResponse();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->headers.value("Content-type"), QStringLiteral("video/mp4"));
    EXPECT_EQ(answer->headers.value("Accept-Ranges"), QStringLiteral("bytes"));
    EXPECT_TRUE(answer->headers.contains("contentFeatures.dlna.org"));
    // A player learns the size, and so the duration and where to seek, from the length.
    EXPECT_EQ(answer->headers.value("Content-Length"), QStringLiteral("1000"));
    EXPECT_EQ(answer->headers.value("Connection"), QStringLiteral("close"));
    EXPECT_EQ(answer->body, data);
    EXPECT_TRUE(client.waitForClose()) << "the request did not ask to keep it";
}

TEST_F(FileRoutes, AKeptConnectionCarriesTheNextRequestAfterAWholeFile)
{
    const QByteArray data = thousandBytes();
    writeFile("clip.mp4", data);
    HttpTestClient client;
    ASSERT_TRUE(client.connectTo(port_));
    // Pipelined: both requests in one write, as a player that seeks sends them.
    ASSERT_TRUE(
        client.send("GET /clip.mp4 HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n"
                    "GET /clip.mp4 HTTP/1.1\r\nRange: bytes=900-\r\n\r\n"));
    auto whole = client.readResponse();
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->headers.value("Content-Length"), QStringLiteral("1000"));
    EXPECT_EQ(whole->headers.value("Connection"), QStringLiteral("Keep-Alive"));
    EXPECT_EQ(whole->body, data);
    auto tail = client.readResponse();
    ASSERT_TRUE(tail) << "the second request was not answered";
    EXPECT_EQ(tail->status, 206);
    EXPECT_EQ(tail->headers.value("Content-Range"), QStringLiteral("bytes 900-999/1000"));
    EXPECT_EQ(tail->body, data.mid(900));
}

TEST_F(FileRoutes, ContentTypeOfAFileCarriesOverToTheNextRequestOnTheConnection)
{
    writeFile("clip.mp4", thousandBytes());
    HttpTestClient client;
    ASSERT_TRUE(client.connectTo(port_));
    ASSERT_TRUE(client.sendRequest("HEAD", "/clip.mp4", "Connection: Keep-Alive\r\n"));
    auto head = client.readResponse(true);
    ASSERT_TRUE(head);
    ASSERT_TRUE(client.sendRequest("GET", "/ping"));
    auto pong = client.readResponse();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->body, QByteArray("pong"));
    EXPECT_EQ(pong->headers.value("Content-type"), QStringLiteral("video/mp4"));
    EXPECT_EQ(pong->headers.value("contentFeatures.dlna.org"),
              head->headers.value("contentFeatures.dlna.org"));
}

TEST_F(FileRoutes, SingleRangesAnswer206AndKeepTheConnection)
{
    const QByteArray data = thousandBytes();
    writeFile("clip.mp4", data);
    struct Case {
        const char* range;
        const char* contentRange;
        qsizetype start;
        qsizetype length;
    };
    HttpTestClient client;
    ASSERT_TRUE(client.connectTo(port_));
    for (const Case& c :
         {Case{"bytes=0-", "bytes 0-999/1000", 0, 1000}, Case{"bytes=-100", "bytes 900-999/1000", 900, 100},
          Case{"bytes=5", "bytes 5-5/1000", 5, 1}}) {
        SCOPED_TRACE(c.range);
        ASSERT_TRUE(client.sendRequest("GET", "/clip.mp4",
                                       "Connection: Keep-Alive\r\nRange: " + QByteArray(c.range) + "\r\n"));
        auto answer = client.readResponse();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 206);
        EXPECT_EQ(answer->headers.value("Content-Range"), QString::fromLatin1(c.contentRange));
        EXPECT_EQ(answer->headers.value("Content-Length"), QString::number(c.length));
        EXPECT_FALSE(answer->headers.contains("Access-Control-Allow-Origin"));
        EXPECT_EQ(answer->body, data.mid(c.start, c.length));
    }
}

TEST_F(FileRoutes, UnusableRangesSendTheWholeBody)
{
    const QByteArray data = thousandBytes();
    writeFile("clip.mp4", data);
    // Seventeen one-byte ranges are more than a request may ask for; sixteen still answer 206.
    auto manyRanges = [](int count) {
        QByteArray ranges = "bytes=";
        for (int i = 0; i < count; ++i)
            ranges += (i ? "," : "") + QByteArray::number(i * 2) + '-' + QByteArray::number(i * 2);
        return ranges;
    };
    for (const QByteArray& range : {QByteArray("bytes=0-10,5-20"), QByteArray("bytes=900-1000"),
                                    QByteArray("items=0-10"), manyRanges(17)}) {
        SCOPED_TRACE(range.constData());
        HttpTestClient client;
        ASSERT_TRUE(client.connectTo(port_));
        ASSERT_TRUE(client.sendRequest("GET", "/clip.mp4", "Range: " + range + "\r\n"));
        auto answer = client.readResponse();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, data);
    }
    HttpTestClient client;
    ASSERT_TRUE(client.connectTo(port_));
    ASSERT_TRUE(client.sendRequest("GET", "/clip.mp4", "Range: " + manyRanges(16) + "\r\n"));
    auto sixteen = client.readHead();
    ASSERT_TRUE(sixteen);
    EXPECT_EQ(sixteen->status, 206);
}

TEST_F(FileRoutes, SeveralRangesAnswerMultipart)
{
    const QByteArray data = thousandBytes();
    writeFile("clip.mp4", data);
    for (const bool roku : {false, true}) {
        SCOPED_TRACE(roku ? "Roku" : "DLNA");
        makeCurrentDevice(QStringLiteral("AnyTV"), roku ? 4 : 1);
        HttpTestClient client;
        ASSERT_TRUE(client.connectTo(port_));
        ASSERT_TRUE(
            client.sendRequest("GET", "/clip.mp4", "Connection: Keep-Alive\r\nRange: bytes=0-9,20-29\r\n"));
        auto head = client.readHead();
        ASSERT_TRUE(head);
        EXPECT_EQ(head->status, 206);
        const QString type = head->headers.value("Content-Type").value_or(QString());
        ASSERT_TRUE(type.startsWith("multipart/byteranges; boundary="));
        const QByteArray boundary = type.mid(type.indexOf('=') + 1).toLatin1();
        const QByteArray expected = "\r\n--" + boundary + "\r\nContent-Range: bytes 0-9/1000\r\n\r\n" +
                                    data.mid(0, 10) + "\r\n--" + boundary +
                                    "\r\nContent-Range: bytes 20-29/1000\r\n\r\n" + data.mid(20, 10) +
                                    "\r\n--" + boundary + "--\r\n";
        EXPECT_EQ(client.readExactly(expected.size()), expected);
        EXPECT_EQ(head->headers.value("Content-Length"), QString::number(expected.size()));
    }
}

TEST_F(FileRoutes, BlankAndEncodedBlankNameTheSameFile)
{
    writeFile("my clip.mp4", "bytes");
    for (const char* path : {"/my%20clip.mp4", "/my clip.mp4"}) {
        SCOPED_TRACE(path);
        HttpTestClient client;
        ASSERT_TRUE(client.connectTo(port_));
        ASSERT_TRUE(client.send("GET " + QByteArray(path) + " HTTP/1.1\r\n\r\n"));
        auto answer = client.readResponse();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, QByteArray("bytes"));
    }
}

TEST_F(FileRoutes, URLOfANameWithAQuestionMarkReachesTheFile)
{
    // The URL carries the name's "?" encoded; only a raw "?" starts the query.
    const QString path = writeFile("what?.mp4", "asked");
    const QUrl url = server_->URLForLocalPath(path);
    ASSERT_TRUE(url.isValid());
    HttpTestClient client;
    ASSERT_TRUE(client.connectTo(port_));
    ASSERT_TRUE(client.sendRequest("GET", url.path(QUrl::FullyEncoded) + "?start=0"));
    auto answer = client.readResponse();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, QByteArray("asked"));
}

TEST_F(FileRoutes, OnlyRegisteredFilesInsideTheRootAreServed)
{
    // Outside the document root: a secret the traversal attempts aim at.
    const QString outside = home_ + QStringLiteral("/secret.txt");
    QFile secret(outside);
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();
    server_->servedFiles()->registerPath(outside);  // even registered, it lies outside the root
    writeFile("unregistered.mp4", "nope", false);
    writeFile("sub/ok.mp4", "fine");
    ASSERT_TRUE(QFile::link(outside, documentRoot_ + QStringLiteral("/link.txt")));

    struct Case {
        const char* path;
        int status;
    };
    for (const Case& c :
         {Case{"/sub/ok.mp4", 200}, Case{"/sub/../sub/ok.mp4", 200}, Case{"/unregistered.mp4", 404},
          Case{"/../secret.txt", 404}, Case{"/sub/../../secret.txt", 404}, Case{"/%2e%2e/secret.txt", 404},
          Case{"/sub/%2E%2E/%2e%2e/secret.txt", 404}, Case{"/%252e%252e/secret.txt", 404},
          Case{"/..%2fsecret.txt", 404}, Case{"/link.txt", 404}, Case{"/", 404}, Case{"/sub/", 404}}) {
        SCOPED_TRACE(c.path);
        HttpTestClient client;
        ASSERT_TRUE(client.connectTo(port_));
        ASSERT_TRUE(client.sendRequest("GET", QString::fromLatin1(c.path)));
        auto answer = client.readResponse();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        EXPECT_FALSE(answer->body.contains("secret"));
    }
}

TEST_F(FileRoutes, PlaybackEndAndServerStopUnregisterFiles)
{
    const QString first = writeFile("first.mp4", "1");
    const QString second = writeFile("second.mp4", "2");
    auto served = server_->servedFiles();
    EXPECT_EQ(served->count(), 2u);
    orv::NotificationCenter::defaultCenter().post(QStringLiteral("OrvantideDidStopPlayingContent"));
    EXPECT_FALSE(served->containsResolved(ORNXServedFiles::resolvedPath(first)));
    EXPECT_TRUE(served->containsResolved(ORNXServedFiles::resolvedPath(second)));
    server_->stop();
    EXPECT_EQ(served->count(), 0u);
}

TEST_F(FileRoutes, URLForLocalPath)
{
    const QString base = server_->serverURL().toString();
    ASSERT_EQ(base, QStringLiteral("http://127.0.0.1:%1").arg(port_));
    EXPECT_EQ(server_->URLForLocalPath(documentRoot_ + "/a b/c.mp4").toString(QUrl::FullyEncoded),
              base + "/a%20b/c.mp4");
    EXPECT_EQ(server_->URLForLocalPath(documentRoot_), server_->serverURL());
    EXPECT_EQ(server_->URLForLocalPath(orv::Paths::bundle() + "/Contents/splash.png").toString(),
              base + "/_bundle/Contents/splash.png");
    EXPECT_FALSE(server_->URLForLocalPath("relative/c.mp4").isValid());
    EXPECT_FALSE(server_->URLForLocalPath("/").isValid());
    EXPECT_FALSE(server_->URLForLocalPath(documentRoot_ + "x/c.mp4").isValid());  // a sibling, not below

    // The file-system root is never the document root, however it is spelled.
    for (const char* root : {"/", "//", "/tmp/.."}) {
        SCOPED_TRACE(root);
        sdk_->setDocumentRoot(QString::fromLatin1(root));
        startServer();
        EXPECT_EQ(server_->documentRoot(), QDir::cleanPath(QDir(orv::Paths::documents()).absolutePath()));
    }
}

TEST_F(FileRoutes, NewDocumentRootReachesOpenConnections)
{
    const QString other = home_ + QStringLiteral("/other");
    ASSERT_TRUE(QDir().mkpath(other));
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(other + QStringLiteral("/moved.mp4"), "moved");
    write(other + QStringLiteral("/unregistered.mp4"), "nope");
    const QString old = writeFile("old.mp4", "old");

    auto kept = std::make_unique<HttpTestClient>();  // opened while the first root was served
    ASSERT_TRUE(kept->connectTo(port_));
    server_->setDocumentRoot(other);
    EXPECT_EQ(server_->documentRoot(), other);
    const QUrl url = server_->URLForLocalPath(other + QStringLiteral("/moved.mp4"));
    EXPECT_EQ(url.path(), QStringLiteral("/moved.mp4"));

    struct Case {
        const char* path;
        int status;
        QByteArray body;
    };
    // A file's body ends with the close of the connection: the first one comes last.
    for (const Case& c : {Case{"/unregistered.mp4", 404, {}}, Case{"/old.mp4", 404, {}},
                          Case{"/../served/old.mp4", 404, {}}, Case{"/moved.mp4", 200, "moved"}}) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(kept->sendRequest("GET", QString::fromLatin1(c.path), "Connection: Keep-Alive\r\n"));
        auto answer = kept->readResponse();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        EXPECT_EQ(answer->body, c.body);
    }

    // The file-system root is never served, however it is spelled.
    for (const char* root : {"/", "//", "/tmp/.."}) {
        SCOPED_TRACE(root);
        server_->setDocumentRoot(QString::fromLatin1(root));
        EXPECT_EQ(server_->documentRoot(), QDir::cleanPath(QDir(orv::Paths::documents()).absolutePath()));
        EXPECT_FALSE(server_->URLForLocalPath(old).isValid());
    }
}

TEST_F(FileRoutes, BundleResourcesByNameAndType)
{
    for (const char* path : {"/_bundle/..%2F..%2Fetc%2Fpasswd", "/bundle/..", "/_bundle/.hidden"}) {
        SCOPED_TRACE(path);
        HttpTestClient client;
        ASSERT_TRUE(client.connectTo(port_));
        ASSERT_TRUE(client.sendRequest("GET", QString::fromLatin1(path)));
        auto answer = client.readResponse();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 404);
    }
    QDir bundle(orv::Paths::bundle());
    const QStringList entries = bundle.entryList(QDir::Files);
    if (entries.isEmpty()) GTEST_SKIP() << "the bundle folder holds no resource files";
    const QString name = entries.first();
    QFile file(bundle.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    for (const QString& path : {"/_bundle/Contents/Resources/" + name, "/bundle/" + name}) {
        SCOPED_TRACE(path.toStdString());
        HttpTestClient client;
        ASSERT_TRUE(client.connectTo(port_));
        ASSERT_TRUE(client.sendRequest("GET", QString::fromUtf8(QUrl::toPercentEncoding(path, "/"))));
        auto answer = client.readResponse(false, 10000);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, bytes);
    }
}

TEST(ServerPorts, ProbeSkipsTakenPortsAndReportsWhenAllAreTaken)
{
    // Three consecutive free ports: the first two taken by other listeners.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 first = probe.serverPort();
    probe.close();
    QTcpServer takenA, takenB;
    if (!takenA.listen(QHostAddress::LocalHost, first) || !takenB.listen(QHostAddress::LocalHost, first + 1))
        GTEST_SKIP() << "no two consecutive free ports";
    auto server = ORNXHTTPServer::create();
    server->setListenAddress(QHostAddress::LocalHost);
    server->setPortRange(first, first + 2);
    if (!server->start()) GTEST_SKIP() << "the third port was taken meanwhile";
    EXPECT_EQ(server->port(), first + 2);
    EXPECT_EQ(server->serverURL().port(), first + 2);
    server->stop();

    auto full = ORNXHTTPServer::create();
    full->setListenAddress(QHostAddress::LocalHost);
    full->setPortRange(first, first + 1);
    QString error;
    EXPECT_FALSE(full->start(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(full->port(), first + 2);
}

}  // namespace

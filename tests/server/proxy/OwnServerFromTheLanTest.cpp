// A real HTTP server on another host of a private network (ORVANTIDE_LAN_PEER, its base URL)
// tries to lead the media proxy and the HLS wrapper to our own HTTP server on this machine:
// by redirects (302, 307) and by the URIs of a playlist it serves, naming every address of
// this machine (loopback, IPv6 loopback, the IPv4-mapped loopback, the LAN address, names
// that resolve to them) at our server's port and at the proxy's. A request from this machine
// counts as the machine's own at our server, so none may arrive. The app's own files and
// playlists still go through, but a playlist our server relays from the peer ("/hlswrapper/",
// "/hls_native/") is the peer's: naming it in an app URL makes its URIs no more the app's own.
// own_server_redirect_test.sh runs this inside private network
// namespaces, with names of its own in a private hosts file; without the peer it is skipped.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>

#include "platform/SerialQueue.h"
#include "server/ServerTestFixture.h"
#include "server/hls/HLSm3u8Proxy.h"
#include "server/hls/ORNXHLSClient.h"
#include "server/hls/ORNXHLSClientContext.h"
#include "server/hls/ORNXHLSStreamReader.h"
#include "server/hls/ORNXHLSWrapperContext.h"
#include "server/http/ORNXHTTPServer.h"
#include "server/proxy/ORNXProxyService.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/RunLoop.h"

namespace {
using testing_support::ChildProcess;

class OwnServerFromTheLan : public ServerTestFixture {
protected:
    void SetUp() override
    {
        lan_ = qEnvironmentVariable("ORVANTIDE_LAN_PEER");
        ownAddress_ = qEnvironmentVariable("ORVANTIDE_OWN_ADDRESS");
        names_ = qEnvironmentVariable("ORVANTIDE_OWN_NAMES").split(QLatin1Char(' '), Qt::SkipEmptyParts);
        curl_ = QStandardPaths::findExecutable(QStringLiteral("curl"));
        if (lan_.isEmpty() || ownAddress_.isEmpty())
            GTEST_SKIP() << "needs a LAN peer: run by own_server_redirect_test.sh";
        if (curl_.isEmpty()) GTEST_SKIP() << "curl is not installed";
        ServerTestFixture::SetUp();
        // Inside the test's private network: every interface, as the application listens.
        server_->stop();
        server_ = ORNXHTTPServer::create();
        server_->setPortRange(0, 0);
        ASSERT_TRUE(server_->start());
        port_ = server_->port();
        sdk_->setHttpServerURL(ownBase());
        proxy_ = ORNXProxyService::create();
        proxy_->setPortRange(0, 0);
        ASSERT_TRUE(proxy_->start());
        writeFile(QStringLiteral("movie.mp4"), "our file");
        writeFile(QStringLiteral("seg.ts"), "our segment");
        writeFile(QStringLiteral("own.m3u8"), "#EXTM3U\n#EXTINF:1,\nseg.ts\n#EXTINF:1,\n" +
                                                  ownBase().toUtf8() + "/seg.ts\n#EXT-X-ENDLIST\n");
    }
    void TearDown() override
    {
        if (proxy_) {
            const QPointer<QThread> queueThread = proxy_->queue().thread();
            proxy_.reset();
            EXPECT_TRUE(testing_support::runUntil([&] { return queueThread.isNull(); }, 20000));
        }
        if (server_) ServerTestFixture::TearDown();
    }
    QString ownBase() const { return QStringLiteral("http://%1:%2").arg(ownAddress_).arg(port_); }
    // Every way to name this machine, at our server's port and at the proxy's, for `path`.
    QStringList thisMachine(const QString& path) const
    {
        QStringList hosts = {QStringLiteral("127.0.0.1"), QStringLiteral("[::1]"),
                             QStringLiteral("[::ffff:127.0.0.1]"), ownAddress_};
        hosts += names_;
        QStringList urls;
        for (const QString& host : hosts)
            for (const quint16 port : {port_, proxy_->portNumber()})
                urls << QStringLiteral("http://%1:%2%3").arg(host).arg(port).arg(path);
        return urls;
    }
    // The LAN peer's URL that answers `status` with a Location of `target`.
    QString redirect(int status, const QString& target, const QString& name) const
    {
        return lan_ + QStringLiteral("/redirect/%1/%2?to=").arg(status).arg(name) + encoded(target);
    }
    // Body and status of a GET, as "<body>\n<status>".
    QByteArray get(const QString& url) const
    {
        return ChildProcess::run(curl_, {"-s", "--max-time", "30", "-w", "\n%{http_code}", url}).out;
    }
    // The proxy's URL of `remote`, as the app hands it to a television.
    QString proxied(const QString& remote) const
    {
        const QUrl url(proxy_->mangledUrlForRealUrl(remote).value_or(QString()));
        return QStringLiteral("http://127.0.0.1:%1").arg(proxy_->portNumber()) +
               url.toString(QUrl::FullyEncoded | QUrl::RemoveScheme | QUrl::RemoveAuthority);
    }
    static QString encoded(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }
    // The peer's playlist that lists `targets`.
    QString listing(const QStringList& targets) const
    {
        QStringList query;
        for (const QString& target : targets) query << QStringLiteral("to=") + encoded(target);
        return lan_ + QStringLiteral("/list.m3u8?") + query.join(QLatin1Char('&'));
    }
    // `rewritten` (body and status) is the wrapper's answer for the peer's listing of `targets`:
    // every target is in it, an address of this machine as written, a name wrapped and
    // refused (502) when the wrapper finds where it leads; nothing relays `ours`.
    void expectNoneRelayed(const QByteArray& rewritten, const QStringList& targets,
                           const QByteArray& ours) const
    {
        ASSERT_TRUE(rewritten.endsWith("\n200")) << rewritten.constData();
        int lines = 0;
        for (const QByteArray& line : rewritten.split('\n')) {
            if (!line.startsWith("http")) continue;
            ++lines;
            SCOPED_TRACE(line.toStdString());
            if (!line.contains("/hlswrapper/")) {
                EXPECT_TRUE(targets.contains(QString::fromUtf8(line)));
                continue;
            }
            const QByteArray fetched = get(QString::fromUtf8(line));
            EXPECT_FALSE(fetched.contains(ours)) << fetched.constData();
            EXPECT_TRUE(fetched.endsWith("\n502")) << fetched.constData();
        }
        EXPECT_EQ(lines, targets.size()) << rewritten.constData();
    }

    QString lan_, ownAddress_, curl_;
    QStringList names_;
    std::shared_ptr<ORNXProxyService> proxy_;
};

TEST_F(OwnServerFromTheLan, RedirectsNeverLeadTheProxyOrTheWrapperHere)
{
    const auto playback = ORNXHLSWrapperContext::create();
    const auto wrapped = [&](const QString& remote) {
        return HLSm3u8Proxy::encodeToLocalURL(QUrl(remote), *playback).toString();
    };
    // The peer is reachable, and relays through both.
    EXPECT_EQ(get(proxied(lan_ + QStringLiteral("/file.mp4"))), "lan file\n200");
    EXPECT_EQ(get(wrapped(lan_ + QStringLiteral("/file.ts"))), "lan file\n200");
    for (const QString& target : thisMachine(QStringLiteral("/movie.mp4"))) {
        for (const int status : {302, 307}) {
            SCOPED_TRACE(QStringLiteral("%1 to %2").arg(status).arg(target).toStdString());
            const QByteArray viaProxy = get(proxied(redirect(status, target, QStringLiteral("a.mp4"))));
            EXPECT_FALSE(viaProxy.contains("our file")) << viaProxy.constData();
            EXPECT_TRUE(viaProxy.endsWith("\n502")) << viaProxy.constData();
            const QByteArray viaWrapper = get(wrapped(redirect(status, target, QStringLiteral("a.ts"))));
            EXPECT_FALSE(viaWrapper.contains("our file")) << viaWrapper.constData();
            EXPECT_TRUE(viaWrapper.endsWith("\n502")) << viaWrapper.constData();
        }
    }
    // The app's own URLs of our server's file still go through.
    EXPECT_EQ(get(proxied(ownBase() + QStringLiteral("/movie.mp4"))), "our file\n200");
    EXPECT_EQ(get(wrapped(ownBase() + QStringLiteral("/movie.mp4"))), "our file\n200");
}

TEST_F(OwnServerFromTheLan, APlaylistFromTheLanNeverLeadsTheWrapperHere)
{
    const auto playback = ORNXHLSWrapperContext::create();
    const QStringList targets = thisMachine(QStringLiteral("/seg.ts"));
    expectNoneRelayed(get(HLSm3u8Proxy::encodeToLocalURL(QUrl(listing(targets)), *playback).toString()),
                      targets, "our segment");

    // Our own playlist, at the address the app hands out: every URI wrapped and relayed.
    const QByteArray own = get(
        HLSm3u8Proxy::encodeToLocalURL(QUrl(ownBase() + QStringLiteral("/own.m3u8")), *playback).toString());
    int relayed = 0;
    for (const QByteArray& line : own.split('\n')) {
        if (!line.startsWith("http")) continue;
        EXPECT_EQ(get(QString::fromUtf8(line)), "our segment\n200") << line.constData();
        ++relayed;
    }
    EXPECT_EQ(relayed, 2) << own.constData();
}
// Our server relays the peer's playlist rewritten ("/hlswrapper/") and as it came
// ("/hls_native/"): an app URL naming either answer (the Roku client wraps any playlist URL it
// is given) does not let the playlist's URIs that name this machine, a live stream and one of
// the app's files, reach our server through the wrapper or the HLS client.
TEST_F(OwnServerFromTheLan, APlaylistOurServerRelaysNeverLeadsBackHere)
{
    const auto playback = ORNXHLSWrapperContext::create();
    const auto wrapped = [&](const QString& remote) {
        return HLSm3u8Proxy::encodeToLocalURL(QUrl(remote), *playback).toString();
    };
    // The live stream first: the HLS client asks for the first segment at once.
    const QStringList targets =
        thisMachine(QStringLiteral("/spiegel/x")) + thisMachine(QStringLiteral("/movie.mp4"));
    const QString list = listing(targets);
    testing_support::LogCapture log;
    ASSERT_TRUE(log.isOpen());

    // The wrapper, at an app URL naming its own answer for the peer's playlist.
    expectNoneRelayed(get(wrapped(wrapped(list))), targets, "our file");

    // The HLS client, at app URLs naming either answer.
    const auto asItCame = openHLSContext(QUrl(list), true);
    const QByteArray refusal = "is not fetched: it names this machine";
    for (const QString& url :
         {wrapped(list), ownBase() + QStringLiteral("/hls_native/") + asItCame->contextID()}) {
        SCOPED_TRACE(url.toStdString());
        const qsizetype refusals = log.text().count(refusal);
        const auto context = openHLSContext(QUrl(url), false);
        context->streamReader()->prebuffer();
        EXPECT_TRUE(testing_support::runUntil(
            [&] { return log.text().count(refusal) > refusals || log.text().contains("GET /spiegel/x"); },
            30000));
        ORNXHLSClient::sharedClient().closeContextWithID(context->contextID());
    }
    ORNXHLSClient::sharedClient().closeContextWithID(asItCame->contextID());
    const QByteArray logged = log.text();
    EXPECT_FALSE(logged.contains("GET /spiegel/x")) << "a live stream was asked for";
    EXPECT_FALSE(logged.contains("GET /movie.mp4")) << "one of the app's files was asked for";
}
}  // namespace

// Remote HLS sources made by ffmpeg and served by a loopback server, read back through our
// server by real players: "/hls/<id>" (one transport stream), "/hls_native/<id>" (the
// filtered playlist) and the "/hlswrapper/" URLs of the HLS wrapper.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <future>

#include "ORNXCommon/ORNXFetchTarget.h"
#include "server/ServerTestFixture.h"
#include "server/hls/HLSm3u8Proxy.h"
#include "server/hls/ORNXHLSClient.h"
#include "server/hls/ORNXHLSClientContext.h"
#include "server/hls/ORNXHLSPlaylistSource.h"
#include "server/hls/ORNXHLSStreamReader.h"
#include "server/hls/ORNXHLSWrapperContext.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/RawTestServer.h"
#include "support/RunLoop.h"
#include "support/TimeScale.h"

namespace {
using testing_support::ChildProcess;

class HLSEndToEnd : public ServerTestFixture {
protected:
    static void SetUpTestSuite()
    {
        ffmpeg_ = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        ffprobe_ = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
        curl_ = QStandardPaths::findExecutable(QStringLiteral("curl"));
        if (ffmpeg_.isEmpty()) return;
        dir_ = testing_support::makeTempDir();
        // Six seconds of picture and sound in one-second segments.
        const auto made = ChildProcess::run(ffmpeg_,
                                            {"-v",
                                             "error",
                                             "-f",
                                             "lavfi",
                                             "-i",
                                             "testsrc=size=160x120:rate=25",
                                             "-f",
                                             "lavfi",
                                             "-i",
                                             "sine=frequency=440:sample_rate=44100",
                                             "-t",
                                             "6",
                                             "-c:v",
                                             "libx264",
                                             "-g",
                                             "25",
                                             "-c:a",
                                             "aac",
                                             "-f",
                                             "hls",
                                             "-hls_time",
                                             "1",
                                             "-hls_playlist_type",
                                             "vod",
                                             dir_ + "/index.m3u8"},
                                            {}, 120000);
        if (made.exitCode != 0) dir_.clear();
    }
    void SetUp() override
    {
        ServerTestFixture::SetUp();
        if (dir_.isEmpty() || ffprobe_.isEmpty() || curl_.isEmpty())
            GTEST_SKIP() << "ffmpeg, ffprobe or curl missing";
        sdk_->setHttpServerURL(base());
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    static ChildProcess::Result curl(const QStringList& args)
    {
        return ChildProcess::run(
            curl_,
            QStringList{QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("60")} + args);
    }

    static inline QString ffmpeg_, ffprobe_, curl_, dir_;
};

TEST_F(HLSEndToEnd, TransportStreamIsPlayableAndEndsWithThePlaylist)
{
    RawTestServer upstream(RawTestServer::files(dir_));
    auto context = openHLSContext(QUrl(upstream.baseURL() + QStringLiteral("/index.m3u8")), false);
    const QString url = base() + QStringLiteral("/hls/") + context->contextID();

    const auto probe = ChildProcess::run(ffprobe_,
                                         {"-v", "error", "-rw_timeout", "20000000", "-show_entries",
                                          "stream=codec_name", "-of", "csv=p=0", url},
                                         {}, 60000);
    EXPECT_EQ(probe.exitCode, 0) << probe.err.constData();
    EXPECT_TRUE(probe.out.contains("h264")) << probe.out.constData();
    EXPECT_TRUE(probe.out.contains("aac")) << probe.out.constData();

    // Two connections at once each get the whole stream, and the body ends with the playlist.
    ChildProcess first, second;
    ASSERT_TRUE(first.start(curl_, {"-s", "--max-time", "60", url}));
    ASSERT_TRUE(second.start(curl_, {"-s", "--max-time", "60", url}));
    const QByteArray a = first.readAll(70000), b = second.readAll(70000);
    EXPECT_TRUE(first.waitForFinished(5000) && first.exitCode() == 0);
    EXPECT_TRUE(second.waitForFinished(5000) && second.exitCode() == 0);
    EXPECT_GT(a.size(), 10000);
    EXPECT_EQ(a.size() % 192, 0);
    EXPECT_EQ(a, b);

    const auto played = ChildProcess::run(
        ffmpeg_, {"-v", "error", "-rw_timeout", "20000000", "-i", url, "-f", "null", "-"}, {}, 60000);
    EXPECT_EQ(played.exitCode, 0) << played.err.constData();
    ORNXHLSClient::sharedClient().closeContextWithID(context->contextID());
}

TEST_F(HLSEndToEnd, LiveSourceWithDeletedSegmentsIsFollowed)
{
    // A live source: ffmpeg keeps three one-second segments and deletes older ones.
    const QString live = testing_support::makeTempDir();
    ChildProcess encoder;
    ASSERT_TRUE(encoder.start(ffmpeg_, {"-v",
                                        "error",
                                        "-re",
                                        "-f",
                                        "lavfi",
                                        "-i",
                                        "testsrc=size=160x120:rate=25",
                                        "-f",
                                        "lavfi",
                                        "-i",
                                        "sine=frequency=440:sample_rate=44100",
                                        "-t",
                                        "30",
                                        "-c:v",
                                        "libx264",
                                        "-g",
                                        "25",
                                        "-c:a",
                                        "aac",
                                        "-f",
                                        "hls",
                                        "-hls_time",
                                        "1",
                                        "-hls_list_size",
                                        "3",
                                        "-hls_flags",
                                        "delete_segments",
                                        live + "/live.m3u8"}));
    ASSERT_TRUE(testing_support::runUntil([&] { return QFile::exists(live + "/live.m3u8"); }, 20000));
    RawTestServer upstream(RawTestServer::files(live));
    auto context = openHLSContext(QUrl(upstream.baseURL() + QStringLiteral("/live.m3u8")), false);
    const QString url = base() + QStringLiteral("/hls/") + context->contextID();
    // Eight seconds of stream: more segments than the first playlist listed, so reloads brought them.
    const auto played = ChildProcess::run(
        ffmpeg_, {"-v", "error", "-rw_timeout", "20000000", "-i", url, "-t", "8", "-f", "null", "-"}, {},
        60000);
    EXPECT_EQ(played.exitCode, 0) << played.err.constData();
    int segments = 0;
    for (const auto& request : upstream.requests()) segments += request.target.endsWith(".ts");
    EXPECT_GE(segments, 5);
    ORNXHLSClient::sharedClient().closeContextWithID(context->contextID());
    encoder.terminate();
}

TEST_F(HLSEndToEnd, SegmentErrorsNeverEnterTheStream)
{
    auto files = RawTestServer::files(dir_);
    RawTestServer upstream([files](const RawTestServer::Request& request) {
        if (request.target.endsWith("index1.ts")) return RawTestServer::http(404, "<html>gone</html>");
        return files(request);
    });
    auto context = openHLSContext(QUrl(upstream.baseURL() + QStringLiteral("/index.m3u8")), false);
    const auto got = curl({base() + QStringLiteral("/hls/") + context->contextID()});
    EXPECT_EQ(got.exitCode, 0);
    EXPECT_FALSE(got.out.contains("<html>"));
    EXPECT_GT(got.out.size(), 10000);
    ORNXHLSClient::sharedClient().closeContextWithID(context->contextID());
}

TEST_F(HLSEndToEnd, NativeRouteServesTheFilteredPlaylist)
{
    RawTestServer upstream(RawTestServer::files(dir_));
    auto context = openHLSContext(QUrl(upstream.baseURL() + QStringLiteral("/index.m3u8")), true);
    const auto got =
        curl({QStringLiteral("-i"), base() + QStringLiteral("/hls_native/") + context->contextID()});
    EXPECT_TRUE(got.out.toLower().contains("content-type: application/x-mpegurl"));
    EXPECT_TRUE(got.out.contains("#EXTM3U"));
    EXPECT_TRUE(got.out.contains(upstream.baseURL().toUtf8() + "/index0.ts"));
    ORNXHLSClient::sharedClient().closeContextWithID(context->contextID());
    // A closed (or never opened) context is not an empty playlist: the player is told it is gone.
    for (const QString& route : {QStringLiteral("/hls_native/"), QStringLiteral("/hls/")}) {
        const auto gone =
            curl({"-o", "/dev/null", "-w", "%{http_code}", base() + route + context->contextID()});
        EXPECT_EQ(gone.out, "404") << route.toStdString();
        const auto unknown = curl({"-o", "/dev/null", "-w", "%{http_code}", base() + route + "0123"});
        EXPECT_EQ(unknown.out, "404") << route.toStdString();
    }
}

TEST_F(HLSEndToEnd, WrappedPlaylistPlaysEndToEnd)
{
    RawTestServer upstream(RawTestServer::files(dir_));
    const QUrl remote(
        upstream.baseURL() +
        QStringLiteral("/Index.M3U8").replace(QStringLiteral("Index.M3U8"), QStringLiteral("index.m3u8")));
    const auto playback = ORNXHLSWrapperContext::create();
    const QUrl wrapped = HLSm3u8Proxy::encodeToLocalURL(remote, *playback);
    EXPECT_TRUE(wrapped.path().endsWith(QLatin1String("/index.m3u8"))) << wrapped.toString().toStdString();
    EXPECT_EQ(HLSm3u8Proxy::decodeTORemoteURL(wrapped), remote);
    const auto played = ChildProcess::run(
        ffmpeg_, {"-v", "error", "-rw_timeout", "20000000", "-i", wrapped.toString(), "-f", "null", "-"}, {},
        90000);
    EXPECT_EQ(played.exitCode, 0) << played.err.constData();
    // Every segment went through the wrapper.
    int segments = 0;
    for (const auto& request : upstream.requests()) segments += request.target.endsWith(".ts");
    EXPECT_GE(segments, 6);

    const auto status = [&](const QString& url) {
        return curl({"-o", "/dev/null", "-w", "%{http_code}", url}).out;
    };
    // A URL the app did not wrap: 403. A wrapped URL whose fetch fails: 502, no body.
    QString forged = wrapped.toString();
    forged.replace(forged.indexOf(QLatin1String("/hlswrapper/")) + 12, 4, QStringLiteral("0000"));
    EXPECT_EQ(status(forged), "403");
    EXPECT_EQ(status(base() + QStringLiteral("/hlswrapper/x.m3u8?src=") +
                     QString::fromLatin1(remote.toString().toUtf8().toBase64())),
              "403");
    EXPECT_EQ(status(HLSm3u8Proxy::encodeToLocalURL(QUrl(upstream.baseURL() + QStringLiteral("/missing.ts")),
                                                    *playback)
                         .toString()),
              "502");
}

// A wrapper URL, and every URL of the playlists fetched through it, works while the playback
// that wrapped it holds its context; a context's signature opens no other context's URL.
TEST_F(HLSEndToEnd, WrapperURLsEndWithTheirPlayback)
{
    RawTestServer upstream(RawTestServer::files(dir_));
    const QUrl playlist(upstream.baseURL() + QStringLiteral("/index.m3u8"));
    auto first = ORNXHLSWrapperContext::create();
    const auto second = ORNXHLSWrapperContext::create();
    const QString firstURL = HLSm3u8Proxy::encodeToLocalURL(playlist, *first).toString();
    const QString secondURL = HLSm3u8Proxy::encodeToLocalURL(playlist, *second).toString();
    EXPECT_NE(firstURL.toStdString(), secondURL.toStdString());
    const auto status = [&](const QString& url) {
        return curl({"-o", "/dev/null", "-w", "%{http_code}", url}).out;
    };
    const auto rewritten = curl({firstURL});
    ASSERT_EQ(rewritten.exitCode, 0);
    QString segmentURL;
    for (const QByteArray& line : rewritten.out.split('\n'))
        if (line.startsWith("http") && line.contains(".ts")) segmentURL = QString::fromUtf8(line);
    ASSERT_FALSE(segmentURL.isEmpty()) << rewritten.out.constData();
    EXPECT_EQ(status(segmentURL), "200");
    EXPECT_EQ(status(secondURL), "200");

    // One playback's signature with the other's URL: the segment's signature on the playlist.
    const auto signature = [](const QString& url) { return QUrl(url).path().split(QLatin1Char('/')).at(2); };
    QString crossed = secondURL;
    crossed.replace(signature(secondURL), signature(segmentURL));
    EXPECT_EQ(status(crossed), "403");

    first.reset();  // the first playback ended
    EXPECT_EQ(status(firstURL), "403");
    EXPECT_EQ(status(segmentURL), "403");
    EXPECT_EQ(status(secondURL), "200");
}

// The wrapper fetches nothing on this machine: not a URL it signed itself, nor where a
// redirect of an upstream points.
TEST_F(HLSEndToEnd, WrapperNeverFetchesFromThisMachine)
{
    RawTestServer secret([](const RawTestServer::Request&) { return RawTestServer::http(200, "secret"); },
                         RawTestServer::Role::LocalService);
    const QByteArray secretURL = "http://localhost:" + QByteArray::number(secret.port()) + "/secret.ts";
    RawTestServer upstream([&](const RawTestServer::Request&) {
        return RawTestServer::http(302, {}, "Location: " + secretURL + "\r\n");
    });
    const auto playback = ORNXHLSWrapperContext::create();
    const auto status = [&](const QUrl& remote) {
        return curl({"-o", "/dev/null", "-w", "%{http_code}",
                     HLSm3u8Proxy::encodeToLocalURL(remote, *playback).toString()})
            .out;
    };
    EXPECT_EQ(status(QUrl(QString::fromUtf8(secretURL))), "502");
    EXPECT_EQ(status(QUrl(upstream.baseURL() + QStringLiteral("/hop.ts"))), "502");
    EXPECT_EQ(upstream.requests().size(), 1u);
    EXPECT_EQ(secret.requests().size(), 0u);
}

// A server on the LAN never leads the wrapper to our own server, where a request from this
// machine counts as the machine's own: not by a redirect (302, 307), nor by a URI in a playlist
// it serves. The app's own playlists and files are still relayed, URIs and all.
TEST_F(HLSEndToEnd, AnotherServerNeverLeadsTheWrapperToOurOwnServer)
{
    writeFile(QStringLiteral("seg.ts"), "our segment");
    writeFile(QStringLiteral("own.m3u8"),
              "#EXTM3U\n#EXTINF:1,\nseg.ts\n#EXTINF:1,\n" + base().toUtf8() + "/seg.ts\n#EXT-X-ENDLIST\n");
    const std::vector<QByteArray> ours = {
        base().toUtf8() + "/seg.ts", "http://[::ffff:127.0.0.1]:" + QByteArray::number(port_) + "/seg.ts"};
    RawTestServer lan([&](const RawTestServer::Request& request) {
        if (request.target == "/list.m3u8") {
            QByteArray playlist = "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"" + ours[0] + "\"\n";
            for (const QByteArray& uri : ours) playlist += "#EXTINF:1,\n" + uri + "\n";
            return RawTestServer::http(200, playlist + "#EXT-X-ENDLIST\n");
        }
        // /<status>/<index in ours>.ts
        const QList<QByteArray> parts = request.target.split('/');
        const size_t index = size_t(parts.value(2).split('.').first().toInt());
        return RawTestServer::http(parts.value(1).toInt(), {}, "Location: " + ours.at(index) + "\r\n");
    });
    const auto playback = ORNXHLSWrapperContext::create();
    const auto wrap = [&](const QString& remote) {
        return HLSm3u8Proxy::encodeToLocalURL(QUrl(remote), *playback).toString();
    };
    for (const char* status : {"302", "307"}) {
        for (size_t i = 0; i < ours.size(); ++i) {
            SCOPED_TRACE(std::string(status) + " to " + ours[i].toStdString());
            const auto got = curl({"-w", "\n%{http_code}",
                                   wrap(lan.baseURL() + QStringLiteral("/%1/%2.ts").arg(status).arg(i))});
            EXPECT_FALSE(got.out.contains("our segment"));
            EXPECT_TRUE(got.out.endsWith("\n502")) << got.out.constData();
        }
    }
    // The playlist's URIs that name our server stay as written: the wrapper never fetches them.
    const auto listed = curl({wrap(lan.baseURL() + QStringLiteral("/list.m3u8"))});
    EXPECT_FALSE(listed.out.contains("/hlswrapper/")) << listed.out.constData();
    for (const QByteArray& uri : ours) EXPECT_TRUE(listed.out.contains("\n" + uri + "\n")) << uri.constData();

    // Our own playlist: every URI wrapped, and each one relays our file.
    const auto own = curl({wrap(base() + QStringLiteral("/own.m3u8"))});
    int relayed = 0;
    for (const QByteArray& line : own.out.split('\n')) {
        if (!line.startsWith("http")) continue;
        EXPECT_TRUE(line.contains("/hlswrapper/")) << line.constData();
        EXPECT_EQ(curl({QString::fromUtf8(line)}).out, "our segment");
        ++relayed;
    }
    EXPECT_EQ(relayed, 2) << own.out.constData();
}

// The HLS client follows the same rule: a playlist from another server never leads it to our
// own server (a stand-in here, so that its requests can be counted), neither through its
// segments nor through the variants of a master playlist; our own server's playlist plays.
TEST_F(HLSEndToEnd, APlaylistFromAnotherServerNeverLeadsTheClientToOurOwnServer)
{
    RawTestServer ours(RawTestServer::files(dir_), RawTestServer::Role::LocalService);
    ORNXFetchTarget::allowOwnServer(ours.port());
    QFile source(dir_ + QStringLiteral("/index.m3u8"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray media = source.readAll();
    media.replace("index", ours.baseURL().toUtf8() + "/index");  // absolute URIs of our server
    RawTestServer lan([&](const RawTestServer::Request& request) {
        if (request.target == "/master.m3u8")
            return RawTestServer::http(200, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=100000\n" +
                                                ours.baseURL().toUtf8() + "/index.m3u8\n");
        return RawTestServer::http(200, media);
    });

    testing_support::LogCapture log;
    auto context = openHLSContext(QUrl(lan.baseURL() + QStringLiteral("/media.m3u8")), false);
    context->streamReader()->prebuffer();
    const QByteArray refusal = "is not fetched: it names this machine";
    // The reader tries the first segment at once; the fetch is refused before it is sent.
    EXPECT_TRUE(testing_support::runUntil([&] { return log.text().contains(refusal); }, 20000));
    ORNXHLSClient::sharedClient().closeContextWithID(context->contextID());

    auto master = ORNXHLSClient::sharedClient().createContextWithPlaylistURL(
        QUrl(lan.baseURL() + QStringLiteral("/master.m3u8")), nullptr);
    std::promise<std::optional<ORNXHLSClientError>> opened;
    master->openWithCompletionBlock(
        [&opened](std::optional<ORNXHLSClientError> error) { opened.set_value(error); });
    auto future = opened.get_future();
    ASSERT_EQ(future.wait_for(testing_support::scaled(std::chrono::seconds(20))), std::future_status::ready);
    EXPECT_EQ(future.get(), ORNXHLSClientError::NoPlaylist);
    ORNXHLSClient::sharedClient().closeContextWithID(master->contextID());
    EXPECT_EQ(ours.requests().size(), 0u);

    // The app's own URL of our server's playlist: it and its segments come from our server.
    auto own = openHLSContext(QUrl(ours.baseURL() + QStringLiteral("/index.m3u8")), false);
    const auto probe =
        ChildProcess::run(ffprobe_,
                          {"-v", "error", "-rw_timeout", "20000000", "-show_entries", "stream=codec_name",
                           "-of", "csv=p=0", base() + QStringLiteral("/hls/") + own->contextID()},
                          {}, 60000);
    EXPECT_TRUE(probe.out.contains("h264")) << probe.err.constData();
    ORNXHLSClient::sharedClient().closeContextWithID(own->contextID());
    ORNXFetchTarget::forgetOwnServer(ours.port());
}

// Our server's "/hlswrapper/" and "/hls_native/" answers are another server's playlists
// (rewritten, or as they came): an app URL naming one of them does not make its URIs the app's
// own. A URI there that names one of the app's files on our server leads neither the wrapper
// nor the HLS client back to it, whatever form of the path the HTTP client sends the same way.
TEST_F(HLSEndToEnd, APlaylistOurServerRelaysNeverLeadsBackToIt)
{
    writeFile(QStringLiteral("seg.ts"), "our segment");
    const QByteArray ourFile = base().toUtf8() + "/seg.ts";
    RawTestServer lan([&](const RawTestServer::Request&) {
        return RawTestServer::http(
            200, "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + ourFile + "\n#EXT-X-ENDLIST\n");
    });
    const auto playback = ORNXHLSWrapperContext::create();
    const auto wrap = [&](const QString& url) {
        return HLSm3u8Proxy::encodeToLocalURL(QUrl(url), *playback).toString(QUrl::FullyEncoded);
    };
    const QString rewritten = QUrl(wrap(lan.baseURL() + QStringLiteral("/list.m3u8")))
                                  .toString(QUrl::FullyEncoded | QUrl::RemoveScheme | QUrl::RemoveAuthority);
    auto native = openHLSContext(QUrl(lan.baseURL() + QStringLiteral("/list.m3u8")), true);
    const QString asItCame = QStringLiteral("/hls_native/") + native->contextID();
    const QStringList relayedPaths = {rewritten,
                                      QStringLiteral("/.") + rewritten,
                                      QStringLiteral("/x/..") + rewritten,
                                      QStringLiteral("/") + rewritten,
                                      asItCame,
                                      QStringLiteral("/./") + asItCame.mid(1)};

    // The wrapper, at an app URL naming the wrapper's answer: the URI stays as written.
    for (const QString& path : relayedPaths.mid(0, 4)) {
        SCOPED_TRACE(path.toStdString());
        const auto got = curl({wrap(base() + path)});
        EXPECT_TRUE(got.out.contains("\n" + ourFile + "\n")) << got.out.constData();
        EXPECT_FALSE(got.out.contains("/hlswrapper/")) << got.out.constData();
    }
    // The HLS client, at an app URL naming either answer: the segment is never fetched.
    testing_support::LogCapture log;
    const QByteArray refusal = "is not fetched: it names this machine";
    for (const QString& path : relayedPaths) {
        SCOPED_TRACE(path.toStdString());
        const qsizetype refusals = log.text().count(refusal);
        const auto context = openHLSContext(QUrl(base() + path), false);
        context->streamReader()->prebuffer();
        EXPECT_TRUE(testing_support::runUntil(
            [&] { return log.text().count(refusal) > refusals || log.text().contains("GET /seg.ts"); },
            20000));
        ORNXHLSClient::sharedClient().closeContextWithID(context->contextID());
    }
    EXPECT_FALSE(log.text().contains("GET /seg.ts"));
    ORNXHLSClient::sharedClient().closeContextWithID(native->contextID());
}

// A URL whose fetch fails is logged as it is: an escape in it ("%2F") never takes the text of
// the error logged after it.
TEST(HLSWrapperFetch, AFailedFetchLogsItsURLVerbatim)
{
    RawTestServer lan([](const RawTestServer::Request&) { return RawTestServer::http(404, {}); });
    const QUrl url(lan.baseURL() + QStringLiteral("/a%2Fb/seg.ts"));
    testing_support::LogCapture log;
    std::promise<void> done;
    HLSm3u8Proxy::fetch(url, HLSm3u8Proxy::OwnServer::Refused,
                        [&done](std::optional<QByteArray>, QUrl, bool) { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(log.text().contains("Fetching " + url.toString().toUtf8() + " failed: status 404"))
        << log.text().constData();
}

TEST(HLSWrapperRewrite, UrisOfThisMachineAreNeverSigned)
{
    auto sdk = FakeSDKFacade::install();
    sdk->setHttpServerURL(QStringLiteral("http://127.0.0.1:8080"));
    const QByteArray local[] = {"http://127.0.0.1:9901/secret.ts", "http://0.0.0.0:9901/a.ts",
                                "http://localhost:9901/b.ts",      "http://[::1]/c.ts",
                                "http://169.254.169.254/d.ts",     "http://239.255.255.250:1900/e.ts"};
    QByteArray playlist = "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"http://127.0.0.1/key\"\n";
    for (const QByteArray& uri : local) playlist += "#EXTINF:2,\n" + uri + "\n";
    playlist += "#EXTINF:2,\nhttp://192.168.1.20:8200/lan.ts\n";
    const auto playback = ORNXHLSWrapperContext::create();
    const QList<QByteArray> lines =
        HLSm3u8Proxy::rewritePlaylist(playlist, QUrl(QStringLiteral("http://media.invalid/index.m3u8")),
                                      *playback)
            .split('\n');
    ASSERT_EQ(lines.size(), 2 + 2 * int(std::size(local)) + 2 + 1);
    EXPECT_EQ(lines.at(1), "#EXT-X-KEY:METHOD=AES-128,URI=\"http://127.0.0.1/key\"");
    for (size_t i = 0; i < std::size(local); ++i) EXPECT_EQ(lines.at(3 + 2 * int(i)), local[i]);
    // A television's media server on the LAN is wrapped as before.
    EXPECT_EQ(HLSm3u8Proxy::decodeTORemoteURL(QUrl(QString::fromUtf8(lines.at(lines.size() - 2)))).toString(),
              QStringLiteral("http://192.168.1.20:8200/lan.ts"));
    ORNXSDKFacade::install(nullptr);
}

TEST(HLSWrapperRewrite, EveryUriPointsBackToTheWrapper)
{
    auto sdk = FakeSDKFacade::install();
    sdk->setHttpServerURL(QStringLiteral("http://127.0.0.1:8080"));
    const QUrl playlist(QStringLiteral("http://media.invalid/live/index.m3u8"));
    const auto playback = ORNXHLSWrapperContext::create();
    const QByteArray out = HLSm3u8Proxy::rewritePlaylist(
        "#EXTM3U\n\n#EXT-X-KEY:METHOD=AES-128,uri = \"key.bin\",IV=0x1\n#EXTINF:2,\n  seg1.ts\n\n", playlist,
        *playback);
    const QList<QByteArray> lines = out.split('\n');
    ASSERT_EQ(lines.size(), 5);  // four lines, each ending in "\n"
    EXPECT_EQ(lines.at(0), "#EXTM3U");
    EXPECT_TRUE(lines.at(1).startsWith("#EXT-X-KEY:METHOD=AES-128,URI=\"http://127.0.0.1:8080/hlswrapper/"));
    EXPECT_TRUE(lines.at(1).endsWith("/key.bin?src=" +
                                     QUrl::toPercentEncoding(QString::fromLatin1(
                                         QByteArray("http://media.invalid/live/key.bin").toBase64())) +
                                     "\",IV=0x1"))
        << lines.at(1).constData();
    EXPECT_EQ(lines.at(2), "#EXTINF:2,");
    EXPECT_EQ(HLSm3u8Proxy::decodeTORemoteURL(QUrl(QString::fromUtf8(lines.at(3)))).toString(),
              QStringLiteral("http://media.invalid/live/seg1.ts"));
    EXPECT_TRUE(lines.at(4).isEmpty());

    struct Case {
        const char* remote;
        const char* name;
    };
    for (const Case& c :
         {Case{"http://h.invalid/Live/Index.M3U8", "/index.m3u8"}, Case{"http://h.invalid", "/data.ts"}}) {
        const QUrl wrapped = HLSm3u8Proxy::encodeToLocalURL(QUrl(QString::fromLatin1(c.remote)), *playback);
        EXPECT_TRUE(wrapped.path().endsWith(QLatin1String(c.name))) << wrapped.toString().toStdString();
    }
    ORNXSDKFacade::install(nullptr);
}
}  // namespace

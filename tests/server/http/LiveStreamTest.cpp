// The live screen stream at "/mirror/<id>": shared buffer, packet forms, host behaviour and
// the television-specific wire forms.
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "server/HttpTestClient.h"
#include "server/ServerTestFixture.h"
#include "server/hls/ORNXHLSClient.h"
#include "server/hls/ORNXHLSClientContext.h"
#include "server/http/ORNXRequestGuard.h"
#include "server/http/ORNXScreenClientResponse.h"
#include "support/RunLoop.h"

namespace {

class LiveStream : public ServerTestFixture {
protected:
    QString mirrorPath(const std::shared_ptr<ORNXHLSClientContext>& context, const char* prefix = "/mirror/")
    {
        return QString::fromLatin1(prefix) + context->contextID();
    }
    bool waitForPendingReads(size_t count)
    {
        return testing_support::runUntil([&] { return delegate_->pendingTSReads() == count; }, 5000);
    }
};

TEST_F(LiveStream, PlainAnswerHeaders)
{
    auto context = makeMirrorContext();
    HttpTestClient client;
    ASSERT_TRUE(client.connectTo(port_));
    ASSERT_TRUE(client.sendRequest("GET", mirrorPath(context)));
    auto head = client.readHead();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->headers.value("Content-type"), QStringLiteral("video/vnd.dlna.mpeg-tts"));
    EXPECT_EQ(head->headers.value("contentFeatures.dlna.org"),
              QStringLiteral("DLNA.ORG_CI=1;DLNA.ORG_FLAGS=01300000000000000000000000000000"));
    EXPECT_EQ(head->headers.value("Cache-Control"), QStringLiteral("no-store, no-cache, must-revalidate"));
    EXPECT_EQ(head->headers.value("Access-Control-Allow-Origin"), QStringLiteral("*"));
    EXPECT_EQ(head->headers.value("transferMode.dlna.org"), QStringLiteral("Streaming"));
    EXPECT_FALSE(head->headers.contains("Content-Length"));
    EXPECT_FALSE(head->headers.contains("Accept-Ranges"));
    EXPECT_FALSE(head->headers.contains("Transfer-Encoding"));
    const QByteArray data = packets(3);
    delegate_->queueTSData(data);
    EXPECT_EQ(client.readExactly(data.size()), data);
}

TEST_F(LiveStream, SecondConnectionJoinsWhereTheResetRuleSays)
{
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset for each connection" : "join the furthest reader");
        freshDelegate();
        auto context = makeMirrorContext(reset);
        HttpTestClient first, second;
        ASSERT_TRUE(first.connectTo(port_));
        ASSERT_TRUE(first.sendRequest("GET", mirrorPath(context)));
        ASSERT_TRUE(first.readHead());
        ASSERT_TRUE(waitForPendingReads(1));
        const QByteArray early = packets(10, 'a');
        delegate_->queueTSData(early);
        EXPECT_EQ(first.readExactly(early.size()), early);
        ASSERT_TRUE(waitForPendingReads(1));  // the first connection asks for more

        ASSERT_TRUE(second.connectTo(port_));
        ASSERT_TRUE(second.sendRequest("GET", mirrorPath(context)));
        ASSERT_TRUE(second.readHead());
        if (reset) {
            EXPECT_EQ(second.readExactly(early.size()), early);
        }
        // The second connection asked for data in the connection thread's turn that sent its
        // head (or, after a reset, its first data): a host read of its own would show now.
        syncWithConnectionThread();
        EXPECT_EQ(delegate_->pendingTSReads(), 1u);  // one host read per context at a time

        const QByteArray late = packets(5, 'b');
        delegate_->queueTSData(late);
        EXPECT_EQ(first.readExactly(late.size()), late);
        EXPECT_EQ(second.readExactly(late.size()), late);  // the second takes nothing from the first
        ORNXHLSClient::sharedClient().closeContextWithID(context->contextID());
        EXPECT_TRUE(first.waitForClose());
        EXPECT_TRUE(second.waitForClose());
    }
}

// An idle host answers every read at once with nothing. It is asked again once per pause,
// however many televisions wait and whatever else (a header's write completing) wakes them.
TEST_F(LiveStream, IdleHostIsAskedOncePerPauseWhateverTheReaders)
{
    orv::FakeClock clock;
    orv::ScopedClock installed(clock);
    delegate_->setAnswerEmptyWhenNothingQueued(true);
    for (const int readers : {1, 3}) {
        SCOPED_TRACE(readers);
        auto context = makeMirrorContext();
        const size_t before = delegate_->tsRequests().size();
        std::vector<std::unique_ptr<HttpTestClient>> clients;
        for (int i = 0; i < readers; ++i) {
            clients.push_back(std::make_unique<HttpTestClient>());
            ASSERT_TRUE(clients.back()->connectTo(port_));
            ASSERT_TRUE(clients.back()->sendRequest("GET", mirrorPath(context)));
            ASSERT_TRUE(clients.back()->readHead());
        }
        // The heads are out, so their write completions have run; what they woke has run too.
        syncWithConnectionThread();
        syncWithConnectionThread();
        EXPECT_EQ(delegate_->tsRequests().size() - before, 1u);
        for (int pause = 1; pause <= 5; ++pause) {
            clock.advance(ORNXScreenClientResponse::kEmptyAnswerRetryNs);
            syncWithConnectionThread();
            syncWithConnectionThread();
            EXPECT_EQ(delegate_->tsRequests().size() - before, size_t(1 + pause));
        }
        ORNXHLSClient::sharedClient().closeContextWithID(context->contextID());
        for (auto& client : clients) EXPECT_TRUE(client->waitForClose());
    }
}

TEST(TimestampedPackets, FourZeroBytesBeforeEveryWholePacket)
{
    struct Case {
        int in;
        int out;
    };
    for (const Case& c : {Case{376, 384}, Case{400, 384}, Case{187, 0}, Case{0, 0}}) {
        SCOPED_TRACE(c.in);
        QByteArray data(c.in, '\x47');
        const QByteArray out = ORNXScreenClientResponse::timestampedPackets(data);
        ASSERT_EQ(out.size(), c.out);
        for (int p = 0; p < c.out / 192; ++p) {
            EXPECT_EQ(out.mid(p * 192, 4), QByteArray(4, '\0'));
            EXPECT_EQ(out.mid(p * 192 + 4, 188), data.mid(p * 188, 188));
        }
    }
}

TEST_F(LiveStream, HostFlagSelectsThe192ByteForm)
{
    auto context = makeMirrorContext();
    HttpTestClient client;
    ASSERT_TRUE(client.connectTo(port_));
    ASSERT_TRUE(client.sendRequest("GET", mirrorPath(context)));
    auto head = client.readHead();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->headers.value("Content-type"), QStringLiteral("video/vnd.dlna.mpeg-tts"));
    const QByteArray data = packets(2);
    delegate_->queueTSData(data, true);
    EXPECT_EQ(client.readExactly(384), ORNXScreenClientResponse::timestampedPackets(data));
}

TEST_F(LiveStream, HeadDoesNotResetTheHostButGetDoes)
{
    auto context = makeMirrorContext();
    HttpTestClient client;
    ASSERT_TRUE(client.connectTo(port_));
    ASSERT_TRUE(client.sendRequest("HEAD", mirrorPath(context), "Connection: Keep-Alive\r\n"));
    auto head = client.readResponse(true);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(delegate_->resetStreamCount(), 0);
    ASSERT_TRUE(client.sendRequest("GET", mirrorPath(context)));
    ASSERT_TRUE(client.readHead());
    EXPECT_EQ(delegate_->resetStreamCount(), 1);
}

TEST_F(LiveStream, UnknownOrClosedContextAnswers404AtOnce)
{
    auto context = makeMirrorContext();
    const QString closedPath = mirrorPath(context);
    ORNXHLSClient::sharedClient().closeContextWithID(context->contextID());
    for (const QString& path :
         {QStringLiteral("/mirror/0123456789abcdef0123456789abcdef01234567"), closedPath}) {
        HttpTestClient client;
        ASSERT_TRUE(client.connectTo(port_));
        ASSERT_TRUE(client.sendRequest("GET", path));
        auto answer = client.readResponse(true);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 404);
    }
    EXPECT_TRUE(delegate_->tsRequests().empty());
}

TEST_F(LiveStream, SlowHostDoesNotDelayPingOnAnotherConnection)
{
    auto context = makeMirrorContext();
    HttpTestClient stream;
    ASSERT_TRUE(stream.connectTo(port_));
    ASSERT_TRUE(stream.sendRequest("GET", mirrorPath(context)));
    ASSERT_TRUE(stream.readHead());
    ASSERT_TRUE(waitForPendingReads(1));  // the host sits on the read

    HttpTestClient ping;
    ASSERT_TRUE(ping.connectTo(port_));
    ASSERT_TRUE(ping.sendRequest("GET", "/ping"));
    auto pong = ping.readResponse(false, 1000);
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->body, QByteArray("pong"));

    const QByteArray data = packets(4);
    delegate_->queueTSData(data);  // answered later, from this thread
    EXPECT_EQ(stream.readExactly(data.size()), data);
}

TEST_F(LiveStream, RangeOnThePlainPathAnswers206WithTheEndlessLength)
{
    auto context = makeMirrorContext();
    HttpTestClient client;
    ASSERT_TRUE(client.connectTo(port_));
    ASSERT_TRUE(client.sendRequest("GET", mirrorPath(context), "Range: bytes=0-\r\n"));
    auto head = client.readHead();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 206);
    EXPECT_EQ(head->headers.value("Content-Length"), QStringLiteral("18446744073709551615"));
    EXPECT_EQ(head->headers.value("Content-Range"),
              QStringLiteral("bytes 0-18446744073709551614/18446744073709551615"));
    const QByteArray data = packets(2);
    delegate_->queueTSData(data);
    EXPECT_EQ(client.readExactly(data.size()), data);
}

TEST_F(LiveStream, BoundedRangeSendsExactlyTheAnnouncedLength)
{
    // A live body keeps its offset at 0, and "/ping" hands out four bytes whatever is asked:
    // the range's length still bounds what goes out, and the kept connection goes on.
    auto context = makeMirrorContext();
    HttpTestClient client;
    ASSERT_TRUE(client.connectTo(port_));
    ASSERT_TRUE(
        client.sendRequest("GET", mirrorPath(context), "Connection: Keep-Alive\r\nRange: bytes=100-299\r\n"));
    auto head = client.readHead();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 206);
    EXPECT_EQ(head->headers.value("Content-Length"), QStringLiteral("200"));
    EXPECT_EQ(head->headers.value("Content-Range"), QStringLiteral("bytes 100-299/18446744073709551615"));
    const QByteArray data = packets(3);
    delegate_->queueTSData(data);
    EXPECT_EQ(client.readExactly(200), data.left(200));

    ASSERT_TRUE(client.sendRequest("GET", "/ping", "Connection: Keep-Alive\r\nRange: bytes=0-1\r\n"));
    auto ping = client.readResponse();
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->statusLine, QByteArray("HTTP/1.1 206 Partial Content"));  // no stream bytes before it
    EXPECT_EQ(ping->headers.value("Content-Length"), QStringLiteral("2"));
    EXPECT_EQ(ping->body, QByteArray("po"));
    ASSERT_TRUE(client.sendRequest("HEAD", "/ping"));
    auto next = client.readResponse(true);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->statusLine, QByteArray("HTTP/1.1 200 OK"));
}

TEST_F(LiveStream, TelevisionFamiliesGetTheirWireForms)
{
    struct Case {
        const char* alias;
        const char* prefix;
        bool chunked;
        std::optional<QString> contentLength;
        std::optional<QString> acceptRanges;
        bool fixedFeatures;
        bool endsWhenIdle;
    };
    const std::optional<QString> none;
    for (const Case& c : {
             Case{"HisenseTV", "/mirror/", true, none, none, true, false},
             Case{"LGDLNATV", "/mirror/ws/", true, QStringLiteral("0"), QStringLiteral("bytes"), true, false},
             Case{"TCLTV", "/mirror/", true, none, none, true, true},
             Case{"ToshibaTV", "/mirror/", false, none, none, false, false},
             Case{"SonyTV", "/mirror/ws/", false, none, QStringLiteral("bytes"), true, false},
         }) {
        SCOPED_TRACE(c.alias);
        freshDelegate();
        makeCurrentDevice(QString::fromLatin1(c.alias));
        auto context = makeMirrorContext();
        HttpTestClient client;
        ASSERT_TRUE(client.connectTo(port_));
        // The range is ignored on the "mirror/ws" form and with chunking.
        ASSERT_TRUE(client.sendRequest("GET", mirrorPath(context, c.prefix), "Range: bytes=0-\r\n"));
        auto head = client.readHead();
        ASSERT_TRUE(head);
        const bool rangeApplies = !c.chunked && QByteArray(c.prefix) == "/mirror/";
        EXPECT_EQ(head->status, rangeApplies ? 206 : 200);
        EXPECT_EQ(head->chunked, c.chunked);
        if (!rangeApplies) {
            EXPECT_EQ(head->headers.value("Content-Length"), c.contentLength);
        }
        EXPECT_EQ(head->headers.value("Accept-Ranges"), c.acceptRanges);
        EXPECT_EQ(head->headers.contains("contentFeatures.dlna.org"), c.fixedFeatures);
        const QByteArray data = packets(2);
        delegate_->queueTSData(data);  // the fake host reports idle: no session is running
        if (c.chunked) {
            EXPECT_EQ(client.readChunk(), std::optional<QByteArray>(data));
            if (c.endsWhenIdle) {
                EXPECT_EQ(client.readChunk(), std::optional<QByteArray>(QByteArray()));
            } else {
                EXPECT_FALSE(client.waitForClose(200));
            }
        } else {
            EXPECT_EQ(client.readExactly(data.size()), data);
        }
        ORNXHLSClient::sharedClient().closeContextWithID(context->contextID());
    }
}

TEST_F(LiveStream, HostWithoutStreamDataLeavesTheHeadersAlone)
{
    auto bare = std::make_shared<OrvantideDelegate>();
    sdk_->setDelegate(bare);
    auto context = makeMirrorContext();
    HttpTestClient client;
    ASSERT_TRUE(client.connectTo(port_));
    ASSERT_TRUE(client.sendRequest("GET", mirrorPath(context)));
    auto head = client.readHead();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_TRUE(client.readExactly(1, 300).isEmpty());
}

TEST(LiveStreamPeers, OnlyRegisteredDevicesAndThisMachine)
{
    auto registry = FakeRendererRegistry::install();
    auto current = std::make_shared<TestRendererDevice>(1);
    current->setHost(QStringLiteral("192.168.50.10"));
    auto other = std::make_shared<TestRendererDevice>(4);
    other->setHost(QStringLiteral("192.168.50.11"));
    registry->setDevices({current, other});
    registry->setCurrentIndex(0);
    EXPECT_TRUE(ORNXRequestGuard::mayReceiveLiveStream(QHostAddress("192.168.50.10")));
    EXPECT_TRUE(ORNXRequestGuard::mayReceiveLiveStream(QHostAddress("::ffff:192.168.50.11")));
    EXPECT_FALSE(ORNXRequestGuard::mayReceiveLiveStream(QHostAddress("192.168.50.12")));
    EXPECT_TRUE(ORNXRequestGuard::mayReceiveLiveStream(QHostAddress("127.0.0.1")));
    EXPECT_TRUE(ORNXRequestGuard::mayReceiveLiveStream(QHostAddress("::1")));
    ORNXRendererRegistry::setDefaultRegistry(nullptr);
    EXPECT_FALSE(ORNXRequestGuard::mayReceiveLiveStream(QHostAddress("192.168.50.10")));
}

}  // namespace

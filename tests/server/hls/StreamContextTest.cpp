// Stream contexts: the registry's lifetime rules and the shared buffer's read positions,
// join points and trimming.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTcpSocket>
#include <initializer_list>
#include <map>

#include "platform/Clock.h"
#include "platform/SerialQueue.h"
#include "server/hls/DataBuffer.h"
#include "server/hls/ORNXHLSClient.h"
#include "server/hls/ORNXHLSClientContext.h"
#include "server/http/ORNXHTTPConnection.h"
#include "support/RunLoop.h"

namespace {

// Connections that never touch the network: enough for their sequence ids and death.
class Readers {
public:
    Readers() : config_(std::make_shared<ORNXHTTPConfig>())
    {
        config_->queue = std::make_shared<orv::SerialQueue>(QStringLiteral("test connections"));
    }
    // A stopped connection's task may hold the last reference to it: once those tasks are
    // done, the queue ends with this object, not on its own thread while the process exits.
    ~Readers() { config_->queue->sync([] {}); }
    std::shared_ptr<ORNXHTTPConnection> make()
    {
        QTcpSocket* socket = nullptr;
        config_->queue->sync([&] { socket = new QTcpSocket; });
        return std::make_shared<ORNXHTTPConnection>(socket, config_);
    }
    void kill(const std::shared_ptr<ORNXHTTPConnection>& connection)
    {
        connection->stop();
        config_->queue->sync([] {});
    }

private:
    std::shared_ptr<ORNXHTTPConfig> config_;
};

std::shared_ptr<ORNXHLSClientContext> mirrorContext()
{
    return ORNXHLSClient::sharedClient().createContextWithPlaylistURL(
        QUrl(QStringLiteral("mirror://OurScreen")), nullptr);
}

// A block whose byte at offset i is i mod 9,024 mod 251: a reader's phase shows in its bytes.
QByteArray phasedBlock(qsizetype size)
{
    QByteArray unit(ORNXHLSClientContext::kSkipGranule, '\0');
    for (qsizetype i = 0; i < unit.size(); ++i) unit[i] = char(i % 251);
    return unit.repeated(size / unit.size() + 1).left(size);
}

TEST(DataBufferTest, AppendReadAndDropFromTheFront)
{
    DataBuffer buffer;
    buffer.appendData("abc");
    buffer.appendData("defg");
    EXPECT_EQ(buffer.length(), 7u);
    EXPECT_EQ(buffer.subdataWithRange(2, 3), QByteArray("cde"));
    buffer.clearUntil(3);
    EXPECT_EQ(buffer.length(), 4u);
    EXPECT_EQ(buffer.subdataWithRange(0, 10), QByteArray("defg"));
    buffer.clearUntil(99);  // past the end: everything goes, nothing breaks
    EXPECT_EQ(buffer.length(), 0u);
    buffer.appendData("h");
    EXPECT_EQ(buffer.subdataWithRange(0, 1), QByteArray("h"));
}

// What the buffer holds costs about what it holds: a few bytes cut from a large allocation, or
// left after its front was removed, do not keep the allocation alive.
TEST(DataBufferTest, KeptBlocksHoldLittleMoreThanTheirBytes)
{
    QByteArray reserved;
    reserved.reserve(376'000);
    reserved.append(QByteArray(4000, 'r'));
    QByteArray front(376'000, 'f');
    front.remove(0, 372'000);
    QByteArray fitting(4000, 'x');
    const QByteArray raw = QByteArray::fromRawData(fitting.constData(), fitting.size());
    struct Case {
        const char* name;
        QByteArray block;
    };
    for (const Case& c : {Case{"Reserved", reserved}, Case{"FrontRemoved", front}, Case{"Fitting", fitting},
                          Case{"RawData", raw}}) {
        SCOPED_TRACE(c.name);
        DataBuffer buffer;
        buffer.appendData(c.block);
        QByteArray held = buffer.subdataWithRange(0, buffer.length());
        EXPECT_EQ(held, c.block);
        EXPECT_GE(held.data_ptr().constAllocatedCapacity(), held.size());
        EXPECT_LE(held.data_ptr().constAllocatedCapacity(), held.size() + held.size() / 4);
    }
}

TEST(StreamContextBuffer, JoinPointOfANewConnection)
{
    Readers readers;
    struct Case {
        const char* name;
        bool reset;
        bool firstReaderPresent;
        QByteArray expected;
    };
    for (const Case& c :
         {Case{"NoReaders", false, false, "0123456789"}, Case{"JoinFurthest", false, true, "456789"},
          Case{"Reset", true, true, "0123456789"}}) {
        SCOPED_TRACE(c.name);
        auto context = mirrorContext();
        context->setShouldResetForEachConnection(c.reset);
        context->putData("0123456789");
        auto first = readers.make();
        if (c.firstReaderPresent) {
            EXPECT_EQ(context->availableDataForConnection(*first, 4), QByteArray("0123"));
        }
        auto second = readers.make();
        EXPECT_EQ(context->availableDataForConnection(*second, 100), c.expected);
        EXPECT_TRUE(context->availableDataForConnection(*second, 100).isEmpty());  // at the end
    }
}

TEST(StreamContextBuffer, NewConnectionJoinsOnAPacketBoundary)
{
    // The furthest reader stopped inside a packet; a new reader starts at that packet's start,
    // in the 188-byte and in the 192-byte form.
    struct Case {
        const char* name;
        QByteArray packet;
    };
    QByteArray plain(188, 'p');
    plain[0] = char(0x47);
    const QByteArray timestamped = QByteArray(4, '\0') + plain;
    for (const Case& c : {Case{"Plain", plain}, Case{"Timestamped", timestamped}}) {
        SCOPED_TRACE(c.name);
        Readers readers;
        auto context = mirrorContext();
        context->putData(c.packet.repeated(3));
        auto first = readers.make();
        EXPECT_EQ(context->availableDataForConnection(*first, c.packet.size() + 10).size(),
                  c.packet.size() + 10);
        auto second = readers.make();
        EXPECT_EQ(context->availableDataForConnection(*second, 1000), c.packet.repeated(2));
    }
}

// A small transport stream: PAT, PMT (H.264 on PID 0x100, AAC on 0x101), audio packets and
// H.264 access units of three packets whose first slice says whether they are key frames. The
// slice's start code straddles the first two packets. `form` 192 puts four zero bytes before
// each packet.
class TSWriter {
public:
    explicit TSWriter(int form) : form_(form) {}
    QByteArray pat()
    {
        return packet(0x0000, true,
                      section({0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xF0, 0x00}));
    }
    QByteArray pmt()
    {
        return packet(0x1000, true,
                      section({0x02, 0xB0, 0x17, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xE1, 0x00, 0xF0,
                               0x00, 0x1B, 0xE1, 0x00, 0xF0, 0x00, 0x0F, 0xE1, 0x01, 0xF0, 0x00}));
    }
    QByteArray sdt() { return packet(0x0011, true, section({0x42, 0xF0, 0x05, 0x00, 0x01})); }
    QByteArray audio() { return packet(0x0101, false, QByteArray(184, '\x11')); }
    QByteArray frame(bool key)
    {
        static constexpr int kFirstRoom = 184 - 14;           // after the PES header
        QByteArray es = QByteArray::fromHex("0000000109f0");  // access unit delimiter
        if (key) es += QByteArray::fromHex("0000000167640014acd9") + QByteArray::fromHex("0000000168ee3cb0");
        es += QByteArray::fromHex("00000106") + QByteArray(kFirstRoom - 2 - es.size() - 4, '\x55');
        es += QByteArray::fromHex("0000");  // the slice's start code begins here ...
        QByteArray rest = QByteArray::fromHex("01") + char(key ? 0x65 : 0x41);  // ... and ends here
        rest += QByteArray(2 * 184 - rest.size(), '\xAA');
        const QByteArray pes = QByteArray::fromHex("000001e000008080052100010001") + es;
        return packet(0x0100, true, pes) + packet(0x0100, false, rest.left(184)) +
               packet(0x0100, false, rest.mid(184));
    }

private:
    static QByteArray section(std::initializer_list<int> bytes)
    {
        QByteArray out(1, '\0');  // pointer field
        for (int b : bytes) out += char(b);
        out += QByteArray(4, '\x5A');  // CRC (not checked)
        return out + QByteArray(184 - out.size(), '\xFF');
    }
    QByteArray packet(int pid, bool unitStart, const QByteArray& payload)
    {
        EXPECT_EQ(payload.size(), 184);
        QByteArray out(form_ - 188, '\0');
        out += char(0x47);
        out += char((unitStart ? 0x40 : 0) | (pid >> 8));
        out += char(pid & 0xFF);
        out += char(0x10 | (counters_[pid]++ & 0x0F));
        return out + payload;
    }
    const int form_;
    std::map<int, int> counters_;
};

// A television that joins a running stream starts at the newest key frame held, on its packet
// boundary, with the tables in force there before it (in either packet form, whatever the
// read sizes); tables right before the key frame are sent as they stand.
TEST(StreamContextBuffer, NewReaderStartsAtTheNewestKeyFrameAfterTheTables)
{
    for (const int form : {188, 192}) {
        SCOPED_TRACE(form);
        Readers readers;
        auto context = mirrorContext();
        TSWriter ts(form);
        const QByteArray pat1 = ts.pat(), pmt1 = ts.pmt();
        QByteArray stream =
            ts.sdt() + pat1 + pmt1 + ts.frame(true) + ts.audio() + ts.frame(false) + ts.audio();
        const QByteArray pat2 = ts.pat(), pmt2 = ts.pmt();
        stream += pat2 + pmt2 + ts.frame(false) + ts.audio();
        const qsizetype key = stream.size();
        stream += ts.frame(true) + ts.audio() + ts.frame(false);
        // Arrives in blocks of whole packets, as a host delivers it. The first reader is there
        // from the start: its key frame follows the tables, so it gets the stream as it is.
        // Later tables stand apart from the key frame: the joining reader gets copies.
        const qsizetype half = stream.size() / form / 2 * form;
        context->putData(stream.left(half));
        auto first = readers.make();
        context->addConnection(first);
        EXPECT_EQ(context->availableDataForConnection(*first, 1000), stream.left(1000));
        context->putData(stream.mid(half));
        auto joining = readers.make();
        context->addConnection(joining);
        QByteArray got;
        for (QByteArray piece = context->availableDataForConnection(*joining, 100); !piece.isEmpty();
             piece = context->availableDataForConnection(*joining, 100))
            got += piece;
        EXPECT_EQ(got, pat2 + pmt2 + stream.mid(key));
        ORNXHLSClient::sharedClient().closeContextWithID(context->contextID());
    }
}

// A television whose request made the host encode a key frame starts at that key frame, with
// copies of the tables in force before it: nothing older reaches it, not even the key frames
// held from before its request, and it gets nothing until the new one has arrived. The first
// reader's bytes stay the stream as the host made it.
TEST(StreamContextBuffer, ReaderPromisedAKeyFrameStartsAtTheFirstOneAfterItsRequest)
{
    for (const int form : {188, 192}) {
        SCOPED_TRACE(form);
        Readers readers;
        auto context = mirrorContext();
        TSWriter ts(form);
        const QByteArray start = ts.sdt() + ts.pat() + ts.pmt() + ts.frame(true) + ts.audio();
        auto first = readers.make();
        context->addConnection(first);
        context->joinAtNextKeyFrame(*first);  // the stream's first reader takes it from its start
        context->putData(start);
        QByteArray firstGot = context->availableDataForConnection(*first, 100'000);
        const QByteArray pat = ts.pat(), pmt = ts.pmt();
        const QByteArray before = ts.frame(false) + pat + pmt + ts.frame(false) + ts.audio();
        context->putData(before);

        auto joining = readers.make();
        context->addConnection(joining);
        context->joinAtNextKeyFrame(*joining);
        EXPECT_TRUE(context->availableDataForConnection(*joining, 100'000).isEmpty());
        const QByteArray waiting = ts.frame(false) + ts.audio();
        context->putData(waiting);
        EXPECT_TRUE(context->availableDataForConnection(*joining, 100'000).isEmpty());
        const QByteArray fresh = ts.frame(true) + ts.audio() + ts.frame(false);
        context->putData(fresh);
        QByteArray got;
        for (QByteArray piece = context->availableDataForConnection(*joining, 100); !piece.isEmpty();
             piece = context->availableDataForConnection(*joining, 100))
            got += piece;
        EXPECT_EQ(got, pat + pmt + fresh);

        firstGot += context->availableDataForConnection(*first, 100'000);
        EXPECT_EQ(firstGot, start + before + waiting + fresh);
        ORNXHLSClient::sharedClient().closeContextWithID(context->contextID());
    }
}

// A host that promised a key frame and makes none: after kFreshKeyFrameWaitBytes the reader
// joins as any other, at the newest key frame held.
TEST(StreamContextBuffer, PromisedKeyFrameThatNeverComesEndsTheWait)
{
    Readers readers;
    auto context = mirrorContext();
    TSWriter ts(188);
    const QByteArray tables = ts.pat() + ts.pmt();
    context->putData(ts.sdt() + tables + ts.frame(true));
    auto first = readers.make();
    context->addConnection(first);
    context->availableDataForConnection(*first, 100'000);
    auto joining = readers.make();
    context->addConnection(joining);
    context->joinAtNextKeyFrame(*joining);
    QByteArray pictures;
    while (uint64_t(pictures.size()) <= ORNXHLSClientContext::kFreshKeyFrameWaitBytes)
        pictures += ts.frame(false);
    context->putData(pictures.left(pictures.size() - 3 * 188));
    EXPECT_TRUE(context->availableDataForConnection(*joining, 100).isEmpty());
    context->putData(pictures.right(3 * 188));
    EXPECT_EQ(context->availableDataForConnection(*joining, 2 * 188), tables);
    ORNXHLSClient::sharedClient().closeContextWithID(context->contextID());
}

// Without a key frame to join at, a new reader joins the furthest reader still connected, on
// the next packet boundary; readers that have left count no longer.
TEST(StreamContextBuffer, WithoutKeyFramesTheFurthestConnectedReaderOnAPacketBoundary)
{
    Readers readers;
    auto context = mirrorContext();
    TSWriter ts(188);
    QByteArray stream = ts.pat() + ts.pmt();
    for (int i = 0; i < 8; ++i) stream += ts.audio();
    context->putData(stream);
    auto behind = readers.make();
    auto gone = readers.make();
    context->addConnection(behind);
    context->addConnection(gone);
    EXPECT_EQ(context->availableDataForConnection(*behind, 3 * 188 + 100), stream.left(3 * 188 + 100));
    EXPECT_EQ(context->availableDataForConnection(*gone, 100'000), stream.mid(3 * 188));
    readers.kill(gone);  // the furthest, but gone
    auto joining = readers.make();
    context->addConnection(joining);
    // The furthest reader still here stopped inside the fourth packet: the new one starts there.
    EXPECT_EQ(context->availableDataForConnection(*joining, 100'000), stream.mid(3 * 188));
    ORNXHLSClient::sharedClient().closeContextWithID(context->contextID());
}

TEST(StreamContextBuffer, TrimWithoutReadersDropsEverything)
{
    auto context = mirrorContext();
    context->putData(QByteArray(qsizetype(ORNXHLSClientContext::kTrimThreshold) + 1, 'x'));
    context->putData("after");
    EXPECT_EQ(context->bufferedLength(), 5u);
    Readers readers;
    auto reader = readers.make();
    EXPECT_EQ(context->availableDataForConnection(*reader, 100), QByteArray("after"));
}

TEST(StreamContextBuffer, StalledReaderIsMovedForwardOnItsPacketPhase)
{
    Readers readers;
    auto context = mirrorContext();
    context->setShouldResetForEachConnection(true);
    auto stalled = readers.make();
    auto live = readers.make();
    context->addConnection(stalled);
    context->addConnection(live);
    const QByteArray big = phasedBlock(qsizetype(ORNXHLSClientContext::kTrimThreshold) + 1000);
    context->putData(big);
    EXPECT_EQ(context->availableDataForConnection(*stalled, 1), big.left(1));
    while (!context->availableDataForConnection(*live, 50'000'000).isEmpty()) {
    }
    context->putData("tail");  // trims: the stalled reader may lag half the threshold at most
    EXPECT_LE(context->bufferedLength(),
              ORNXHLSClientContext::kMaxReaderLag + ORNXHLSClientContext::kSkipGranule + 4);
    const QByteArray next = context->availableDataForConnection(*stalled, 3);
    EXPECT_EQ(next, big.mid(1, 3));  // same phase as before the skip
    EXPECT_EQ(context->availableDataForConnection(*live, 100), QByteArray("tail"));
}

TEST(StreamContextBuffer, DeadReaderReleasesTheBufferAtTheNextTrim)
{
    Readers readers;
    auto context = mirrorContext();
    auto gone = readers.make();
    auto live = readers.make();
    context->addConnection(gone);
    context->addConnection(live);
    context->setShouldResetForEachConnection(true);
    context->putData(QByteArray(qsizetype(ORNXHLSClientContext::kTrimThreshold) + 1, 'x'));
    EXPECT_EQ(context->availableDataForConnection(*gone, 1).size(), 1);
    while (!context->availableDataForConnection(*live, 50'000'000).isEmpty()) {
    }
    readers.kill(gone);
    ASSERT_TRUE(gone->isDead());
    context->putData("tail");
    EXPECT_EQ(context->bufferedLength(), 4u);
}

TEST(StreamContextBuffer, OneHostReadAtATime)
{
    auto context = mirrorContext();
    int woken = 0;
    EXPECT_TRUE(context->beginHostPull([&] { ++woken; }));
    EXPECT_FALSE(context->beginHostPull([&] { ++woken; }));
    EXPECT_FALSE(context->beginHostPull([&] { ++woken; }));
    context->finishHostPull("data");
    EXPECT_EQ(woken, 2);
    EXPECT_EQ(context->bufferedLength(), 4u);
    EXPECT_TRUE(context->beginHostPull({}));
    context->cancelHostPull();
    EXPECT_TRUE(context->beginHostPull({}));
}

TEST(StreamContextRegistry, IdsAreFortyHexDigitsAndDistinct)
{
    ORNXHLSClient& client = ORNXHLSClient::sharedClient();
    auto a =
        client.createContextWithPlaylistURL(QUrl(QStringLiteral("http://example.invalid/a.m3u8")), nullptr);
    auto b =
        client.createContextWithPlaylistURL(QUrl(QStringLiteral("http://example.invalid/a.m3u8")), nullptr);
    const QRegularExpression hex(QStringLiteral("^[0-9a-f]{40}$"));
    EXPECT_TRUE(hex.match(a->contextID()).hasMatch());
    EXPECT_NE(a->contextID(), b->contextID());
    EXPECT_EQ(client.contextWithID(a->contextID()), a);
    client.closeContextWithID(a->contextID());
    client.closeContextWithID(b->contextID());
}

TEST(StreamContextRegistry, ClosingOneIdClosesThatContextOnly)
{
    ORNXHLSClient& client = ORNXHLSClient::sharedClient();
    auto hls =
        client.createContextWithPlaylistURL(QUrl(QStringLiteral("http://example.invalid/b.m3u8")), nullptr);
    auto mirror = mirrorContext();
    mirror->putData("data");
    client.closeContextWithID(mirror->contextID());
    EXPECT_TRUE(mirror->isClosed());
    EXPECT_EQ(mirror->bufferedLength(), 0u);
    mirror->putData("late");  // the host's late answer goes nowhere
    EXPECT_EQ(mirror->bufferedLength(), 0u);
    EXPECT_FALSE(hls->isClosed());
    EXPECT_EQ(client.contextWithID(hls->contextID()), hls);
    EXPECT_EQ(client.contextWithID(mirror->contextID()), nullptr);
    client.closeContextWithID(QStringLiteral("not-an-id"));
    client.closeContextWithID(hls->contextID());
}

TEST(StreamContextRegistry, NewMirrorContextClosesOlderMirrorContexts)
{
    ORNXHLSClient& client = ORNXHLSClient::sharedClient();
    Readers readers;
    auto hls =
        client.createContextWithPlaylistURL(QUrl(QStringLiteral("http://example.invalid/c.m3u8")), nullptr);
    auto older = mirrorContext();
    auto watcher = readers.make();
    older->addConnection(watcher);
    auto newer = mirrorContext();
    EXPECT_TRUE(older->isClosed());
    EXPECT_EQ(client.contextWithID(older->contextID()), nullptr);
    EXPECT_TRUE(testing_support::runUntil([&] { return watcher->isDead(); }));  // its readers are stopped
    EXPECT_FALSE(newer->isClosed());
    EXPECT_FALSE(hls->isClosed());
    client.closeContextWithID(newer->contextID());
    client.closeContextWithID(hls->contextID());
}

TEST(StreamContextRegistry, MirrorContextWithoutReadersIsClosedAfterTheIdleTime)
{
    orv::FakeClock clock;
    orv::ScopedClock installed(clock);
    ORNXHLSClient& client = ORNXHLSClient::sharedClient();
    Readers readers;
    auto idle = mirrorContext();
    clock.advance(ORNXHLSClient::kIdleContextTimeoutNs - 1'000'000'000);
    client.closeIdleContexts();
    EXPECT_FALSE(idle->isClosed());
    clock.advance(2'000'000'000);
    client.closeIdleContexts();
    EXPECT_TRUE(idle->isClosed());
    EXPECT_EQ(client.contextWithID(idle->contextID()), nullptr);

    auto watched = mirrorContext();
    auto reader = readers.make();
    watched->addConnection(reader);
    clock.advance(2 * ORNXHLSClient::kIdleContextTimeoutNs);
    client.closeIdleContexts();
    EXPECT_FALSE(watched->isClosed());  // a live connection is a reader, reading or not
    readers.kill(reader);
    client.closeIdleContexts();
    EXPECT_TRUE(watched->isClosed());
}

}  // namespace

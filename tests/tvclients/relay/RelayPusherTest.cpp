// The relay's stream pushers without the network: how payloads are cut into pieces, how the
// pieces are numbered and addressed, the one-piece-per-tick drain on the fake clock, the pull
// loop against a scripted host, the bounded queue and the end of the drain timer.
#include <gtest/gtest.h>

#include <QVariantMap>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/FakeOrvantideDelegate.h"
#include "platform/Clock.h"
#include "server/http/ORNXCMAFRecord.h"
#include "support/FakeTaskRunner.h"
#include "tvclients/RecordingRelay.h"
#include "tvclients/TVClientTestPrinters.h"
#include "tvclients/relay/OONCMAFStreamer.h"
#include "tvclients/relay/OONTSStreamer.h"
#include "tvclients/relay/RUDDeviceDelegate.h"

namespace {

struct Piece {
    QString peer;
    QString type;
    int sequence;
    QByteArray bytes;
};

Piece pieceOf(const QVariantMap& m)
{
    EXPECT_EQ(m.value(QStringLiteral("action")).toString(), QStringLiteral("send"));
    return {m.value(QStringLiteral("peer")).toString(), m.value(QStringLiteral("contenttype")).toString(),
            m.value(QStringLiteral("sequencenumber")).toInt(),
            QByteArray::fromBase64(m.value(QStringLiteral("content")).toString().toLatin1(),
                                   QByteArray::AbortOnBase64DecodingErrors)};
}

class RelayPusherTest : public ::testing::Test {
protected:
    OONStreamerEnvironment environment()
    {
        OONStreamerEnvironment e;
        e.drain = &runner;
        e.startRead = [this](std::function<void()> step) { runner.post(std::move(step)); };
        e.host = [this] { return host; };
        return e;
    }
    std::shared_ptr<OONCMAFStreamer> cmaf(const QString& peer = QStringLiteral("player-1"))
    {
        return OONCMAFStreamer::initWithDelegate(relay, peer, environment());
    }
    std::shared_ptr<OONCMAFStreamer> ts(const QString& peer = QStringLiteral("player-1"))
    {
        return OONTSStreamer::initWithDelegate(relay, peer, environment());
    }
    // Runs the drain until the queue is empty (each tick sends at most one piece).
    std::vector<Piece> drain(const std::shared_ptr<OONCMAFStreamer>& pusher)
    {
        for (int i = 0; i < 10'000 && pusher->queuedMessages() > 0; ++i)
            runner.advance(OONCMAFStreamer::kTickNs);
        std::vector<Piece> pieces;
        for (const auto& m : relay->sent()) pieces.push_back(pieceOf(m));
        return pieces;
    }

    orv::FakeClock clock;
    orv::ScopedClock installed{clock};
    orv::FakeTaskRunner runner{clock};
    std::shared_ptr<RecordingRelay> relay = std::make_shared<RecordingRelay>();
    std::shared_ptr<OrvantideDelegate> host;
};

struct CutCase {
    int payload;
    std::vector<int> pieces;  // sizes; only the last one is "lastvideofragment"
};

class PayloadCutting : public RelayPusherTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(PayloadCutting, CutsIntoTenThousandBytePiecesWithTheLastMarked)
{
    const auto& c = GetParam();
    QByteArray payload(c.payload, Qt::Uninitialized);
    for (int i = 0; i < payload.size(); ++i) payload[i] = char(i * 7);
    const auto pusher = ts();
    pusher->postDataToWS(payload);
    const auto pieces = drain(pusher);
    ASSERT_EQ(pieces.size(), c.pieces.size());
    QByteArray joined;
    for (size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].bytes.size(), c.pieces[i]);
        EXPECT_EQ(pieces[i].type, i + 1 == pieces.size() ? QStringLiteral("lastvideofragment")
                                                         : QStringLiteral("videofragment"));
        EXPECT_EQ(pieces[i].sequence, int(i) + 1);
        joined += pieces[i].bytes;
    }
    EXPECT_EQ(joined, payload);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PayloadCutting,
                         ::testing::Values(CutCase{0, {}}, CutCase{1, {1}}, CutCase{9'999, {9'999}},
                                           CutCase{10'000, {10'000}}, CutCase{10'001, {10'000, 1}},
                                           CutCase{20'000, {10'000, 10'000}}),
                         [](const auto& info) { return "bytes_" + std::to_string(info.param.payload); });

TEST_F(RelayPusherTest, OnePieceLeavesPerTickAndAnEmptyQueueSendsNothing)
{
    const auto pusher = ts();
    runner.advance(5 * OONCMAFStreamer::kTickNs);
    EXPECT_TRUE(relay->sent().empty());
    pusher->postDataToWS(QByteArray(30'000, 'x'));
    runner.advance(OONCMAFStreamer::kTickNs - 1);
    // The first tick after the post falls inside one tick length.
    EXPECT_LE(relay->sent().size(), 1u);
    runner.advance(OONCMAFStreamer::kTickNs);
    EXPECT_GE(relay->sent().size(), 1u);
    const size_t before = relay->sent().size();
    runner.advance(OONCMAFStreamer::kTickNs);
    EXPECT_EQ(relay->sent().size(), before + 1);
}

TEST_F(RelayPusherTest, SequenceNumbersRunAcrossPayloadsAndReaddressingKeepsQueuedPieces)
{
    const auto pusher = ts();
    pusher->postDataToWS(QByteArray(15'000, 'a'));
    pusher->setPeer(QStringLiteral("proxy-9"));
    pusher->postDataToWS(QByteArray(5, 'b'));
    const auto pieces = drain(pusher);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ((std::vector<int>{pieces[0].sequence, pieces[1].sequence, pieces[2].sequence}),
              (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(pieces[0].peer, QStringLiteral("player-1"));
    EXPECT_EQ(pieces[1].peer, QStringLiteral("player-1"));
    EXPECT_EQ(pieces[2].peer, QStringLiteral("proxy-9"));
    EXPECT_EQ(pusher->messageSequenceNumber(), 4);
}

TEST_F(RelayPusherTest, ACMAFFragmentOf9960BytesIsOnePieceOfExactly10000WithItsHeader)
{
    auto fake = std::make_shared<FakeOrvantideDelegate>();
    host = fake;
    fake->queueCMAFFragment({QByteArray(9'960, 'f'), 100, 20, 3, 1});
    const auto pusher = cmaf();
    pusher->readDataFromMirrorEngine();
    runner.runUntilIdle();
    pusher->setIsStopped(true);
    const auto pieces = drain(pusher);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].type, QStringLiteral("lastvideofragment"));
    ASSERT_EQ(pieces[0].bytes.size(), 10'000);
    const auto header = ORNXCMAFRecord::parseHeader(pieces[0].bytes);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->length, 9'960u);
    EXPECT_EQ(header->startCTS, 100);
    EXPECT_EQ(header->sequenceNumber, 3);
    // The relay road is not scrambled: the fragment follows the header as it came.
    EXPECT_EQ(pieces[0].bytes.mid(ORNXCMAFRecord::kHeaderSize), QByteArray(9'960, 'f'));
}

TEST_F(RelayPusherTest, EachReadStartsTheNextUntilStoppedAndAReadInFlightStillArrives)
{
    auto fake = std::make_shared<FakeOrvantideDelegate>();
    host = fake;
    const auto pusher = ts();
    fake->queueTSData(QByteArray(188 * 2, 'G'));
    pusher->readDataFromMirrorEngine();
    runner.runUntilIdle();
    // The first read was answered; the second one waits at the host.
    EXPECT_EQ(fake->tsRequests().size(), 2u);
    EXPECT_EQ(fake->tsRequests().front(), OONCMAFStreamer::kMaxReadLength);
    EXPECT_EQ(fake->pendingTSReads(), 1u);
    pusher->setIsStopped(true);
    for (int i = 0; i < 5; ++i) runner.advance(OONCMAFStreamer::kTickNs);
    EXPECT_EQ(relay->sent().size(), 1u);
    EXPECT_FALSE(pusher->isDraining()) << "a stopped pusher with nothing queued ends its drain";
    fake->queueTSData(QByteArray(188, 'H'));  // completes the read in flight
    runner.runUntilIdle();
    EXPECT_EQ(fake->tsRequests().size(), 2u) << "a stopped pusher starts no read";
    const auto pieces = drain(pusher);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[1].bytes, QByteArray(188, 'H'));
}

TEST_F(RelayPusherTest, APusherReadsOnlyThroughItsOwnHook)
{
    // A host with the TS hook alone: the CMAF pusher has nothing to read, and the other way round.
    struct TSOnly : OrvantideDelegate {
        int reads = 0;
        bool readDataOfLength(uint64_t, TSDataCompletion) override { return ++reads, true; }
    };
    struct CMAFOnly : OrvantideDelegate {
        int reads = 0;
        bool readCMAFFragmentsOfMaxLength(uint64_t, int64_t, CMAFFragmentCompletion) override
        {
            return ++reads, true;
        }
    };
    auto tsHost = std::make_shared<TSOnly>();
    auto cmafHost = std::make_shared<CMAFOnly>();
    host = cmafHost;
    ts()->readDataFromMirrorEngine();
    cmaf()->readDataFromMirrorEngine();
    host = tsHost;
    cmaf()->readDataFromMirrorEngine();
    ts()->readDataFromMirrorEngine();
    EXPECT_EQ(cmafHost->reads, 1);
    EXPECT_EQ(tsHost->reads, 1);
}

TEST_F(RelayPusherTest, TheQueueStaysBoundedDroppingTheOldestPayloadsButNeverTheInitialSegment)
{
    const auto pusher = cmaf();
    const QByteArray initial(50'000, 'i');
    pusher->postDataToWS(initial, /*keep=*/true);
    for (int i = 0; i < 60; ++i) {
        pusher->postDataToWS(QByteArray(100'000, char('a' + i % 26)));
        EXPECT_LE(pusher->queuedBytes(), OONCMAFStreamer::kMaxQueuedBytes);
        if (i % 7 == 0) runner.advance(OONCMAFStreamer::kTickNs);  // the relay takes a little
    }
    EXPECT_GT(pusher->droppedPieces(), 0u);
    pusher->setIsStopped(true);
    const auto pieces = drain(pusher);
    ASSERT_GE(pieces.size(), 5u);
    EXPECT_EQ(pieces[0].bytes, initial.left(10'000));
    // Numbers rise; a dropped payload leaves a gap the player can see.
    bool gap = false;
    for (size_t i = 1; i < pieces.size(); ++i) {
        EXPECT_GT(pieces[i].sequence, pieces[i - 1].sequence);
        gap = gap || pieces[i].sequence != pieces[i - 1].sequence + 1;
    }
    EXPECT_TRUE(gap);
    // Whole payloads go: every payload that arrives, arrives complete.
    QByteArray current;
    for (const auto& piece : pieces) {
        current += piece.bytes;
        if (piece.type == QStringLiteral("lastvideofragment")) {
            EXPECT_TRUE(current.size() == 50'000 || current.size() == 100'000) << current.size();
            current.clear();
        }
    }
}

TEST_F(RelayPusherTest, TheDrainTimerEndsOnceAStoppedPusherHasSentEverything)
{
    std::weak_ptr<OONCMAFStreamer> weak;
    {
        const auto pusher = ts();
        weak = pusher;
        pusher->postDataToWS(QByteArray(25'000, 'z'));
        pusher->setIsStopped(true);
    }
    // Its owner let go: the queued pieces still leave, then the timer ends and the pusher goes.
    ASSERT_FALSE(weak.expired());
    for (int i = 0; i < 10; ++i) runner.advance(OONCMAFStreamer::kTickNs);
    EXPECT_EQ(relay->sent().size(), 3u);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(runner.pendingCount(), 0u);
}

}  // namespace

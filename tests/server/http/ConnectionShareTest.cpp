// Who makes room at a cap, decided on connections that say what they are doing, and a host at
// its share whose clients ask late, on the real server and proxy; more of the real servers under
// a real flood are in MediaProxyTest.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QPointer>
#include <QThread>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/SerialQueue.h"
#include "server/HttpTestClient.h"
#include "server/ProxyTestFixture.h"
#include "server/http/ORNXConnectionShare.h"
#include "server/http/ORNXHTTPServer.h"
#include "server/proxy/ORNXProxyService.h"
#include "support/RunLoop.h"
#include "support/ThreadGroup.h"
#include "support/TimeScale.h"

namespace {

constexpr int64_t kNow = 100'000'000'000;

class StubConnection : public ORNXSharedConnection {
public:
    enum class State { Idle, Arrived, Busy, Stalled };
    StubConnection(const char* peer, State state, int64_t sinceNs)
        : peer_(peer), state_(state), since_(sinceNs)
    {
    }

    QHostAddress peerAddress() const override { return peer_; }
    int64_t waitingForRequestSinceNs() const override
    {
        return state_ == State::Idle || state_ == State::Arrived ? since_ : 0;
    }
    int64_t writeStalledSinceNs() const override { return state_ == State::Stalled ? since_ : 0; }
    void closeNow(const QString&) override {}
    bool requestHasArrived() const override
    {
        ++looks;
        return state_ == State::Arrived;
    }
    State state() const { return state_; }
    static inline int looks = 0;

private:
    QHostAddress peer_;
    State state_;
    int64_t since_;
};

using S = StubConnection::State;

struct Holding {
    const char* peer;
    int count;
    S state;
    // How long before the verdict they started waiting (or stalled); 0: long enough ago that
    // every one has had time to ask.
    int64_t waitedNs = 0;
};

struct ShareCase {
    const char* name;
    size_t cap;
    size_t perPeer;
    std::vector<Holding> open;  // in the order they came; older ones waited longer
    const char* newcomer;
    bool admitted;
    const char* makesRoomFrom;  // the peer whose connection goes ("*": any), or nullptr
    S makesRoomState = S::Idle;
    int64_t makesRoomWaitedNs = 0;  // when set, how long the one that goes has waited
};

class ConnectionShareRule : public ::testing::TestWithParam<ShareCase> {};

TEST_P(ConnectionShareRule, ChoosesWhoMakesRoom)
{
    const ShareCase& c = GetParam();
    ORNXConnectionShare share(c.cap, c.perPeer);
    std::vector<std::unique_ptr<StubConnection>> open;
    int64_t since = 1'000'000'000;
    for (const Holding& holding : c.open) {
        for (int i = 0; i < holding.count; ++i) {
            const int64_t started = holding.waitedNs != 0 ? kNow - holding.waitedNs + i : since;
            open.push_back(std::make_unique<StubConnection>(holding.peer, holding.state, started));
            since += 1'000'000;
            share.add(open.back().get());
        }
    }
    StubConnection::looks = 0;
    const auto verdict = share.makeRoomFor(QHostAddress(QString::fromLatin1(c.newcomer)), kNow);
    EXPECT_EQ(verdict.admitted, c.admitted) << verdict.log.toStdString();
    if (!c.makesRoomFrom) {
        EXPECT_EQ(verdict.makesRoom, nullptr);
    } else {
        ASSERT_NE(verdict.makesRoom, nullptr);
        if (std::string(c.makesRoomFrom) != "*") {
            EXPECT_EQ(verdict.makesRoom->peerAddress().toString().toStdString(), c.makesRoomFrom);
        }
        EXPECT_EQ(static_cast<StubConnection*>(verdict.makesRoom)->state(), c.makesRoomState);
        if (c.makesRoomWaitedNs != 0) {
            EXPECT_EQ(kNow - verdict.makesRoom->waitingForRequestSinceNs(), c.makesRoomWaitedNs);
        }
    }
    // However many are open, a newcomer is judged by looking into a few sockets at most.
    EXPECT_LE(StubConnection::looks, ORNXConnectionShare::kMaxLooksForRoom);
}

const char* const kTv = "10.0.0.3";
constexpr int64_t kTimeToAsk = ORNXConnectionShare::kTimeToAskNs;
// The flood's clients that connect, then ask: their connections were taken in a moment ago.
constexpr int64_t kJustTakenIn = 31'000'000;

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionShareRule,
    ::testing::Values(
        ShareCase{"RoomLeft", 10, 4, {{"10.0.0.1", 4, S::Busy}}, kTv, true, nullptr},
        // A host at its share: its own idle connection, or nothing.
        ShareCase{"OwnShareFullMakesRoomAmongItsOwn",
                  100,
                  3,
                  {{"10.0.0.1", 2, S::Busy}, {"10.0.0.1", 1, S::Idle}, {kTv, 1, S::Idle}},
                  "10.0.0.1",
                  true,
                  "10.0.0.1"},
        ShareCase{"OwnShareFullOfBusyIsRefused",
                  100,
                  3,
                  {{"10.0.0.1", 3, S::Busy}, {kTv, 1, S::Idle}},
                  "10.0.0.1",
                  false,
                  nullptr},
        // At the cap the biggest holder gives room: idle first, a busy one when none is idle.
        ShareCase{
            "BiggestHolderGivesAnIdleOne",
            10,
            8,
            {{"10.0.0.1", 6, S::Busy}, {"10.0.0.1", 1, S::Idle}, {kTv, 1, S::Idle}, {"10.0.0.2", 2, S::Idle}},
            "10.0.0.9",
            true,
            "10.0.0.1"},
        ShareCase{"BiggestHolderGivesABusyOneWhenNoneIsIdle",
                  10,
                  8,
                  {{kTv, 2, S::Idle}, {"10.0.0.1", 8, S::Busy}},
                  "10.0.0.9",
                  true,
                  "10.0.0.1",
                  S::Busy},
        // A television's kept-alive connection and its busy one stay whatever floods around.
        ShareCase{"TelevisionsConnectionsNeverGoToABiggerHolder",
                  10,
                  8,
                  {{kTv, 1, S::Idle}, {kTv, 1, S::Busy}, {"10.0.0.1", 4, S::Busy}, {"10.0.0.2", 4, S::Busy}},
                  "10.0.0.1",
                  false,
                  nullptr},
        // Request arrived unread is not idle; a stalled reader past the time is.
        ShareCase{"ArrivedRequestIsNotIdle",
                  4,
                  4,
                  {{"10.0.0.1", 3, S::Arrived}, {"10.0.0.1", 1, S::Idle}},
                  "10.0.0.9",
                  true,
                  "10.0.0.1"},
        ShareCase{"LongStalledReaderMakesRoom",
                  3,
                  4,
                  {{"10.0.0.1", 2, S::Busy}, {"10.0.0.1", 1, S::Stalled}},
                  "10.0.0.9",
                  true,
                  "10.0.0.1",
                  S::Stalled},
        // Holders of nearly as many: moving a busy connection would only trade an answer.
        ShareCase{"NearlyEqualBusyHoldersRefuse",
                  4,
                  4,
                  {{"10.0.0.1", 1, S::Busy},
                   {"10.0.0.2", 1, S::Busy},
                   {"10.0.0.3", 1, S::Busy},
                   {"10.0.0.4", 1, S::Busy}},
                  "10.0.0.9",
                  false,
                  nullptr},
        // Many hosts all busy with connections whose requests arrived: a few looks, then a
        // busy one goes.
        ShareCase{"AFewLooksAtMost",
                  100,
                  25,
                  {{"10.0.0.1", 25, S::Arrived},
                   {"10.0.0.2", 25, S::Arrived},
                   {"10.0.0.4", 25, S::Arrived},
                   {"10.0.0.5", 25, S::Arrived}},
                  kTv,
                  true,
                  "*",
                  S::Arrived},
        // Connections that have not had time to send their request are not idle: the host's
        // newcomer goes instead, until they have waited the time to ask; then the one that
        // waited longest makes room.
        ShareCase{"OwnShareOfYoungConnectionsRefusesTheNewcomer",
                  100,
                  3,
                  {{"10.0.0.1", 3, S::Idle, kJustTakenIn}, {kTv, 1, S::Idle}},
                  "10.0.0.1",
                  false,
                  nullptr},
        ShareCase{"JustShortOfTheTimeToAskIsYoung",
                  100,
                  3,
                  {{"10.0.0.1", 2, S::Busy}, {"10.0.0.1", 1, S::Idle, kTimeToAsk - 1}},
                  "10.0.0.1",
                  false,
                  nullptr},
        ShareCase{"OnceItHadTimeToAskItMakesRoom",
                  100,
                  3,
                  {{"10.0.0.1", 2, S::Busy}, {"10.0.0.1", 1, S::Idle, kTimeToAsk}},
                  "10.0.0.1",
                  true,
                  "10.0.0.1",
                  S::Idle,
                  kTimeToAsk},
        ShareCase{"OnlyTheOneThatHadTimeToAskMakesRoom",
                  100,
                  4,
                  {{"10.0.0.1", 1, S::Idle, 5 * kTimeToAsk}, {"10.0.0.1", 3, S::Idle, kJustTakenIn}},
                  "10.0.0.1",
                  true,
                  "10.0.0.1",
                  S::Idle,
                  5 * kTimeToAsk},
        ShareCase{"FloodHostAtTheCapWithYoungConnectionsIsRefused",
                  10,
                  8,
                  {{"10.0.0.1", 5, S::Idle, kJustTakenIn}, {"10.0.0.2", 5, S::Idle, kJustTakenIn}},
                  "10.0.0.2",
                  false,
                  nullptr},
        // A television still gets in at the cap: one of the biggest holder's goes though all
        // are young, the one whose request has not been read.
        ShareCase{"TelevisionGetsRoomFromAFloodOfYoungConnections",
                  10,
                  8,
                  {{"10.0.0.1", 4, S::Busy, kJustTakenIn},
                   {"10.0.0.1", 2, S::Idle, kJustTakenIn},
                   {"10.0.0.2", 4, S::Idle, kJustTakenIn}},
                  kTv,
                  true,
                  "10.0.0.1",
                  S::Idle},
        // The stalled rule is its own: a reader stalled for less than its time keeps its room.
        ShareCase{"RecentlyStalledReaderKeepsItsRoom",
                  100,
                  3,
                  {{"10.0.0.1", 2, S::Busy},
                   {"10.0.0.1", 1, S::Stalled, ORNXConnectionShare::kStalledForRoomNs - 1}},
                  "10.0.0.1",
                  false,
                  nullptr},
        ShareCase{"StalledReaderPastItsTimeMakesRoomWhileOthersAreYoung",
                  100,
                  3,
                  {{"10.0.0.1", 2, S::Idle, kJustTakenIn},
                   {"10.0.0.1", 1, S::Stalled, ORNXConnectionShare::kStalledForRoomNs}},
                  "10.0.0.1",
                  true,
                  "10.0.0.1",
                  S::Stalled}),
    [](const auto& info) { return std::string(info.param.name); });

// The counts follow what leaves: a host that gave room holds one fewer, and once holdings are
// even nobody's busy connection goes.
TEST(ConnectionShare, CountsFollowConnectionsThatLeave)
{
    ORNXConnectionShare share(3, 3);
    StubConnection a1("10.0.0.1", S::Busy, 1), a2("10.0.0.1", S::Busy, 2), b("10.0.0.2", S::Busy, 3),
        c("10.0.0.3", S::Busy, 4);
    for (StubConnection* connection : {&a1, &a2, &b}) share.add(connection);
    auto verdict = share.makeRoomFor(QHostAddress(QStringLiteral("10.0.0.3")), kNow);
    ASSERT_TRUE(verdict.admitted);
    ASSERT_TRUE(verdict.makesRoom == &a1 || verdict.makesRoom == &a2);
    share.remove(verdict.makesRoom);
    share.remove(verdict.makesRoom);  // told twice: counted once
    share.add(&c);
    EXPECT_EQ(share.size(), 3u);
    EXPECT_EQ(share.heldBy(QHostAddress(QStringLiteral("10.0.0.1"))), 1u);
    verdict = share.makeRoomFor(QHostAddress(QStringLiteral("10.0.0.4")), kNow);
    EXPECT_FALSE(verdict.admitted);
    share.remove(&b);
    verdict = share.makeRoomFor(QHostAddress(QStringLiteral("10.0.0.4")), kNow);
    EXPECT_TRUE(verdict.admitted);
    EXPECT_EQ(verdict.makesRoom, nullptr);
}

class ConnectionShareOnTheWire : public ProxyTestFixture {};

// One host runs twice its share of clients that connect and ask 60 ms later, each connecting
// again at once when it is answered or cut off. The connections it holds are answered, its
// newcomers refused; were a young connection to make room for its host's newcomer, each
// newcomer would push out one whose request was on its way, and nobody would be answered.
TEST_F(ConnectionShareOnTheWire, AHostAtItsShareWhoseClientsAskLateIsAnswered)
{
    struct Target {
        const char* name;
        quint16 port;
        size_t share;
        QByteArray request;  // answered at once, and the connection closed
    };
    const Target targets[] = {
        {"server", port_, ORNXHTTPServer::kMaxConnectionsPerPeer, "GET /ping HTTP/1.1\r\n\r\n"},
        {"proxy", proxy_->portNumber(), ORNXProxyService::kMaxConnectionsPerPeer,
         "GET /unsigned/http/127.0.0.1/x.mp3 HTTP/1.1\r\n\r\n"},
    };
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        std::atomic<int> clientsAnswered{0}, clientsCut{0};
        testing_support::ThreadGroup clients;
        for (size_t i = 0; i < 2 * target.share; ++i) {
            clients.run([&clients, &clientsAnswered, &clientsCut, &target] {
                // They yield their cores to the other tests of a parallel run.
                ::setpriority(PRIO_PROCESS, pid_t(::gettid()), 19);
                while (!clients.stopping()) {
                    HttpTestClient client;
                    bool answered = client.connectTo(target.port, "127.0.0.1", "127.0.6.1");
                    if (answered) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(60));
                        answered = client.send(target.request) && client.readHead().has_value();
                    }
                    ++(answered ? clientsAnswered : clientsCut);
                }
            });
        }
        const int wanted = int(3 * target.share);
        const bool answered = testing_support::runUntil([&] { return clientsAnswered.load() >= wanted; },
                                                        testing_support::scaledMs(30'000));
        clients.stop();
        EXPECT_TRUE(answered) << clientsAnswered.load() << " answered, " << clientsCut.load() << " cut off";
        EXPECT_GT(clientsCut.load(), 0) << "no newcomer beyond the host's share was refused";
    }
}

}  // namespace

// The relay connection's timers on the fake clock: the back-off between attempts after
// failures, its ceiling and its end, and the open time-out that releases a waiting sender.
// The socket lives on the test's thread (the fake runner's), so the main loop turning moves
// it; time moves only when the test advances the clock.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <atomic>
#include <thread>

#include "platform/Clock.h"
#include "support/FakeTaskRunner.h"
#include "support/RunLoop.h"
#include "tvclients/PeerProcess.h"
#include "tvclients/relay/RelayConnection.h"

namespace {

using State = RelayConnection::State;
using tvclients_test::loopbackHost;
using tvclients_test::PeerProcess;

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kSecond = 1'000 * kMs;

class RelayConnectionTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (connection) connection->close();
        runner.runUntilIdle();
        connection.reset();
        testing_support::runMainThreadUntilIdle();
    }
    // A loopback port where nothing listens: every attempt is refused at once.
    QUrl refusedEndpoint()
    {
        QTcpServer server;
        EXPECT_TRUE(server.listen(QHostAddress(loopbackHost()), 0));
        const quint16 port = server.serverPort();
        server.close();
        return QUrl(QStringLiteral("ws://%1:%2").arg(loopbackHost()).arg(port));
    }
    bool waitFor(State state)
    {
        return testing_support::runUntil([&] { return connection->state() == state; });
    }

    orv::FakeClock clock;
    orv::ScopedClock installed{clock};
    orv::FakeTaskRunner runner{clock};
    std::shared_ptr<RelayConnection> connection;
};

TEST_F(RelayConnectionTest, ReconnectsAfterADoublingBackOffUpToItsCeilingAndThenGivesUp)
{
    RelayConnection::Options options;
    options.endpoint = refusedEndpoint();
    options.firstRetryNs = kSecond;
    options.maxRetryNs = 8 * kSecond;
    options.maxAttempts = 6;
    connection = RelayConnection::create(options, {}, runner);
    connection->open();
    runner.runUntilIdle();
    ASSERT_TRUE(waitFor(State::Down));
    ASSERT_EQ(connection->failedAttempts(), 1);
    const int64_t delays[] = {1, 2, 4, 8, 8};
    for (size_t i = 0; i < std::size(delays); ++i) {
        runner.advance(delays[i] * kSecond - kMs);
        EXPECT_EQ(connection->state(), State::Down) << "attempt " << i + 2 << " came early";
        runner.advance(kMs);
        EXPECT_EQ(connection->state(), State::Connecting) << "attempt " << i + 2;
        ASSERT_TRUE(waitFor(State::Down));
        EXPECT_EQ(connection->failedAttempts(), int(i) + 2);
    }
    // Six failures in a row: no further attempt, and a send fails at once.
    runner.advance(600 * kSecond);
    EXPECT_EQ(connection->state(), State::Down);
    EXPECT_EQ(connection->failedAttempts(), 6);
    EXPECT_EQ(runner.pendingCount(), 0u);
    bool sent = true;
    std::thread([&] { sent = connection->send(QStringLiteral("{}")); }).join();
    EXPECT_FALSE(sent);
}

TEST_F(RelayConnectionTest, AnUnansweredOpenTimesOutAndReleasesItsWaitingSender)
{
    PeerProcess relay;
    ASSERT_TRUE(relay.start(QStringLiteral("relay-fake.js"),
                            {QStringLiteral("--host"), loopbackHost(), QStringLiteral("--hold")}));
    const auto ready = relay.waitForEvent(QStringLiteral("ready"));
    ASSERT_TRUE(ready);
    RelayConnection::Options options;
    options.endpoint =
        QUrl(QStringLiteral("ws://%1:%2").arg(loopbackHost()).arg(ready->value("port").toInt()));
    options.openTimeoutNs = 10 * kSecond;
    options.firstRetryNs = 3'600 * kSecond;  // no second attempt inside this test
    connection = RelayConnection::create(options, {}, runner);
    connection->open();
    runner.runUntilIdle();
    ASSERT_TRUE(relay.waitForEvent(QStringLiteral("upgrade")));

    std::atomic<int> result{-1};
    std::thread sender(
        [&] { result = connection->send(QStringLiteral("{\"action\":\"connect\"}")) ? 1 : 0; });
    runner.advance(10 * kSecond - kMs);
    testing_support::runFor(100);
    EXPECT_EQ(result.load(), -1) << "the sender waits while the open is under way";
    runner.advance(kMs);
    sender.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(connection->state(), State::Down);
    EXPECT_EQ(relay.countEvents(QStringLiteral("message")), 0);
}

TEST_F(RelayConnectionTest, ARelayThatStopsReadingReleasesItsSendersAfterTheStallTimeOut)
{
    PeerProcess relay;
    ASSERT_TRUE(relay.start(QStringLiteral("relay-fake.js"), {QStringLiteral("--host"), loopbackHost()}));
    const auto ready = relay.waitForEvent(QStringLiteral("ready"));
    ASSERT_TRUE(ready);
    RelayConnection::Options options;
    options.endpoint =
        QUrl(QStringLiteral("ws://%1:%2").arg(loopbackHost()).arg(ready->value("port").toInt()));
    options.maxPendingBytes = 256 * 1024;
    options.stallTimeoutNs = 20 * kSecond;
    options.firstRetryNs = 3'600 * kSecond;
    connection = RelayConnection::create(options, {}, runner);
    connection->open();
    runner.runUntilIdle();
    ASSERT_TRUE(waitFor(State::Open));
    ASSERT_TRUE(relay.command({{"cmd", "read"}, {"paused", true}}));

    // A sender with far more than the socket and the kernel hold; the writes run on this thread.
    std::atomic<int> sent{0};
    std::atomic<bool> finished{false};
    std::thread sender([&] {
        const QString message(100 * 1024, QLatin1Char('v'));
        for (int i = 0; i < 400 && connection->send(message); ++i) ++sent;
        finished = true;
    });
    int seen = -1;
    int64_t still = 0;
    testing_support::runUntil(
        [&] {
            runner.runUntilIdle();
            if (sent.load() != seen) {
                seen = sent.load();
                still = orv::Clock::system().monotonicNs();
            }
            return finished || orv::Clock::system().monotonicNs() - still > 500 * kMs;
        },
        60000);
    ASSERT_FALSE(finished.load()) << "nothing held the sender: " << sent.load() << " messages went";
    EXPECT_EQ(connection->state(), State::Open);
    // Nothing moves for two stall periods: the connection is given up and the sender let go.
    runner.advance(20 * kSecond);
    runner.advance(20 * kSecond);
    sender.join();
    EXPECT_EQ(connection->state(), State::Down);
    EXPECT_LT(sent.load(), 400);
}

TEST_F(RelayConnectionTest, OnlySecureOrLoopbackEndpointsAreUsed)
{
    struct Case {
        const char* url;
        bool acceptable;
    } cases[] = {{"wss://relay.example.com", true},    {"wss://relay.example.com:8443", true},
                 {"ws://127.0.0.1:9000", true},        {"ws://[::1]:9000", true},
                 {"ws://relay.example.com", false},    {"ws://192.0.2.1:9000", false},
                 {"https://relay.example.com", false}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(RelayConnection::isAcceptableEndpoint(QUrl(QString::fromLatin1(c.url))), c.acceptable)
            << c.url;
}

}  // namespace

// The relay client against a fake relay (tests/peers/relay-fake.js on loopback): the send
// gate (nothing before the open, one sender at a time, a failed open releasing everyone),
// session joins and their store, the players a session announces and where their
// descriptions send them, state reports and lost connections, the renderer registry keeping
// its local devices, and a pusher's queue while the relay reads slowly.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "dlna/ORNXMediaControllerWrapper.h"
#include "dlna/ORNXNativePlayback.h"
#include "fakes/FakeFeatures.h"
#include "fakes/FakeOrvantideDelegate.h"
#include "fakes/FakeSDKFacade.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/SerialQueue.h"
#include "platform/Settings.h"
#include "support/FakeTaskRunner.h"
#include "support/RunLoop.h"
#include "tvclients/PeerProcess.h"
#include "tvclients/TVClientTestPrinters.h"
#include "tvclients/relay/OONTSStreamer.h"
#include "tvclients/relay/RUDDevice.h"
#include "tvclients/relay/RUDFinder.h"
#include "tvclients/relay/RelayMessages.h"

namespace {

using tvclients_test::loopbackHost;
using tvclients_test::PeerProcess;

QJsonObject json(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString text(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Where the client handed players, recorded from its queue.
struct HandOverLog {
    std::mutex mutex;
    std::vector<std::pair<QString, QString>> entries;  // (where, remote id)
    void add(const char* where, const std::shared_ptr<RUDDevice>& player)
    {
        std::lock_guard lock(mutex);
        entries.emplace_back(QString::fromLatin1(where), player->remoteID());
    }
    int count(const char* where, const QString& remoteID)
    {
        std::lock_guard lock(mutex);
        return int(
            std::count(entries.begin(), entries.end(), std::make_pair(QString::fromLatin1(where), remoteID)));
    }
};

class RUDFinderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        features->rud = true;
        sdk->setFeatures(features);
    }
    void TearDown() override
    {
        finder.reset();
        testing_support::runMainThreadUntilIdle();
        ORNXMediaControllerWrapper::setDefaultWrapper(nullptr);
        ORNXSDKFacade::install(nullptr);
    }
    // Starts the fake relay and a client connected to it.
    void start(bool hold = false, bool extension = false)
    {
        QStringList args{QStringLiteral("--host"), loopbackHost()};
        if (hold) args << QStringLiteral("--hold");
        ASSERT_TRUE(relay.start(QStringLiteral("relay-fake.js"), args));
        const auto ready = relay.waitForEvent(QStringLiteral("ready"));
        ASSERT_TRUE(ready);
        endpoint = QUrl(QStringLiteral("ws://%1:%2").arg(loopbackHost()).arg(ready->value("port").toInt()));
        finder = RUDFinder::create(options(extension), queue);
        if (hold) return;
        ASSERT_TRUE(relay.waitForEvent(QStringLiteral("connected")));
        ASSERT_TRUE(testing_support::runUntil(
            [&] { return finder->connection()->state() == RelayConnection::State::Open; }));
    }
    RUDFinder::Options options(bool extension)
    {
        RUDFinder::Options o;
        o.endpoint = endpoint;
        o.isExtension = extension;
        o.sessions = &settings;
        o.connection.firstRetryNs = firstRetryNs;
        o.pushers.drain = &pushers;
        o.pushers.startRead = [](std::function<void()> step) { step(); };
        o.pushers.host = [this] { return host; };
        o.handOvers.offer = [this](const auto& p) { handOvers.add("offer", p); };
        o.handOvers.withdraw = [this](const auto& p) { handOvers.add("withdraw", p); };
        o.handOvers.toLG = [this](const auto& p) { handOvers.add("lg", p); };
        o.handOvers.toFireTV = [this](const auto& p) { handOvers.add("firetv", p); };
        return o;
    }
    bool script(const QJsonObject& message) { return relay.command({{"cmd", "send"}, {"message", message}}); }
    // The next message the relay received that `match` accepts.
    std::optional<QJsonObject> received(const std::function<bool(const QJsonObject&)>& match)
    {
        const auto e = relay.waitForEvent(QStringLiteral("message"), [&](const QJsonObject& e) {
            return match(json(e.value(QLatin1String("text")).toString()));
        });
        if (!e) return std::nullopt;
        return json(e->value(QLatin1String("text")).toString());
    }
    static std::function<bool(const QJsonObject&)> ofType(const char* type, const QString& peer = {})
    {
        return [type, peer](const QJsonObject& m) {
            return m.value(QLatin1String("contenttype")).toString() == QLatin1String(type) &&
                   (peer.isEmpty() || m.value(QLatin1String("peer")).toString() == peer);
        };
    }
    static QJsonObject peers(const QString& session, const QJsonArray& list)
    {
        return {{"PEERS", list}, {"SESSION_ID", session}};
    }
    static QJsonObject peer(const QString& connection, const QString& role)
    {
        return {{"connection", connection}, {"roles", QJsonArray{role}}};
    }
    static QJsonObject inforesponse(const QString& from, const QJsonObject& description)
    {
        return {{"peer", from}, {"contenttype", "INFORESPONSE"}, {"content", text(description)}};
    }
    bool eventually(const std::function<bool()>& condition)
    {
        return testing_support::runUntil(condition, 10000);
    }

    std::shared_ptr<FakeFeatures> features = std::make_shared<FakeFeatures>();
    std::shared_ptr<FakeSDKFacade> sdk = FakeSDKFacade::install();
    orv::Settings settings{testing_support::makeTempDir() + QStringLiteral("/group.plist")};
    orv::FakeClock pusherClock;
    orv::FakeTaskRunner pushers{pusherClock};  // the players' pushers stay idle unless a test drains
    std::shared_ptr<OrvantideDelegate> host;
    HandOverLog handOvers;
    PeerProcess relay;
    QUrl endpoint;
    int64_t firstRetryNs = 3'600'000'000'000;  // one attempt per test unless it says otherwise
    orv::SerialQueue queue{QStringLiteral("queue_identifier")};
    std::shared_ptr<RUDFinder> finder;
};

TEST_F(RUDFinderTest, TheSwitchStartsTheClientAndWithoutAnEndpointNothingConnects)
{
    testing_support::makeTempDir(/*asHome=*/true);  // the standard settings hold no endpoint
    features->rud = false;
    RUDFinder::installOnce();
    EXPECT_EQ(RUDFinder::onlyInstance(), nullptr);
    EXPECT_FALSE(ORNXNativePlayback::installed(ORNXNativePlayback::Family::Relay).play);

    features->rud = true;
    RUDFinder::installOnce();
    const auto client = RUDFinder::onlyInstance();
    ASSERT_NE(client, nullptr);
    const auto relay = ORNXNativePlayback::installed(ORNXNativePlayback::Family::Relay);
    EXPECT_TRUE(relay.play && relay.stop && relay.reload);
    EXPECT_EQ(client->connection()->state(), RelayConnection::State::Closed);
    bool sent = true;
    std::thread([&] { sent = client->sendMessageString(QStringLiteral("{}")); }).join();
    EXPECT_FALSE(sent) << "a sender is refused at once, not held";
    ORNXNativePlayback::install(ORNXNativePlayback::Family::Relay, {});
}

TEST_F(RUDFinderTest, MessagesHandedOverBeforeTheOpenLeaveAfterItInOrder)
{
    ASSERT_NO_FATAL_FAILURE(start(/*hold=*/true));
    ASSERT_TRUE(relay.waitForEvent(QStringLiteral("upgrade")));
    std::atomic<int> done{0};
    std::thread first([&] {
        finder->sendMesageDict(RelayMessages::toPeer("p", "PLAYBACKCONTROL", "PLAY", 0));
        ++done;
        finder->sendMesageDict(RelayMessages::toPeer("p", "PLAYBACKCONTROL", "PAUSE", 0));
        ++done;
    });
    testing_support::runFor(200);
    EXPECT_EQ(done.load(), 0) << "a sender waits for the open";
    ASSERT_TRUE(relay.command({{"cmd", "accept"}}));
    first.join();
    const auto play = received(ofType("PLAYBACKCONTROL"));
    const auto pause = received(ofType("PLAYBACKCONTROL"));
    ASSERT_TRUE(play && pause);
    EXPECT_EQ(play->value("content").toString(), QStringLiteral("PLAY"));
    EXPECT_EQ(pause->value("content").toString(), QStringLiteral("PAUSE"));
}

TEST_F(RUDFinderTest, AFailedOpenReleasesEveryWaitingSender)
{
    ASSERT_NO_FATAL_FAILURE(start(/*hold=*/true));
    ASSERT_TRUE(relay.waitForEvent(QStringLiteral("upgrade")));
    std::atomic<int> released{0}, sent{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < 4; ++i)
        senders.emplace_back([&] {
            sent += finder->sendMessageString(QStringLiteral("{\"action\":\"send\"}")) ? 1 : 0;
            ++released;
        });
    testing_support::runFor(100);
    EXPECT_EQ(released.load(), 0);
    ASSERT_TRUE(relay.command({{"cmd", "reject"}}));
    for (auto& t : senders) t.join();
    EXPECT_EQ(released.load(), 4);
    EXPECT_EQ(sent.load(), 0);
    EXPECT_EQ(finder->connection()->state(), RelayConnection::State::Down);
}

TEST_F(RUDFinderTest, SendersOnManyThreadsGoOutOneWholeMessageAtATime)
{
    ASSERT_NO_FATAL_FAILURE(start());
    constexpr int kThreads = 4, kEach = 40;
    const QString filler(20'000, QLatin1Char('x'));  // large frames, so interleaving would show
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                finder->sendMesageDict(
                    RelayMessages::toPeer(QStringLiteral("t%1").arg(t), "SENDERINFO", filler, i));
        });
    for (auto& t : senders) t.join();
    std::vector<int> next(kThreads, 0);
    for (int n = 0; n < kThreads * kEach; ++n) {
        const auto m = received([](const QJsonObject& m) { return m.value("contenttype") == "SENDERINFO"; });
        ASSERT_TRUE(m) << "message " << n;
        EXPECT_EQ(m->value("content").toString().size(), filler.size());
        const int t = m->value("peer").toString().mid(1).toInt();
        EXPECT_EQ(m->value("sequencenumber").toInt(), next[t]++) << "sender " << t;
    }
}

TEST_F(RUDFinderTest, SessionJoinsAreSentAndStoredForTheUserAlone)
{
    ASSERT_NO_FATAL_FAILURE(start());
    finder->connectToDeviceWithSessionID(QStringLiteral("secret-session"));
    finder->connectToDeviceWithSessionID(QStringLiteral("secret-session"));
    for (int i = 0; i < 2; ++i) {
        const auto join = received([](const QJsonObject& m) { return m.value("action") == "connect"; });
        ASSERT_TRUE(join);
        const auto message = join->value("message").toObject();
        EXPECT_EQ(message.value("session").toString(), QStringLiteral("secret-session"));
        EXPECT_EQ(message.value("roles").toArray(), (QJsonArray{"observer", "sender"}));
    }
    EXPECT_EQ(settings.arrayValue(QStringLiteral("ONN.sessions")),
              (QVariantList{QStringLiteral("secret-session"), QStringLiteral("secret-session")}));
    QFile file(settings.filePath());
    ASSERT_TRUE(file.exists());
    EXPECT_EQ(
        file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
        QFile::Permissions());
    // What the client logs of a message keeps the session out.
    EXPECT_FALSE(RelayMessages::forLog(RelayMessages::sessionJoin("secret-session")).contains("secret"));
    EXPECT_FALSE(RelayMessages::forLog(peers("secret-session", {})).contains("secret"));
}

TEST_F(RUDFinderTest, ADroppedConnectionOpensAgainAndJoinsItsSessionsAgain)
{
    firstRetryNs = 100'000'000;
    ASSERT_NO_FATAL_FAILURE(start());
    finder->connectToDeviceWithSessionID(QStringLiteral("s-r"));
    ASSERT_TRUE(received([](const QJsonObject& m) { return m.value("action") == "connect"; }));
    ASSERT_TRUE(relay.command({{"cmd", "drop"}}));
    ASSERT_TRUE(relay.waitForEvent(QStringLiteral("connected")));
    const auto again = received([](const QJsonObject& m) { return m.value("action") == "connect"; });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->value("message").toObject().value("session").toString(), QStringLiteral("s-r"));
    EXPECT_TRUE(eventually([&] { return finder->connection()->state() == RelayConnection::State::Open; }));
    EXPECT_EQ(finder->connection()->failedAttempts(), 0);
}

TEST_F(RUDFinderTest, AnApplicationForgetsStoredSessionsAndAnExtensionJoinsThemAgain)
{
    settings.setValue(QStringLiteral("ONN.sessions"),
                      QVariantList{QStringLiteral("s-a"), QStringLiteral("s-b")});
    ASSERT_NO_FATAL_FAILURE(start(/*hold=*/false, /*extension=*/true));
    for (const char* id : {"s-a", "s-b"}) {
        const auto join = received([](const QJsonObject& m) { return m.value("action") == "connect"; });
        ASSERT_TRUE(join);
        EXPECT_EQ(join->value("message").toObject().value("session").toString(), QString::fromLatin1(id));
    }
    EXPECT_EQ(settings.arrayValue(QStringLiteral("ONN.sessions")).size(), 2);
    finder.reset();
    finder = RUDFinder::create(options(false), queue);
    EXPECT_TRUE(settings.arrayValue(QStringLiteral("ONN.sessions")).isEmpty());
}

TEST_F(RUDFinderTest, PlayersOfASessionAreAskedForTheirDescriptionAndRoutedByIt)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(script(peers("s-1", {peer("lg", "player"), peer("tv", "player"), peer("obs", "observer")})));
    ASSERT_TRUE(received(ofType("INFOREQUEST", "lg")));
    ASSERT_TRUE(received(ofType("INFOREQUEST", "tv")));
    EXPECT_EQ(relay.countEvents("message",
                                [](const QJsonObject& e) {
                                    return json(e.value("text").toString()).value("peer") == "obs";
                                }),
              0);

    // On the local network: kept out of the renderer registry, but an LG player still goes to the LG client.
    ASSERT_TRUE(script(inforesponse(
        "lg", {{"manufacturer", "LG"}, {"uuid", "uuid:lg"}, {"localnetwork", "yes"}, {"CMAF", "yes"}})));
    ASSERT_TRUE(eventually([&] { return handOvers.count("lg", "lg") == 1; }));
    EXPECT_EQ(handOvers.count("offer", "lg"), 0);
    EXPECT_EQ(finder->deviceForRemoteID("lg")->alias(), QStringLiteral("OONCMAFLG"));

    // The Fire TV receiver app without "localnetwork": offered and handed to the Fire TV registry.
    ASSERT_TRUE(script(inforesponse(
        "tv", {{"modelName", "Orvantide FireTV DLNA DMR"}, {"uuid", "uuid:tv"}, {"friendlyName", "Den"}})));
    ASSERT_TRUE(eventually([&] { return handOvers.count("firetv", "tv") == 1; }));
    EXPECT_EQ(handOvers.count("offer", "tv"), 1);
    EXPECT_EQ(finder->deviceWithUUID("uuid:tv"), finder->deviceForRemoteID("tv"));

    // A reload offers again only the described players outside the local network.
    finder->reloadDevices();
    EXPECT_EQ(handOvers.count("offer", "tv"), 2);
    EXPECT_EQ(handOvers.count("offer", "lg"), 0);

    // An answer from nobody the client knows changes nothing.
    ASSERT_TRUE(script(inforesponse("ghost", {{"uuid", "uuid:ghost"}})));
    ASSERT_TRUE(script(peers("s-1", {peer("tv", "player")})));  // a further announcement replaces the player
    ASSERT_TRUE(received(ofType("INFOREQUEST", "tv")));
    EXPECT_EQ(finder->deviceWithUUID("uuid:ghost"), nullptr);
    EXPECT_FALSE(finder->deviceForRemoteID("tv")->uuid().has_value());
}

TEST_F(RUDFinderTest, StateReportsProxiesAndLostConnectionsReachTheirPlayer)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(script(peers("s-2", {peer("p", "player")})));
    ASSERT_TRUE(received(ofType("INFOREQUEST", "p")));
    ASSERT_TRUE(script(inforesponse("p", {{"uuid", "uuid:p"}})));
    ASSERT_TRUE(eventually([&] { return handOvers.count("offer", "p") == 1; }));
    const auto player = finder->deviceForRemoteID("p");

    std::atomic<int> progress{0};
    orv::NotificationCenter::defaultCenter().addObserver(
        this, ORNXWSMediaPlaybackProgressNotificationForDeviceAndMedia,
        [&](const orv::Notification&) { ++progress; });
    ASSERT_TRUE(script(
        {{"peer", "p"}, {"contenttype", "PLAYBACKSTATE"}, {"content", QJsonObject{{"status", "playing"}}}}));
    ASSERT_TRUE(script({{"peer", "nobody"},
                        {"contenttype", "PLAYBACKSTATE"},
                        {"content", QJsonObject{{"status", "error"}}}}));
    ASSERT_TRUE(eventually([&] { return player->playbackState() == 2; }));
    orv::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(progress.load(), 1);

    // A proxy joins the player's session: the push goes to it; in a session without a player, nothing.
    ASSERT_TRUE(script({{"PEER", peer("px", "playerproxy")}, {"SESSION_ID", "s-2"}}));
    ASSERT_TRUE(script({{"PEER", peer("py", "playerproxy")}, {"SESSION_ID", "s-empty"}}));
    ASSERT_TRUE(eventually([&] { return player->proxyID() == "px"; }));
    EXPECT_EQ(player->streamer()->peer(), QStringLiteral("px"));
    EXPECT_EQ(finder->deviceWithProxyID("px"), player);

    // The proxy leaves: no player is lost, the player pushes to itself again.
    ASSERT_TRUE(script({{"LOST_CONNECTION", "px"}}));
    ASSERT_TRUE(eventually([&] { return player->streamer()->peer() == "p"; }));
    EXPECT_EQ(finder->deviceForRemoteID("p"), player);
    EXPECT_EQ(handOvers.count("withdraw", "p"), 0);

    // The player leaves.
    ASSERT_TRUE(script({{"LOST_CONNECTION", "p"}}));
    ASSERT_TRUE(eventually([&] { return handOvers.count("withdraw", "p") == 1; }));
    EXPECT_EQ(finder->deviceForRemoteID("p"), nullptr);
}

TEST_F(RUDFinderTest, CommandsFindTheirPlayerByUUID)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(script(peers("s-3", {peer("p", "player")})));
    ASSERT_TRUE(received(ofType("INFOREQUEST", "p")));
    ASSERT_TRUE(script(inforesponse("p", {{"uuid", "uuid:p"}})));
    ASSERT_TRUE(eventually([&] { return handOvers.count("offer", "p") == 1; }));
    auto listed = std::make_shared<ORNXRendererDevice>();
    listed->setUuid(QStringLiteral("uuid:p"));
    finder->pauseMediaOnDevice(listed);
    finder->seekMedia(42, listed);
    auto stranger = std::make_shared<ORNXRendererDevice>();
    stranger->setUuid(QStringLiteral("uuid:other"));
    finder->resumeMediaOnDevice(stranger);
    finder->stopMediaOnDevice(finder->deviceForRemoteID("p"));
    for (const char* word : {"PAUSE", "SEEK_42", "STOP"}) {
        const auto m = received(ofType("PLAYBACKCONTROL", "p"));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->value("content").toString(), QString::fromLatin1(word));
    }
    EXPECT_EQ(
        relay.countEvents("message",
                          [](const QJsonObject& e) { return e.value("text").toString().contains("RESUME"); }),
        0);
}

TEST_F(RUDFinderTest, APeerNamingALocalDevicesIdentityDoesNotReplaceIt)
{
    qputenv("ORNXShowAllDevices", "1");  // the capability database's edition filter is not under test
    auto registry = std::make_shared<ORNXMediaControllerWrapper>();
    ORNXMediaControllerWrapper::setDefaultWrapper(registry);
    auto local = std::make_shared<ORNXRendererDevice>();
    local->setUuid(QStringLiteral("uuid:living-room"));
    local->setFriendlyName(QStringLiteral("Living room"));
    local->setLocation(QStringLiteral("http://192.0.2.10:49152/desc.xml"));
    registry->addMediaRenderer(local);

    ASSERT_NO_FATAL_FAILURE(start());
    auto o = options(false);
    o.handOvers = RUDFinder::standardHandOvers();
    finder.reset();
    finder = RUDFinder::create(o, queue);
    ASSERT_TRUE(relay.waitForEvent(QStringLiteral("connected")));
    ASSERT_TRUE(eventually([&] { return finder->connection()->state() == RelayConnection::State::Open; }));

    ASSERT_TRUE(script(peers("s-4", {peer("impostor", "player"), peer("honest", "player")})));
    ASSERT_TRUE(received(ofType("INFOREQUEST", "impostor")));
    ASSERT_TRUE(received(ofType("INFOREQUEST", "honest")));
    ASSERT_TRUE(script(inforesponse("impostor", {{"uuid", "uuid:living-room"}, {"host", "192.0.2.10"}})));
    ASSERT_TRUE(script(inforesponse("honest", {{"uuid", "uuid:relay-tv"}, {"host", "192.0.2.10"}})));
    ASSERT_TRUE(eventually([&] { return registry->indexOfDeviceWithUUID("uuid:relay-tv") >= 0; }));
    testing_support::runMainThreadUntilIdle();
    EXPECT_EQ(registry->deviceAtIndex(registry->indexOfDeviceWithUUID("uuid:living-room")), local);
    // The host a peer names does not take the local device's address either.
    EXPECT_EQ(registry->rendererDeviceWithHost("192.0.2.10"), local);

    // The impostor's connection goes: the local device stays; the honest player leaves when it goes.
    ASSERT_TRUE(script({{"LOST_CONNECTION", "impostor"}}));
    ASSERT_TRUE(script({{"LOST_CONNECTION", "honest"}}));
    ASSERT_TRUE(eventually([&] { return registry->indexOfDeviceWithUUID("uuid:relay-tv") < 0; }));
    testing_support::runMainThreadUntilIdle();
    EXPECT_EQ(registry->deviceAtIndex(registry->indexOfDeviceWithUUID("uuid:living-room")), local);
    qunsetenv("ORNXShowAllDevices");
}

TEST_F(RUDFinderTest, APushersQueueStaysBoundedWhileTheRelayReadsSlowly)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // A host that always has 100 KB ready: far more than the 500 KB/s a pusher sends.
    struct Flood : OrvantideDelegate {
        std::atomic<int> reads{0};
        bool readDataOfLength(uint64_t, TSDataCompletion completion) override
        {
            ++reads;
            completion(QByteArray(100 * 188 * 5, 'G'), false);
            return true;
        }
    };
    const auto flood = std::make_shared<Flood>();
    orv::SerialQueue drain(QStringLiteral("relay pushers test"));
    orv::SerialQueue reads(QStringLiteral("relay reads test"));
    OONStreamerEnvironment e;
    e.drain = &drain;
    e.startRead = [&reads](std::function<void()> step) {
        // One read every 10 ms: 9 MB a second offered.
        reads.after(10'000'000, std::move(step));
    };
    e.host = [flood] { return flood; };
    ASSERT_TRUE(relay.command({{"cmd", "read"}, {"bytesPerSecond", 100'000}}));
    const auto pusher = OONTSStreamer::initWithDelegate(finder, QStringLiteral("p"), e);
    pusher->readDataFromMirrorEngine();
    int64_t largest = 0;
    testing_support::runUntil(
        [&] {
            largest = std::max(largest, pusher->queuedBytes());
            return flood->reads.load() >= 150;
        },
        20000);
    EXPECT_GE(flood->reads.load(), 150);
    EXPECT_LE(largest, OONCMAFStreamer::kMaxQueuedBytes);
    EXPECT_GT(pusher->droppedPieces(), 0u);
    pusher->setIsStopped(true);
    ASSERT_TRUE(relay.command({{"cmd", "read"}, {"bytesPerSecond", 0}}));
    // What the relay got is in order, gaps and all.
    int last = 0, seen = 0;
    while (const auto m = received(ofType("videofragment", "p"))) {
        const int n = m->value("sequencenumber").toInt();
        EXPECT_GT(n, last);
        last = n;
        if (++seen == 10) break;
    }
    EXPECT_EQ(seen, 10);
    // The drain ends once the stopped pusher's queue is empty.
    ASSERT_TRUE(testing_support::runUntil([&] { return !pusher->isDraining(); }, 60000));
}

}  // namespace

// The Fire TV client against a fake DIAL server (tests/peers/dial-fake.js) and a websockets
// client acting as the receiver app: launch, the readiness poll, the installed check, PLAY and
// the relay's connect request.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "ORNXCommon/ORNXFetchTarget.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "dlna/ORNXMediaControllerWrapper.h"
#include "fakes/FakeFeatures.h"
#include "fakes/FakeSDKFacade.h"
#include "platform/Clock.h"
#include "platform/Settings.h"
#include "support/FakeTaskRunner.h"
#include "support/RunLoop.h"
#include "tvclients/PeerProcess.h"
#include "tvclients/TVClientTestPrinters.h"
#include "tvclients/firetv_dial/FireTVDevice.h"
#include "tvclients/firetv_dial/FireTVFinder.h"
#include "tvclients/receiverapp/WSServer.h"
#include "tvclients/relay/RUDDeviceDelegate.h"

namespace {

using tvclients_test::loopbackHost;
using tvclients_test::PeerProcess;

constexpr int kDialPort = 56789;
const QString kApp = QStringLiteral("net.orvant.mirror");

class FireTVDialTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::makeTempDir(true);
        features->fireTVDialApp = kApp;
        sdk->setFeatures(features);
        ORNXMediaControllerWrapper::setDefaultWrapper(wrapper);
        FireTVDevice::setRunnerForTesting(&runner);
        server.setFireTVFinder(finder);
        WSServer::useInstanceForTesting(&server);
        // The fake television listens on loopback, where DIAL requests never go otherwise.
        ORNXFetchTarget::allowEndpointForTesting(QHostAddress(tvHost), kDialPort);
    }
    void TearDown() override
    {
        // Hand-offs to the main thread that this test started end with it.
        testing_support::runMainThreadUntilIdle();
        ORNXFetchTarget::forgetEndpointForTesting(QHostAddress(tvHost), kDialPort);
        WSServer::useInstanceForTesting(nullptr);
        FireTVDevice::setRunnerForTesting(nullptr);
        ORNXMediaControllerWrapper::setDefaultWrapper(nullptr);
        ORNXSDKFacade::install(nullptr);
    }

    void startTelevision(const char* state)
    {
        ASSERT_TRUE(television.start(
            QStringLiteral("dial-fake.js"),
            {QStringLiteral("--host"), tvHost, QStringLiteral("--port"), QString::number(kDialPort),
             QStringLiteral("--app"), kApp + QLatin1Char('=') + QString::fromLatin1(state)}));
        ASSERT_TRUE(television.waitForEvent(QStringLiteral("ready")));
    }

    std::shared_ptr<ORNXRendererDevice> report(const QString& uuid, const QString& model)
    {
        auto device = std::make_shared<ORNXRendererDevice>();
        device->setUuid(uuid);
        device->setLocation(QStringLiteral("http://%1:%2/dd.xml").arg(tvHost).arg(kDialPort));
        device->setFriendlyName(QStringLiteral("Den"));
        device->setManufacturer(QStringLiteral("Amazon"));
        device->setModelName(model);
        device->setApplicationURL(QStringLiteral("http://%1:%2/apps/").arg(tvHost).arg(kDialPort));
        return device;
    }

    // A DIAL entry in the registry, merged with the receiver's renderer when `withReceiver`.
    std::shared_ptr<FireTVDevice> entry(bool withReceiver)
    {
        finder->addFireTVDialDevice(report(QStringLiteral("dial-uuid"), QStringLiteral("AFTMM")));
        if (withReceiver)
            finder->FindNativePlayerOnDevice(
                report(QStringLiteral("dmr-uuid"), QStringLiteral("Orvantide FireTV DLNA DMR")));
        return finder->deviceWithHost(tvHost);
    }

    int requests(const char* method)
    {
        return television.countEvents(QStringLiteral("http"), [&](const QJsonObject& e) {
            return e.value(QLatin1String("method")).toString() == QLatin1String(method);
        });
    }

    std::shared_ptr<FakeFeatures> features = std::make_shared<FakeFeatures>();
    std::shared_ptr<FakeSDKFacade> sdk = FakeSDKFacade::install();
    std::shared_ptr<ORNXMediaControllerWrapper> wrapper = std::make_shared<ORNXMediaControllerWrapper>();
    std::shared_ptr<FireTVFinder> finder = FireTVFinder::create();
    orv::FakeClock clock;
    orv::FakeTaskRunner runner{clock};
    WSServer server;
    const QString tvHost = loopbackHost(0);
    const QString serverHost = loopbackHost(1);
    PeerProcess television;
};

struct LaunchCase {
    const char* name;
    const char* state;
    bool withReceiver;
    int posts;
    bool ready;
};

class FireTVLaunch : public FireTVDialTest, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(FireTVLaunch, PostsOnlyWhenTheAppIsStopped)
{
    const auto& c = GetParam();
    startTelevision(c.state);
    ASSERT_TRUE(television.command({{"cmd", "set"}, {"runOnLaunch", true}}));
    const auto device = entry(c.withReceiver);
    std::optional<bool> ready;
    device->launchNativePlayerIfRequired([&](bool ok) { ready = ok; });
    ASSERT_TRUE(testing_support::runUntil([&] { return ready.has_value(); }));
    EXPECT_EQ(*ready, c.ready);
    EXPECT_EQ(requests("POST"), c.posts);
}

INSTANTIATE_TEST_SUITE_P(Table, FireTVLaunch,
                         ::testing::Values(LaunchCase{"RunningWithReceiver", "running", true, 0, true},
                                           LaunchCase{"RunningWithoutReceiver", "running", false, 0, false},
                                           LaunchCase{"StoppedComesUp", "stopped", true, 1, true},
                                           LaunchCase{"UnknownApp", "null", true, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The application URL comes from the device: one on this machine is never asked, even when
// a television listens there.
TEST_F(FireTVDialTest, AnApplicationUrlOnThisMachineIsNeverAsked)
{
    startTelevision("stopped");
    ORNXFetchTarget::forgetEndpointForTesting(QHostAddress(tvHost), kDialPort);
    const auto device = entry(false);
    std::optional<bool> launched;
    device->launchFireTVApp([&](bool ok, bool) { launched = ok; });
    ASSERT_TRUE(testing_support::runUntil([&] { return launched.has_value(); }));
    EXPECT_FALSE(*launched);
    EXPECT_EQ(requests("GET") + requests("POST"), 0);
}

TEST_F(FireTVDialTest, ReadinessIsAskedOnceAfterTheLaunchThen1200TimesThenNo)
{
    startTelevision("stopped");
    const auto device = entry(true);
    std::optional<bool> ready;
    device->launchNativePlayerIfRequired([&](bool ok) { ready = ok; });
    ASSERT_TRUE(testing_support::runUntil([&] {
        return requests("GET") == 2 && !device->runningCheckInFlight() && runner.pendingCount() == 1;
    })) << "the launch's GET and the check right after the POST";
    ASSERT_EQ(requests("POST"), 1);
    for (int tick = 1; tick <= FireTVDevice::kReadinessTicks; ++tick) {
        ASSERT_FALSE(ready) << "answered early, at tick " << tick;
        runner.advance(FireTVDevice::kReadinessTickNs);
        ASSERT_TRUE(testing_support::runUntil([&] {
            return requests("GET") == 2 + tick && !device->runningCheckInFlight();
        })) << tick;
    }
    ASSERT_TRUE(testing_support::runUntil([&] { return ready.has_value(); }));
    EXPECT_FALSE(*ready);
    EXPECT_EQ(runner.pendingCount(), 0u);
    EXPECT_NEAR(device->progress(), 1.0, 1e-9);
    EXPECT_TRUE(orv::Settings::standard().boolValue(FireTVDevice::kAliasFireTVKey));
}

struct InstalledCase {
    const char* name;
    const char* state;
    bool down;
    bool installed;
    bool keepsReceiver;
    bool listed;
};

class FireTVInstalled : public FireTVDialTest, public ::testing::WithParamInterface<InstalledCase> {};

TEST_P(FireTVInstalled, AsksTheTelevisionOverDial)
{
    const auto& c = GetParam();
    startTelevision(c.state);
    if (c.down) {
        ASSERT_TRUE(television.command({{"cmd", "set"}, {"down", true}}));
    }
    const auto device = entry(true);
    std::optional<bool> installed;
    device->isNativePlayerInstalled([&](bool ok) { installed = ok; });
    ASSERT_TRUE(testing_support::runUntil([&] { return installed.has_value(); }));
    EXPECT_EQ(*installed, c.installed);
    EXPECT_EQ(device->dlnaUuid().has_value(), c.keepsReceiver);
    EXPECT_EQ(finder->deviceWithHost(c.keepsReceiver ? tvHost : FireTVDevice::kNoIPHost) != nullptr,
              c.listed);
}

INSTANTIATE_TEST_SUITE_P(Table, FireTVInstalled,
                         ::testing::Values(InstalledCase{"Installed", "stopped", false, true, true, true},
                                           InstalledCase{"UnknownAppDropsTheReceiver", "null", false, false,
                                                         false, true},
                                           InstalledCase{"SilentTelevisionLeavesTheRegistry", "stopped", true,
                                                         false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FireTVDialTest, PlayWaitsForTheServerThenGoesToTheReceiverApp)
{
    const auto device = entry(true);
    device->playMedia(QStringLiteral("http://10.0.0.2:8080/mirror/ab"), std::nullopt);
    EXPECT_EQ(runner.pendingCount(), 1u) << "retried while the server has not started";
    server.updateServerURLWithIPAddress(serverHost);
    ASSERT_TRUE(server.started());
    PeerProcess app;
    ASSERT_TRUE(app.start(
        QStringLiteral("ws-client.py"),
        {server.serverURL().toString(), QStringLiteral("--local-addr"), tvHost, QStringLiteral("recv")}));
    ASSERT_TRUE(app.waitForLine([](const QByteArray& line) { return line == "open"; }));
    ASSERT_TRUE(testing_support::runUntil([&] { return server.hasOpenSocket(); }));
    runner.advance(FireTVDevice::kServerRetryNs);
    const auto line = app.waitForLine([](const QByteArray& line) { return line.startsWith("recv:"); });
    ASSERT_TRUE(line);
    EXPECT_EQ(QJsonDocument::fromJson(line->mid(5)).object(),
              (QJsonObject{{"command", "PLAY"}, {"uri", "http://10.0.0.2:8080/mirror/ab"}}));
}

struct RecordingRelay : RUDDeviceDelegate {
    void sendMesageDict(const QVariantMap& message) override { messages.push_back(message); }
    std::vector<QVariantMap> messages;
};

TEST_F(FireTVDialTest, RelayPlayerIsAskedToConnectToTheServer)
{
    server.updateServerURLWithIPAddress(serverHost);
    const auto relay = std::make_shared<RecordingRelay>();
    auto player = std::make_shared<ORNXRendererDevice>();
    player->setUuid(QStringLiteral("relay-uuid"));
    player->setHost(tvHost);
    player->setFriendlyName(QStringLiteral("Den"));
    finder->addDeviceFromRUD(player, QStringLiteral("remote-7"), relay);
    ASSERT_EQ(relay->messages.size(), 1u);
    const auto message = relay->messages[0];
    EXPECT_EQ(message.value("action"), QStringLiteral("send"));
    EXPECT_EQ(message.value("peer"), QStringLiteral("remote-7"));
    EXPECT_EQ(message.value("contenttype"), QStringLiteral("CONNECTSOCKET"));
    EXPECT_EQ(message.value("sequencenumber"), 0);
    EXPECT_EQ(QJsonDocument::fromJson(message.value("content").toString().toUtf8()).object(),
              (QJsonObject{{"ip", serverHost}, {"port", "9001"}}));
    const auto entry = finder->deviceWithUUID(QStringLiteral("relay-uuid"));
    EXPECT_EQ(entry->friendlyName(), QStringLiteral("Denlocal"));
    EXPECT_TRUE(entry->acceptsPeerAddress(tvHost)) << "its app connects from the player's address";
}

}  // namespace

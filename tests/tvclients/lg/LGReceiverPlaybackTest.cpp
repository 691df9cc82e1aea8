// Playing through the LG receiver app behind the relay, with a scripted receiver app
// (python3-websockets) on WSServer: the connect request, UPDATE and LOAD, LOAD resent every
// 4 s and given up after a bound, PLAY on "ready", the heartbeat's end when the app goes quiet.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "fakes/FakeFeatures.h"
#include "fakes/FakeRendererRegistry.h"
#include "fakes/FakeSDKFacade.h"
#include "platform/Clock.h"
#include "support/FakeTaskRunner.h"
#include "support/RunLoop.h"
#include "tvclients/PeerProcess.h"
#include "tvclients/lg/LGPairingStore.h"
#include "tvclients/lg/LGTVWSDevice.h"
#include "tvclients/receiverapp/WSLGClient.h"
#include "tvclients/receiverapp/WSServer.h"
#include "tvclients/relay/RUDDeviceDelegate.h"

namespace {

using tvclients_test::loopbackHost;
using tvclients_test::PeerProcess;

class Relay : public RUDDeviceDelegate {
public:
    void sendMesageDict(const QVariantMap& message) override { sent.push_back(message); }
    std::vector<QVariantMap> sent;
};

class Finder : public WSLGClient {
public:
    std::shared_ptr<ORNXRendererDevice> deviceWithHost(const QString& host) override
    {
        return device && device->host() == host ? device : nullptr;
    }
    void LGTVWSDeviceDidBecomeActive(const std::shared_ptr<ORNXRendererDevice>&) override { ++activations; }
    std::shared_ptr<ORNXRendererDevice> device;
    int activations = 0;
};

class LGReceiverPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::makeTempDir(true);
        sdk = FakeSDKFacade::install();
        features->lgNative = true;
        sdk->setFeatures(features);
        registry = FakeRendererRegistry::install();
        server = std::make_unique<WSServer>();
        WSServer::useInstanceForTesting(server.get());
        server->setLGClient(finder);
        server->updateServerURLWithIPAddress(serverHost);
        ASSERT_TRUE(server->started());
        LGTVWSDevice::setRunnerForTesting(&runner);

        auto player = std::make_shared<ORNXRendererDevice>();
        player->setLocation(QStringLiteral("http://%1:1234/").arg(tvHost));
        player->setUuid(QStringLiteral("relay-tv"));
        player->setFriendlyName(QStringLiteral("Bedroom"));
        device = LGTVWSDevice::initWithRUDDevice(player, QStringLiteral("remote-7"), relay, finder);
        ASSERT_TRUE(device);
        finder->device = device;
        registry->setDevices({device});
    }
    void TearDown() override
    {
        testing_support::runMainThreadUntilIdle();
        finder->device.reset();
        registry->setDevices({});
        device.reset();
        LGTVWSDevice::setRunnerForTesting(nullptr);
        WSServer::useInstanceForTesting(nullptr);
        server.reset();
        ORNXRendererRegistry::setDefaultRegistry(nullptr);
        ORNXSDKFacade::install(nullptr);
    }

    // The receiver app: says "init", then takes what comes until `quietMs` of silence, then
    // runs `then`.
    void startApp(int quietMs, const QStringList& then = {})
    {
        const QString init =
            QStringLiteral("send:{\"uuid\":\"%1\",\"message\":{\"status\":\"none\",\"msg\":\"init\"}}")
                .arg(tvHost);
        ASSERT_TRUE(app.start(QStringLiteral("ws-client.py"),
                              QStringList{server->serverURL().toString(), QStringLiteral("--local-addr"),
                                          tvHost, init, QStringLiteral("recvall:%1").arg(quietMs)} +
                                  then));
        ASSERT_TRUE(app.waitForLine([](const QByteArray& line) { return line == "open"; }));
        ASSERT_TRUE(testing_support::runUntil([&] { return finder->activations > 0; }));
    }
    // Instructions the app received so far ("heartbeat" for the plain word).
    QStringList received()
    {
        QStringList names;
        app.count([&](const QByteArray& line) {
            if (!line.startsWith("recv:")) return false;
            const QByteArray text = line.mid(5);
            const auto object = QJsonDocument::fromJson(text).object();
            names.append(object.isEmpty() ? QString::fromUtf8(text)
                                          : object.value(QLatin1String("instruction")).toString());
            return true;
        });
        return names;
    }

    orv::FakeClock clock;
    orv::ScopedClock installed{clock};
    orv::FakeTaskRunner runner{clock};
    std::shared_ptr<FakeFeatures> features = std::make_shared<FakeFeatures>();
    std::shared_ptr<FakeSDKFacade> sdk;
    std::shared_ptr<FakeRendererRegistry> registry;
    std::unique_ptr<WSServer> server;
    std::shared_ptr<Relay> relay = std::make_shared<Relay>();
    std::shared_ptr<Finder> finder = std::make_shared<Finder>();
    std::shared_ptr<LGTVWSDevice> device;
    PeerProcess app;
    const QString serverHost = loopbackHost(0);
    const QString tvHost = loopbackHost(1);
};

TEST_F(LGReceiverPlaybackTest, TellsTheRelayWhereTheServerIs)
{
    ASSERT_EQ(relay->sent.size(), 1u);
    const QVariantMap& message = relay->sent.front();
    EXPECT_EQ(message.value(QStringLiteral("contenttype")).toString(), QStringLiteral("CONNECTSOCKET"));
    EXPECT_EQ(message.value(QStringLiteral("peer")).toString(), QStringLiteral("remote-7"));
    EXPECT_EQ(message.value(QStringLiteral("content")).toString(),
              QStringLiteral("{\"extension\":false,\"ip\":\"%1\",\"port\":\"9001\"}").arg(serverHost));
    EXPECT_EQ(device->alias(), LGTVWSDevice::kAliasNative);
    EXPECT_EQ(device->isConnected(), true);
}

TEST_F(LGReceiverPlaybackTest, ResendsLOADEveryFourSecondsAndGivesUpAfterItsBound)
{
    startApp(1500);
    device->playMedia(QStringLiteral("http://10.0.0.5:8080/movie.mp4"), QStringLiteral("video/mp4"));
    for (int second = 0; second < 60; ++second) {
        runner.advance(1'000'000'000);
        testing_support::runMainThreadUntilIdle();
    }
    ASSERT_TRUE(app.waitForLine([](const QByteArray& line) { return line == "end"; }, 15000));
    const QStringList names = received();
    EXPECT_EQ(names.count(QStringLiteral("LOAD")), LGTVWSDevice::kMaxLoadAttempts);
    EXPECT_EQ(names.count(QStringLiteral("UPDATE")), LGTVWSDevice::kMaxLoadAttempts);
    // Heartbeats only while the app was heard within eight periods.
    EXPECT_GE(names.count(QStringLiteral("heartbeat")), 7);
    EXPECT_LE(names.count(QStringLiteral("heartbeat")), 9);
    EXPECT_EQ(names.count(QStringLiteral("PLAY")), 0);
}

TEST_F(LGReceiverPlaybackTest, PlaysOnReadyOnceAndLoadsNoMore)
{
    const QString ready =
        QStringLiteral("send:{\"uuid\":\"%1\",\"message\":{\"status\":\"ready\"}}").arg(tvHost);
    startApp(800, {ready, QStringLiteral("recvall:800")});
    device->playMedia(QStringLiteral("http://10.0.0.5:8080/movie.mp4"), QStringLiteral("video/mp4"));
    ASSERT_TRUE(testing_support::runUntil([&] { return device->playbackState() == 1; }, 10000));
    for (int second = 0; second < 12; ++second) {
        runner.advance(1'000'000'000);
        testing_support::runMainThreadUntilIdle();
    }
    ASSERT_TRUE(app.waitForLine([](const QByteArray& line) { return line == "end"; }, 15000));
    QStringList instructions = received();
    instructions.removeAll(QStringLiteral("heartbeat"));
    EXPECT_EQ(instructions,
              (QStringList{QStringLiteral("UPDATE"), QStringLiteral("LOAD"), QStringLiteral("PLAY")}));
    const auto load = app.count([](const QByteArray& line) {
        return line.contains("\"LOAD\"") && line.contains("\"type\":\"file\"") && line.contains("movie.mp4");
    });
    EXPECT_EQ(load, 1);
}

}  // namespace

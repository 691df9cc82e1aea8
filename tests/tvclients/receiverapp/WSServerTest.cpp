// The receiver-app WebSocket server against a real WebSocket client (python3-websockets):
// keep-alive, port choice, which peers may talk to it, and where each message goes.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <memory>
#include <vector>

#include "ORNXCommon/ORNXSDKFacade.h"
#include "dlna/ORNXMediaControllerWrapper.h"
#include "fakes/FakeFeatures.h"
#include "fakes/FakeRendererRegistry.h"
#include "fakes/FakeSDKFacade.h"
#include "platform/Settings.h"
#include "support/RunLoop.h"
#include "tvclients/FakeReceiverDevice.h"
#include "tvclients/PeerProcess.h"
#include "tvclients/TVClientTestPrinters.h"
#include "tvclients/firetv_dial/FireTVDevice.h"
#include "tvclients/firetv_dial/FireTVFinder.h"
#include "tvclients/receiverapp/WSServer.h"

namespace {

using tvclients_test::loopbackHost;
using tvclients_test::PeerProcess;
using Kind = WSReceiverAppDevice::Kind;

std::shared_ptr<ORNXRendererDevice> plainDevice(const QString& location, const QString& uuid,
                                                const QString& name,
                                                const QString& model = QStringLiteral("AFTMM"))
{
    auto device = std::make_shared<ORNXRendererDevice>();
    device->setLocation(location);
    device->setUuid(uuid);
    device->setFriendlyName(name);
    device->setModelName(model);
    device->setManufacturer(QStringLiteral("Amazon"));
    return device;
}

class WSServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::makeTempDir(true);
        sdk = FakeSDKFacade::install();
        sdk->setFeatures(features);
        wrapper = std::make_shared<ORNXMediaControllerWrapper>();
        ORNXMediaControllerWrapper::setDefaultWrapper(wrapper);
        registry = FakeRendererRegistry::install();  // what the server reads as the current device
        server = std::make_unique<WSServer>();
        server->setFireTVFinder(finder);
        WSServer::useInstanceForTesting(server.get());
    }
    void TearDown() override
    {
        // Hand-offs to the main thread that this test started end with it.
        testing_support::runMainThreadUntilIdle();
        WSServer::useInstanceForTesting(nullptr);
        server.reset();
        ORNXRendererRegistry::setDefaultRegistry(nullptr);
        ORNXMediaControllerWrapper::setDefaultWrapper(nullptr);
        ORNXSDKFacade::install(nullptr);
    }

    void startServer()
    {
        server->updateServerURLWithIPAddress(serverHost);
        ASSERT_TRUE(server->started());
    }

    // Runs the client from `from` with `steps`; returns its output lines up to "end".
    std::vector<QString> client(const QString& from, const QStringList& steps,
                                const QStringList& options = {})
    {
        PeerProcess peer;
        EXPECT_TRUE(
            peer.start(QStringLiteral("ws-client.py"),
                       QStringList{server->serverURL().toString(), QStringLiteral("--local-addr"), from} +
                           options + steps));
        std::vector<QString> lines;
        while (auto line = peer.waitForLine([](const QByteArray&) { return true; })) {
            if (*line == "end") break;
            lines.push_back(QString::fromUtf8(*line));
        }
        return lines;
    }

    std::shared_ptr<FakeFeatures> features = std::make_shared<FakeFeatures>();
    std::shared_ptr<FakeSDKFacade> sdk;
    std::shared_ptr<ORNXMediaControllerWrapper> wrapper;
    std::shared_ptr<FakeRendererRegistry> registry;
    std::shared_ptr<FireTVFinder> finder = FireTVFinder::create();
    std::unique_ptr<WSServer> server;
    const QString serverHost = loopbackHost(0);
    const QString tvHost = loopbackHost(1);
    const QString strangerHost = loopbackHost(2);
};

TEST_F(WSServerTest, AnswersPingOnTheConnectionItCameFrom)
{
    registry->setDevices({std::make_shared<FakeReceiverDevice>(Kind::Samsung, QStringLiteral("s1"), tvHost)});
    startServer();
    EXPECT_EQ(server->port(), WSServer::kMinPort);
    EXPECT_EQ(server->serverURL().toString(), QStringLiteral("ws://%1:9001").arg(serverHost));
    const auto lines = client(tvHost, {QStringLiteral("send:__ping__"), QStringLiteral("recv")});
    EXPECT_EQ(lines, (std::vector<QString>{QStringLiteral("open"), QStringLiteral("recv:__pong__")}));
    EXPECT_TRUE(server->connectionEstablished());
}

TEST_F(WSServerTest, TakesTheFirstFreePortAndGivesUpAfter9010)
{
    std::vector<std::unique_ptr<QTcpServer>> taken;
    const auto take = [&](int port) {
        taken.push_back(std::make_unique<QTcpServer>());
        ASSERT_TRUE(taken.back()->listen(QHostAddress(serverHost), quint16(port)));
    };
    take(9001);
    startServer();
    EXPECT_EQ(server->port(), 9002);

    WSServer other;
    for (int port = 9002; port <= WSServer::kMaxPort; ++port)
        if (port != server->port()) take(port);
    server.reset();  // frees 9002 ...
    take(9002);      // ... and takes it: every port is busy now
    WSServer::useInstanceForTesting(&other);
    other.updateServerURLWithIPAddress(serverHost);
    EXPECT_FALSE(other.started());
    EXPECT_EQ(other.port(), WSServer::kMaxPort);
    WSServer::useInstanceForTesting(nullptr);
}

TEST_F(WSServerTest, RestartsOnANewAddressFromTheFirstPort)
{
    startServer();
    int starts = 0;
    QObject::connect(server.get(), &WSServer::serverStarted, [&] { ++starts; });
    server->updateServerURLWithIPAddress(serverHost);  // the same address: nothing happens
    EXPECT_EQ(starts, 0);
    server->updateServerURLWithIPAddress(QString());  // no address: the server stays
    EXPECT_TRUE(server->started());
    const QString moved = loopbackHost(3);
    server->updateServerURLWithIPAddress(moved);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(server->ipadress(), moved);
    EXPECT_EQ(server->port(), WSServer::kMinPort);
    EXPECT_FALSE(server->connectionEstablished());
}

struct PeerCase {
    const char* name;
    int from;            // 1: the television's address, 2: an address no device has
    const char* origin;  // nullptr: none sent
    bool answered;
};

class WSServerPeers : public WSServerTest, public ::testing::WithParamInterface<PeerCase> {};

TEST_P(WSServerPeers, TalksOnlyToDevicesAndNotToWebPages)
{
    const auto& c = GetParam();
    registry->setDevices({std::make_shared<FakeReceiverDevice>(Kind::Samsung, QStringLiteral("s1"), tvHost)});
    startServer();
    QStringList options;
    if (c.origin) options << QStringLiteral("--origin") << QString::fromLatin1(c.origin).arg(tvHost);
    const auto lines = client(c.from == 1 ? tvHost : strangerHost,
                              {QStringLiteral("send:__ping__"), QStringLiteral("recv")}, options);
    ASSERT_FALSE(lines.empty());
    if (c.answered)
        EXPECT_EQ(lines.back(), QStringLiteral("recv:__pong__"));
    else
        EXPECT_NE(lines.back(), QStringLiteral("recv:__pong__"));
    EXPECT_EQ(server->connectionEstablished(), c.answered);
}

INSTANTIATE_TEST_SUITE_P(Table, WSServerPeers,
                         ::testing::Values(PeerCase{"Television", 1, nullptr, true},
                                           PeerCase{"UnknownAddress", 2, nullptr, false},
                                           PeerCase{"PageOfAnotherSite", 1, "http://attacker.example", false},
                                           PeerCase{"PageServedByTheTelevision", 1, "http://%1:8080", true},
                                           PeerCase{"PackagedAppOrigin", 1, "file://", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where a message goes, by the current device and the envelope. Each message is followed by
// a ping: once the pong is back, the message has been routed.
struct RouteCase {
    const char* name;
    int current;          // 0 none, 1 the Samsung device, 2 the LG device, 3 the Fire TV entry
    const char* message;  // %1: the television's address, %2: the Fire TV entry's uuid
    int samsung, lg, fireTVActive;
};

class WSServerRouting : public WSServerTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(WSServerRouting, HandsEachMessageToItsDevice)
{
    const auto& c = GetParam();
    const QString otherHost = loopbackHost(3);
    auto samsung =
        std::make_shared<FakeReceiverDevice>(Kind::Samsung, QStringLiteral("samsung-uuid"), tvHost);
    auto lg = std::make_shared<FakeReceiverDevice>(Kind::LG, QStringLiteral("lg-uuid"), otherHost);
    finder->addFireTVDialDevice(plainDevice(QStringLiteral("http://%1:60000/dd.xml").arg(tvHost),
                                            QStringLiteral("dial-uuid"), QStringLiteral("Den")));
    const auto fireTV = finder->deviceWithUUID(QStringLiteral("dial-uuid"));
    ASSERT_TRUE(fireTV);
    registry->setDevices({samsung, lg, fireTV});
    registry->setCurrentIndex(c.current - 1);
    startServer();
    const QString message = QString::fromLatin1(c.message)
                                .replace(QLatin1String("%1"), tvHost)
                                .replace(QLatin1String("%2"), QLatin1String("dial-uuid"));
    const auto lines = client(
        tvHost, {QStringLiteral("send:") + message, QStringLiteral("send:__ping__"), QStringLiteral("recv")});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), QStringLiteral("recv:__pong__"));
    EXPECT_EQ(int(samsung->messages.size()), c.samsung);
    EXPECT_EQ(int(lg->messages.size()), c.lg);
    EXPECT_EQ(int(fireTV->isActive()), c.fireTVActive);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WSServerRouting,
    ::testing::Values(
        RouteCase{"CurrentSamsungByItsAddress", 1, R"({"uuid":"%1","message":{"status":"ready"}})", 1, 0, 0},
        RouteCase{"CurrentSamsungByItsUuid", 1, R"({"uuid":"samsung-uuid","message":{"status":"ready"}})", 1,
                  0, 0},
        RouteCase{"CurrentSamsungNotItsSender", 1, R"({"uuid":"10.9.9.9","message":{"status":"ready"}})", 0,
                  0, 0},
        RouteCase{"CurrentSamsungWithoutInnerMessage", 1, R"({"uuid":"%1"})", 0, 0, 0},
        RouteCase{"NotJsonIsDropped", 1, "status=ready", 0, 0, 0},
        RouteCase{"LGAcceptsItsAppsAddressAfterInit", 2,
                  R"({"uuid":"%1","message":{"status":"none","msg":"init"}})", 0, 1, 0},
        RouteCase{"LGIgnoresOtherAddressesBeforeInit", 2, R"({"uuid":"%1","message":{"status":"playing"}})",
                  0, 0, 0},
        RouteCase{"FireTVByUuidConnects", 0, R"({"uuid":"%2","message":{"msg":"connected"}})", 0, 0, 1},
        RouteCase{"FireTVByHostConnects", 0, R"({"host":"%1","message":{"msg":"connected"}})", 0, 0, 1},
        RouteCase{"FireTVOtherMessageChangesNothing", 0, R"({"uuid":"%2","message":{"msg":"hello"}})", 0, 0,
                  0},
        RouteCase{"FireTVUnknownUuid", 0, R"({"uuid":"nobody","message":{"msg":"connected"}})", 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WSServerTest, AMessageReachesOnlyTheDeviceOfItsPeer)
{
    // The Fire TV entry is at another address than the connection's: a message naming it is
    // not handed to it, whoever sends it.
    const QString fireTVHost = loopbackHost(3);
    finder->addFireTVDialDevice(plainDevice(QStringLiteral("http://%1:60000/dd.xml").arg(fireTVHost),
                                            QStringLiteral("dial-uuid"), QStringLiteral("Den")));
    const auto fireTV = finder->deviceWithUUID(QStringLiteral("dial-uuid"));
    registry->setDevices({std::make_shared<FakeReceiverDevice>(Kind::Samsung, QStringLiteral("s1"), tvHost)});
    startServer();
    const auto lines =
        client(tvHost, {QStringLiteral(R"(send:{"uuid":"dial-uuid","message":{"msg":"connected"}})"),
                        QStringLiteral(R"(send:{"host":"%1","message":{"msg":"connected"}})").arg(fireTVHost),
                        QStringLiteral("send:__ping__"), QStringLiteral("recv")});
    EXPECT_EQ(lines.back(), QStringLiteral("recv:__pong__"));
    EXPECT_FALSE(fireTV->isActive());
}

TEST_F(WSServerTest, CurrentFireTVGetsTheAppInformationOnAMessageWithoutSender)
{
    auto renderer =
        plainDevice(QStringLiteral("http://%1:49152/dmr.xml").arg(tvHost), QStringLiteral("dmr-uuid"),
                    QStringLiteral("Den"), QStringLiteral("Orvantide FireTV DLNA DMR"));
    features->fireTVDialApp = QStringLiteral("net.orvant.mirror");
    const auto entry = finder->FindNativePlayerOnDevice(renderer);
    ASSERT_TRUE(std::dynamic_pointer_cast<FireTVDevice>(entry));
    registry->setDevices({entry});
    registry->setCurrentIndex(0);
    orv::Settings::standard().setValue(QStringLiteral("deviceType"), QStringLiteral("MacBookPro"));
    orv::Settings::standard().setValue(QStringLiteral("orientation"), QStringLiteral("landscape"));
    startServer();
    const auto lines =
        client(tvHost, {QStringLiteral(R"(send:{"message":{"status":"playing"}})"), QStringLiteral("recv")});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(
        lines[1],
        QStringLiteral(
            R"(recv:{"ABTestScenario":0,"deviceType":"MacBookPro","instruction":"UPDATE","orientation":"landscape"})"));
}

}  // namespace

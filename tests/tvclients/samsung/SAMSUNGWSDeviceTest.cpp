// The Samsung receiver-app device against a fake television (tests/peers/samsung-tv-fake.js:
// the REST interface on port 8001 and the receiver app on the npm ws client): the installed
// check, the install poll and its bound, and the play sequence over WSServer.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "fakes/FakeFeatures.h"
#include "fakes/FakeRendererRegistry.h"
#include "fakes/FakeSDKFacade.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "support/FakeTaskRunner.h"
#include "support/RunLoop.h"
#include "tvclients/PeerProcess.h"
#include "tvclients/TVClientTestPrinters.h"
#include "tvclients/receiverapp/WSServer.h"
#include "tvclients/samsung/SAMSUNGWSDevice.h"
#include "tvclients/samsung/SAMSUNGWSFinder.h"

namespace {

using tvclients_test::loopbackHost;
using tvclients_test::PeerProcess;

const QString kApp = QStringLiteral("Qh7WkP2xLd.Orvantide");
const QString kStore = QStringLiteral("3209404655129");

class SAMSUNGWSDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::makeTempDir(true);
        features->samsungNative = true;
        features->samsungNativeApp = kApp;
        features->samsungNativeAppWAS = kStore;
        sdk->setFeatures(features);
        sdk->setHttpServerURL(QStringLiteral("http://%1:8080").arg(serverHost));
        SAMSUNGWSDevice::setRunnerForTesting(&runner);
        WSServer::useInstanceForTesting(&server);
        orv::NotificationCenter::defaultCenter().addObserver(
            this, RendererUnauthorizedDeviceNotification, [this](const orv::Notification& n) {
                refusals.push_back(n.userInfo.value("ErrorCode").toInt());
            });
    }
    void TearDown() override
    {
        orv::NotificationCenter::defaultCenter().removeObserver(this);
        testing_support::runMainThreadUntilIdle();
        WSServer::useInstanceForTesting(nullptr);
        SAMSUNGWSDevice::setRunnerForTesting(nullptr);
        ORNXRendererRegistry::setDefaultRegistry(nullptr);
        ORNXSDKFacade::install(nullptr);
    }

    void startTelevision()
    {
        ASSERT_TRUE(television.start(QStringLiteral("samsung-tv-fake.js"),
                                     {QStringLiteral("--host"), tvHost, QStringLiteral("--app"), kApp,
                                      QStringLiteral("--store"), kStore}));
        ASSERT_TRUE(television.waitForEvent(QStringLiteral("ready")));
    }

    std::shared_ptr<SAMSUNGWSDevice> makeDevice()
    {
        auto renderer = std::make_shared<ORNXRendererDevice>();
        renderer->setUuid(QStringLiteral("dmr-uuid"));
        renderer->setHost(tvHost);
        renderer->setFriendlyName(QStringLiteral("Living room"));
        renderer->setManufacturer(QStringLiteral("Samsung Electronics"));
        renderer->setProductCap(QStringLiteral("TIZEN,Y2019"));
        finder->setSamsungNativeAppSupportList({"Y2019"});
        return std::dynamic_pointer_cast<SAMSUNGWSDevice>(finder->FindNativePlayerOnDevice(renderer));
    }

    int requests(const char* method)
    {
        return television.countEvents(QStringLiteral("http"), [&](const QJsonObject& e) {
            return e.value(QLatin1String("method")).toString() == QLatin1String(method);
        });
    }
    // The instructions the receiver app got, in order.
    QStringList instructions()
    {
        QStringList seen;
        television.count([&](const QByteArray& line) {
            const auto e = QJsonDocument::fromJson(line).object();
            if (e.value(QLatin1String("event")).toString() == QLatin1String("recv"))
                seen << e.value(QLatin1String("message"))
                            .toObject()
                            .value(QLatin1String("instruction"))
                            .toString();
            return false;
        });
        return seen;
    }
    // The television runs the app, the device plays on it as the current receiver-app device.
    std::shared_ptr<SAMSUNGWSDevice> currentNativeDevice(bool cmaf)
    {
        startTelevision();
        EXPECT_TRUE(television.command({{"cmd", "set"}, {"installed", true}, {"cmaf", cmaf}}));
        server.updateServerURLWithIPAddress(serverHost);
        EXPECT_TRUE(server.started());
        EXPECT_TRUE(television.command({{"cmd", "set"}, {"server", server.serverURL().toString()}}));
        const auto device = makeDevice();
        finder->WSDeviceDidBecomeActive(device);
        device->setPlaybackURL(QStringLiteral("mirror://OurScreen"));
        registry->setDevices({device});
        registry->setCurrentIndex(0);
        EXPECT_EQ(device->mrType(), ORNXRendererKindNativeApp);
        return device;
    }

    std::shared_ptr<FakeFeatures> features = std::make_shared<FakeFeatures>();
    std::shared_ptr<FakeSDKFacade> sdk = FakeSDKFacade::install();
    std::shared_ptr<FakeRendererRegistry> registry = FakeRendererRegistry::install();
    std::shared_ptr<SAMSUNGWSFinder> finder = SAMSUNGWSFinder::create();
    orv::FakeClock clock;
    orv::FakeTaskRunner runner{clock};
    WSServer server;
    const QString tvHost = loopbackHost(0);
    const QString serverHost = loopbackHost(1);
    PeerProcess television;
    std::vector<int> refusals;
    int nones = 0;  // "none" statuses the device reported
};

struct CheckCase {
    const char* name;
    QJsonObject television;  // the fake's settings
    bool found;
    bool active;
    int32_t appState;
    bool allowed;
    std::vector<int> refusals;
};

class SamsungInstalledCheck : public SAMSUNGWSDeviceTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(SamsungInstalledCheck, AsksTheTelevisionsRESTInterface)
{
    const auto& c = GetParam();
    startTelevision();
    QJsonObject set = c.television;
    set.insert("cmd", "set");
    ASSERT_TRUE(television.command(set));
    const auto device = makeDevice();
    std::optional<bool> found;
    device->isNativePlayerInstalled([&](bool ok) { found = ok; });
    ASSERT_TRUE(testing_support::runUntil([&] { return found.has_value(); }));
    EXPECT_EQ(*found, c.found);
    EXPECT_EQ(device->isActiveWSDevice(), c.active);
    EXPECT_EQ(device->nativeAppState(), c.appState);
    EXPECT_EQ(device->isConnected(), c.allowed);
    EXPECT_TRUE(device->getIsNativeAppInstallOnDeviceCheckedFlag().value_or(false));
    EXPECT_EQ(refusals, c.refusals);
    const auto request = television.waitForEvent(QStringLiteral("http"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->value("url").toString(), "/api/v2/applications/" + kApp);
    EXPECT_EQ(request->value("contentType").toString(), QStringLiteral("application/json"));
    EXPECT_EQ(request->value("charset").toString(), QStringLiteral("UTF-8"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SamsungInstalledCheck,
    ::testing::Values(CheckCase{"Installed", {{"installed", true}}, true, true, 1, true, {}},
                      CheckCase{"NotInstalled", {{"installed", false}}, false, false, 0, true, {}},
                      CheckCase{"UserRefused", {{"status", 401}}, false, false, 0, false, {401}},
                      CheckCase{"Silent", {{"down", true}}, false, false, 0, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SAMSUNGWSDeviceTest, InstallPollOpensTheStoreOnceAndGivesUpAfterTwelveChecks)
{
    startTelevision();
    const auto device = makeDevice();
    finder->installSamsungAppOnDevice(tvHost);
    for (int check = 1; check <= 12; ++check) {
        ASSERT_TRUE(testing_support::runUntil(
            [&] { return requests("GET") == check && runner.pendingCount() <= 1; }));
        if (check < 12) {
            ASSERT_TRUE(testing_support::runUntil([&] { return runner.pendingCount() == 1; })) << check;
            runner.advance(SAMSUNGWSDevice::kInstallPollIntervalNs);
        }
    }
    ASSERT_TRUE(testing_support::runUntil([&] { return !device->installPollRunning(); }));
    EXPECT_EQ(runner.pendingCount(), 0u) << "no round left behind";
    EXPECT_EQ(requests("GET"), 12);
    EXPECT_EQ(requests("PUT"), 1) << "the store page opens once";
    EXPECT_EQ(device->installationPollingFlag(), 0u);
    EXPECT_FALSE(device->isInstallPageLaunched());
    EXPECT_FALSE(device->isActiveWSDevice());
}

TEST_F(SAMSUNGWSDeviceTest, InstallPollEndsWhenTheAppArrives)
{
    startTelevision();
    ASSERT_TRUE(television.command({{"cmd", "set"}, {"installAfter", 3}}));
    const auto device = makeDevice();
    device->requestNativePlayerInstallation();
    for (int check = 1; check < 3; ++check) {
        ASSERT_TRUE(testing_support::runUntil([&] { return runner.pendingCount() == 1; })) << check;
        runner.advance(SAMSUNGWSDevice::kInstallPollIntervalNs);
    }
    ASSERT_TRUE(testing_support::runUntil([&] { return device->isActiveWSDevice(); }));
    EXPECT_FALSE(device->installPollRunning());
    EXPECT_EQ(runner.pendingCount(), 0u);
    EXPECT_EQ(requests("GET"), 3);
    EXPECT_EQ(requests("PUT"), 1);
    EXPECT_EQ(device->alias(), QStringLiteral("SamsungTVNative"));
}

TEST_F(SAMSUNGWSDeviceTest, ANewInstallPollReplacesTheRunningOne)
{
    startTelevision();
    const auto device = makeDevice();
    device->requestNativePlayerInstallation();
    ASSERT_TRUE(testing_support::runUntil([&] { return runner.pendingCount() == 1; }));
    device->requestNativePlayerInstallation();
    ASSERT_TRUE(
        testing_support::runUntil([&] { return requests("GET") == 2 && runner.pendingCount() == 2; }));
    runner.advance(SAMSUNGWSDevice::kInstallPollIntervalNs);
    ASSERT_TRUE(
        testing_support::runUntil([&] { return requests("GET") == 3 && runner.pendingCount() == 1; }));
    EXPECT_EQ(requests("GET"), 3) << "the replaced poll's round asked nothing";
}

struct PlayCase {
    const char* name;
    bool cmaf;
    const char* url;
    const char* loadedURL;  // empty: the URL played
    const char* type;
};

class SamsungPlay : public SAMSUNGWSDeviceTest, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(SamsungPlay, LaunchesTheAppLoadsOnNoneAndPlaysOnReady)
{
    const auto& c = GetParam();
    const auto device = currentNativeDevice(c.cmaf);
    finder->playMedia(QUrl(QString::fromLatin1(c.url)), std::nullopt, device);
    ASSERT_TRUE(television.waitForEvent(QStringLiteral("open")));
    ASSERT_TRUE(testing_support::runUntil([&] { return device->playbackState() == 2; }, 10000));
    EXPECT_EQ(instructions(), (QStringList{"UPDATE", "LOAD", "PLAY"}));
    const auto load = television.waitForEvent(QStringLiteral("recv"), [](const QJsonObject& e) {
        return e.value("message").toObject().value("instruction") == QLatin1String("LOAD");
    });
    ASSERT_TRUE(load);
    const QString expected =
        *c.loadedURL ? QString::fromLatin1(c.loadedURL).arg(serverHost) : QString::fromLatin1(c.url);
    EXPECT_EQ(load->value("message").toObject().value("url").toString(), expected);
    EXPECT_EQ(load->value("message").toObject().value("type").toString(), QString::fromLatin1(c.type));
    EXPECT_EQ(device->nativeAppState(), SAMSUNGWSDevice::Connected);
    EXPECT_TRUE(device->isNativeAppConnected().value_or(false));
    EXPECT_EQ(requests("POST"), 1);

    // PAUSE toggles: once the app reports "paused", pausing again resumes.
    finder->pauseMediaOnDevice(device);
    ASSERT_TRUE(testing_support::runUntil([&] { return device->playbackState() == 4; }));
    finder->pauseMediaOnDevice(device);
    ASSERT_TRUE(testing_support::runUntil([&] { return device->playbackState() == 2; }));
    EXPECT_EQ(instructions(), (QStringList{"UPDATE", "LOAD", "PLAY", "PAUSE", "PLAY"}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SamsungPlay,
    ::testing::Values(PlayCase{"TransportStream", false, "http://10.0.0.2:8080/mirror/ws/abc", "",
                               "video/vnd.dlna.mpeg-tts"},
                      PlayCase{"CMAFAppGetsTheFramedStream", true, "http://10.0.0.2:8080/mirror/ws/abc?x=1",
                               "http://%1:8080/spiegel?chunked=true", "video/vnd.dlna.mpeg-tts"},
                      PlayCase{"HLS", false, "http://10.0.0.2:8081/hls/index.m3u8", "",
                               "application/vnd.apple.mpegurl"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SAMSUNGWSDeviceTest, AReconnectingAppIsLoadedABoundedNumberOfTimes)
{
    orv::NotificationCenter::defaultCenter().addObserver(
        this, ORNXWSMediaPlaybackProgressNotificationForDeviceAndMedia, [this](const orv::Notification& n) {
            if (n.userInfo.value("status").toString() == QLatin1String("none")) ++nones;
        });
    const auto device = currentNativeDevice(false);
    finder->playMedia(QUrl(QStringLiteral("http://10.0.0.2:8080/mirror/ws/abc")), std::nullopt, device);
    ASSERT_TRUE(testing_support::runUntil([&] { return device->playbackState() == 2; }, 10000));
    for (int reconnect = 1; reconnect <= SAMSUNGWSDevice::kMaxLoadsPerPlay + 2; ++reconnect) {
        ASSERT_TRUE(television.command({{"cmd", "reconnect"}}));
        ASSERT_TRUE(television.waitForEvent(QStringLiteral("open")));
        ASSERT_TRUE(testing_support::runUntil([&] { return nones == reconnect + 1; })) << reconnect;
        if (reconnect < SAMSUNGWSDevice::kMaxLoadsPerPlay) {
            ASSERT_TRUE(testing_support::runUntil([&] {
                return instructions().count("LOAD") == reconnect + 1 && device->playbackState() == 2;
            })) << "the app that came back is loaded again, "
                << reconnect;
        } else {
            testing_support::runUntil([] { return false; }, 300);  // time for a LOAD that must not come
            EXPECT_EQ(device->playbackState(), 0) << reconnect;
        }
    }
    EXPECT_EQ(instructions().count("LOAD"), SAMSUNGWSDevice::kMaxLoadsPerPlay);
}

TEST_F(SAMSUNGWSDeviceTest, StopGoesToTheDeviceHandedInEvenWhenUnlisted)
{
    const auto device = currentNativeDevice(false);
    finder->playMedia(QUrl(QStringLiteral("http://10.0.0.2:8080/mirror/ws/abc")), std::nullopt, device);
    ASSERT_TRUE(testing_support::runUntil([&] { return device->playbackState() == 2; }, 10000));
    finder->resetDeviceList();
    finder->stopMediaOnDevice(device);
    ASSERT_TRUE(testing_support::runUntil([&] { return device->playbackState() == 6; }));
    EXPECT_EQ(instructions().last(), QStringLiteral("STOP"));
}

TEST_F(SAMSUNGWSDeviceTest, LaunchOfAMissingAppOpensTheStorePage)
{
    startTelevision();
    const auto device = makeDevice();
    std::optional<bool> launched;
    device->launchNativePlayerIfRequired([&](bool ok) { launched = ok; });
    ASSERT_TRUE(testing_support::runUntil([&] { return launched.has_value(); }));
    EXPECT_TRUE(*launched) << "the television answered";
    ASSERT_TRUE(television.waitForEvent(QStringLiteral("http"), [](const QJsonObject& e) {
        return e.value("method") == QLatin1String("PUT") &&
               e.value("url") == "/api/v2/applications/" + kStore;
    }));
    ASSERT_TRUE(testing_support::runUntil([&] { return device->playbackState() == 6; }));
}

TEST_F(SAMSUNGWSDeviceTest, RefusedLaunchIsReported)
{
    startTelevision();
    ASSERT_TRUE(television.command({{"cmd", "set"}, {"status", 401}}));
    const auto device = makeDevice();
    std::optional<bool> launched;
    device->launchNativePlayerIfRequired([&](bool ok) { launched = ok; });
    ASSERT_TRUE(testing_support::runUntil([&] { return launched.has_value(); }));
    EXPECT_FALSE(*launched);
    EXPECT_FALSE(device->isNativeAppConnected().value_or(true));
    EXPECT_EQ(refusals, std::vector<int>{401});
}

}  // namespace

// The Roku client against a fake player (tests/peers/roku-fake.js: ECP on 8060, command link on
// 54321): channel check and registration, launch, commands, status lines, the heartbeat and
// the install re-checks.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QUrlQuery>
#include <atomic>
#include <memory>
#include <vector>

#include "ORNXCommon/ORNXFetchTarget.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "dlna/ORNXMediaController.h"
#include "dlna/ORNXMediaControllerWrapper.h"
#include "dlna/ORNXUPnPCtrlPoint.h"
#include "fakes/FakeFeatures.h"
#include "fakes/FakeOrvantideDelegate.h"
#include "fakes/FakeSDKFacade.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "server/hls/HLSm3u8Proxy.h"
#include "support/FakeTaskRunner.h"
#include "support/RunLoop.h"
#include "tvclients/HLSWrapperURLProvider.h"
#include "tvclients/PeerProcess.h"
#include "tvclients/TVClientTestPrinters.h"
#include "tvclients/roku/RokuDevice.h"
#include "tvclients/roku/RokuDeviceDelegate.h"
#include "tvclients/roku/RokuFinder.h"

namespace {

using tvclients_test::loopbackHost;
using tvclients_test::PeerProcess;

struct RecordingDelegate : RokuDeviceDelegate {
    void rokuDeviceDetected(const std::shared_ptr<RokuDevice>&, bool isActive) override
    {
        detected.push_back(isActive);
    }
    void rokuDeviceDidBecomeActive(const std::shared_ptr<RokuDevice>&) override { ++becameActive; }
    void rokuDeviceDidBecomeLost(const std::shared_ptr<RokuDevice>&) override { ++lost; }
    std::vector<bool> detected;
    int becameActive = 0;
    int lost = 0;
};

class RokuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::makeTempDir(true);
        features->rokuApp = QStringLiteral("4321");
        sdk = FakeSDKFacade::install();
        sdk->setFeatures(features);
        sdk->setDelegate(host);
        ORNXMediaControllerWrapper::setDefaultWrapper(wrapper);
        orv::NotificationCenter::defaultCenter().addObserver(
            this, RokuDevice::kProgressNotification,
            [this](const orv::Notification& n) { progress.push_back(n.userInfo); });
    }
    void TearDown() override
    {
        // Hand-offs to the main thread that this test started end with it.
        testing_support::runMainThreadUntilIdle();
        orv::NotificationCenter::defaultCenter().removeObserver(this);
        ORNXMediaControllerWrapper::setDefaultWrapper(nullptr);
        ORNXSDKFacade::install(nullptr);
    }

    void startPlayer(bool installed)
    {
        QStringList args{QStringLiteral("--host"), playerHost, QStringLiteral("--channel"),
                         QStringLiteral("4321")};
        if (installed) args << QStringLiteral("--installed");
        ASSERT_TRUE(player.start(QStringLiteral("roku-fake.js"), args));
        ASSERT_TRUE(player.waitForEvent(QStringLiteral("ready")));
    }

    std::shared_ptr<ORNXRendererDevice> source(const QString& uuid = QStringLiteral("roku-uuid"))
    {
        auto device = std::make_shared<ORNXRendererDevice>();
        device->setLocation(QStringLiteral("http://%1:8060/").arg(playerHost));
        device->setUuid(uuid);
        device->setFriendlyName(QStringLiteral("Living Room"));
        device->setManufacturer(QStringLiteral("Roku"));
        return device;
    }

    // A device whose channel check has found the receiver channel.
    std::shared_ptr<RokuDevice> checkedDevice(orv::TaskRunner& runner = orv::MainThread::runner())
    {
        auto device = RokuDevice::create(source(), delegate, false, runner);
        bool checked = false;
        device->checkWhetherDeviceIsActive([&](bool) { checked = true; });
        EXPECT_TRUE(testing_support::runUntil([&] { return checked; }));
        return device;
    }

    std::optional<QString> nextCommand()
    {
        const auto e = player.waitForEvent(QStringLiteral("command"));
        if (!e) return std::nullopt;
        return e->value(QLatin1String("text")).toString();
    }

    int channelListRequests()
    {
        return player.countEvents(QStringLiteral("http"), [](const QJsonObject& e) {
            return e.value(QLatin1String("url")).toString() == QLatin1String("/query/apps");
        });
    }

    std::shared_ptr<FakeFeatures> features = std::make_shared<FakeFeatures>();
    std::shared_ptr<FakeOrvantideDelegate> host = std::make_shared<FakeOrvantideDelegate>();
    std::shared_ptr<FakeSDKFacade> sdk;
    std::shared_ptr<ORNXMediaControllerWrapper> wrapper = std::make_shared<ORNXMediaControllerWrapper>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    const QString playerHost = loopbackHost(0);
    PeerProcess player;
    std::vector<QVariantMap> progress;
};

class RokuRegistration : public RokuTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RokuRegistration, ListsReachablePlayersAndOnlyActiveOnesLeaveOnReset)
{
    const bool installed = GetParam();
    startPlayer(installed);
    const auto finder = RokuFinder::create(orv::MainThread::runner());
    finder->addRokuDevice(source());
    ASSERT_TRUE(testing_support::runUntil([&] { return wrapper->deviceCount() == 1; }));
    const auto listed = std::dynamic_pointer_cast<RokuDevice>(wrapper->deviceAtIndex(0));
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->isActive(), installed);
    EXPECT_EQ(listed->mrType(), ORNXRendererKindRoku);
    EXPECT_EQ(listed->alias(), QStringLiteral("ROKU"));
    EXPECT_EQ(listed->appID(), installed ? std::optional<QString>(QStringLiteral("4321")) : std::nullopt);
    EXPECT_EQ(finder->activeDevices().size(), installed ? 1u : 0u);

    finder->addRokuDevice(listed);    // already wrapped: nothing happens
    finder->addRokuDevice(source());  // discovered again: the newer object replaces it
    ASSERT_TRUE(testing_support::runUntil([&] { return wrapper->deviceAtIndex(0) != listed; }));
    EXPECT_EQ(finder->rokuDevices().size(), 1u);
    EXPECT_EQ(wrapper->deviceCount(), 1);

    finder->resetDeviceList();
    EXPECT_TRUE(finder->rokuDevices().empty());
    EXPECT_EQ(wrapper->deviceCount(), installed ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Installed, RokuRegistration, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ChannelInstalled" : "ChannelMissing"; });

TEST_F(RokuTest, ALostPlayerIsForgottenByTheControlPointSoItsReturnIsSeen)
{
    startPlayer(true);
    const auto ctrlPoint = ORNXUPnPCtrlPoint::create();
    ORNXMediaController bridge(ctrlPoint, [](const ORNXUPnPActionCall&, auto) { return true; });
    const auto registry = std::make_shared<ORNXMediaControllerWrapper>(&bridge, nullptr);
    ORNXMediaControllerWrapper::setDefaultWrapper(registry);
    const auto known = [&] {
        for (const auto& root : ctrlPoint->rootDevices())
            if (root->uuid == QLatin1String("roku-uuid")) return true;
        return false;
    };
    // The fake player listens on loopback, where descriptions are never fetched otherwise.
    ORNXFetchTarget::allowEndpointForTesting(QHostAddress(playerHost), 8060);
    std::atomic<int> described{-1};
    ctrlPoint->InspectDevice(QUrl(QStringLiteral("http://%1:8060/").arg(playerHost)),
                             QStringLiteral("roku-uuid"), 3600, [&](bool ok) { described = ok ? 1 : 0; });
    ASSERT_TRUE(testing_support::runUntil([&] { return described.load() >= 0; }));
    ASSERT_EQ(described.load(), 1);
    ASSERT_TRUE(testing_support::runUntil(known)) << "its services are read after the description";

    const auto finder = RokuFinder::create(orv::MainThread::runner());
    finder->addRokuDevice(source());
    ASSERT_TRUE(testing_support::runUntil([&] { return finder->rokuDevices().size() == 1; }));
    // Five failed heartbeats end in this report.
    finder->rokuDeviceDidBecomeLost(finder->rokuDevices().front());
    EXPECT_TRUE(finder->rokuDevices().empty());
    EXPECT_FALSE(known()) << "the control point would ignore the player's next announcements";
    EXPECT_EQ(registry->indexOfDeviceWithUUID(QStringLiteral("roku-uuid")), -1);
    testing_support::runMainThreadUntilIdle();
    ORNXMediaControllerWrapper::setDefaultWrapper(wrapper);  // before the bridge goes
}

TEST_F(RokuTest, PlayerWithoutLocationOrUuidGetsDerivedIdentity)
{
    auto bare = std::make_shared<ORNXRendererDevice>();
    bare->setHost(QStringLiteral("10.1.2.3"));
    const auto device = RokuDevice::create(bare, delegate, true);
    EXPECT_EQ(device->url(), QStringLiteral("http://10.1.2.3:8060/"));
    EXPECT_EQ(device->uuid(), QStringLiteral("10.1.2.3:4321"));
    EXPECT_EQ(device->alias(), QStringLiteral("ROKU_Manual"));
    EXPECT_EQ(device->ipAddress(), QStringLiteral("10.1.2.3"));
}

struct LaunchCase {
    const char* name;
    const char* url;
    std::optional<QString> contentType;
    const char* query;
};

class RokuLaunch : public RokuTest, public ::testing::WithParamInterface<LaunchCase> {
protected:
    // The playlist's own URL stands in for the server's wrapper URL, so the row shows what
    // the player is handed.
    void SetUp() override
    {
        RokuTest::SetUp();
        HLSWrapperURLProvider::install([](const QString& url) { return url; });
    }
    void TearDown() override
    {
        HLSWrapperURLProvider::install(nullptr);
        RokuTest::TearDown();
    }
};

TEST_P(RokuLaunch, PostsTheFormatAndTheEscapedURL)
{
    startPlayer(true);
    const auto device = checkedDevice();
    device->playMedia(QString::fromLatin1(GetParam().url), GetParam().contentType);
    const auto launch = player.waitForEvent(QStringLiteral("http"), [](const QJsonObject& e) {
        return e.value(QLatin1String("method")).toString() == QLatin1String("POST");
    });
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->value(QLatin1String("url")).toString(),
              QStringLiteral("/launch/4321?") + QString::fromLatin1(GetParam().query));
    EXPECT_TRUE(player.waitForEvent(QStringLiteral("connected")))
        << "the command link opens after the launch";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RokuLaunch,
    ::testing::Values(LaunchCase{"Stream", "http://10.0.0.2:8080/mirror/ab", std::nullopt,
                                 "streamformat=ts&url=http%3A%2F%2F10.0.0.2%3A8080%2Fmirror%2Fab"},
                      LaunchCase{"File", "http://10.0.0.2:8080/a b.mp4", QStringLiteral("video/mp4"),
                                 "streamformat=mp4&url=http%3A%2F%2F10.0.0.2%3A8080%2Fa%20b.mp4"},
                      LaunchCase{"Hls", "http://cdn/live/x.M3U8", std::nullopt,
                                 "streamformat=hls&url=http%3A%2F%2Fcdn%2Flive%2Fx.M3U8"},
                      LaunchCase{"QueryAfterPlaylistIsNoHls", "http://cdn/x.m3u8?t=1", std::nullopt,
                                 "streamformat=ts&url=http%3A%2F%2Fcdn%2Fx.m3u8%3Ft%3D1"}),
    [](const auto& info) { return std::string(info.param.name); });

// The HLS wrapper URL the player is handed works while it plays, and not after a stop.
TEST_F(RokuTest, WrappedHLSURLLivesAsLongAsItsPlayback)
{
    startPlayer(true);
    const auto device = checkedDevice();
    const QString remote = QStringLiteral("http://cdn.invalid/live/x.m3u8");
    device->playMedia(remote, std::nullopt);
    const auto launch = player.waitForEvent(QStringLiteral("http"), [](const QJsonObject& e) {
        return e.value(QLatin1String("method")).toString() == QLatin1String("POST");
    });
    ASSERT_TRUE(launch);
    const QUrlQuery query(QUrl(launch->value(QLatin1String("url")).toString()));
    const QUrl wrapped(query.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded));
    ASSERT_TRUE(wrapped.path().contains(QLatin1String("/hlswrapper/"))) << wrapped.toString().toStdString();
    EXPECT_EQ(HLSm3u8Proxy::decodeTORemoteURL(wrapped).toString(), remote);
    device->stopMedia();
    EXPECT_TRUE(
        testing_support::runUntil([&] { return !HLSm3u8Proxy::decodeTORemoteURL(wrapped).isValid(); }));
}

TEST_F(RokuTest, FailedLaunchOpensNoCommandLink)
{
    startPlayer(true);
    ASSERT_TRUE(player.command({{"cmd", "set"}, {"launchStatus", 500}}));
    const auto device = checkedDevice();
    device->playMedia(QStringLiteral("http://10.0.0.2:8080/mirror/ab"), std::nullopt);
    ASSERT_TRUE(player.waitForEvent(QStringLiteral("http"), [](const QJsonObject& e) {
        return e.value(QLatin1String("method")).toString() == QLatin1String("POST");
    }));
    testing_support::runFor(500);
    EXPECT_EQ(player.countEvents(QStringLiteral("connected")), 0);
    EXPECT_FALSE(device->isCommunicationChannelActive());
}

struct FailedLaunchCase {
    const char* name;
    bool installed;
    int launchStatus;
    bool launchSent;
};

class RokuFailedLaunch : public RokuTest, public ::testing::WithParamInterface<FailedLaunchCase> {};

TEST_P(RokuFailedLaunch, EndsThePlaybackAsFailed)
{
    const auto& c = GetParam();
    startPlayer(c.installed);
    ASSERT_TRUE(player.command({{"cmd", "set"}, {"launchStatus", c.launchStatus}}));
    const auto device = checkedDevice();
    device->playMedia(QStringLiteral("http://10.0.0.2:8080/clip.mp4"), std::nullopt);
    ASSERT_TRUE(testing_support::runUntil([&] { return !host->playbackErrors().empty(); }))
        << "the host hears of the failed launch";
    EXPECT_EQ(host->playbackErrors(), std::vector<int32_t>{RokuDevice::kLaunchFailedError});
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().value(QStringLiteral("status")).toString(), QStringLiteral("error"));
    const int launches = player.countEvents(QStringLiteral("http"), [](const QJsonObject& e) {
        return e.value(QLatin1String("url")).toString().startsWith(QLatin1String("/launch/"));
    });
    EXPECT_EQ(launches, c.launchSent ? 1 : 0) << "no launch without the channel's app id";
    EXPECT_EQ(player.countEvents(QStringLiteral("connected")), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RokuFailedLaunch,
                         ::testing::Values(FailedLaunchCase{"ChannelGone", true, 404, true},
                                           FailedLaunchCase{"ChannelMissing", false, 200, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RokuTest, CommandsGoOverTheLinkByRendererUUID)
{
    startPlayer(true);
    const auto finder = RokuFinder::create(orv::MainThread::runner());
    finder->addRokuDevice(source());
    ASSERT_TRUE(testing_support::runUntil([&] { return finder->activeDevices().size() == 1; }));
    const auto renderer = source();  // only its UUID counts
    finder->pauseMediaOnDevice(renderer);
    EXPECT_EQ(nextCommand(), QStringLiteral("action/pause"));
    finder->resumeMediaOnDevice(renderer);
    EXPECT_EQ(nextCommand(), QStringLiteral("action/resume"));
    finder->seekMedia(125, renderer);
    EXPECT_EQ(nextCommand(), QStringLiteral("action/seek 125"));
    finder->stopMediaOnDevice(renderer);
    EXPECT_EQ(nextCommand(), QStringLiteral("action/stop"));
    finder->getPositionFromDevice(renderer);
    EXPECT_EQ(nextCommand(), QStringLiteral("GET position"));
    finder->pauseMediaOnDevice(source(QStringLiteral("someone-else")));  // logged, dropped
    testing_support::runFor(200);
    EXPECT_EQ(player.countEvents(QStringLiteral("command")), 5);
    EXPECT_EQ(player.countEvents(QStringLiteral("connected")), 1) << "one link for all commands";
}

TEST_F(RokuTest, OnlyTheLastCommandBeforeTheLinkConnectsIsSent)
{
    startPlayer(true);
    const auto device = checkedDevice();
    device->pauseMedia();
    device->stopMedia();  // the link is still connecting
    EXPECT_EQ(nextCommand(), QStringLiteral("action/stop"));
    testing_support::runFor(1500);  // past the position request that a link without a command makes
    EXPECT_EQ(player.countEvents(QStringLiteral("command")), 1);
}

TEST_F(RokuTest, StatusLinesBecomeProgressAndADropOneStopped)
{
    startPlayer(true);
    const auto device = checkedDevice();
    device->pauseMedia();
    ASSERT_EQ(nextCommand(), QStringLiteral("action/pause"));
    ASSERT_TRUE(player.command({{"cmd", "emit"}, {"text", R"({"status":"play)"}}));
    ASSERT_TRUE(player.command(
        {{"cmd", "emit"}, {"text", "ing\",\"session\":\"s1\",\"position\":3.5,\"duration\":10}\n[]\n"}}));
    ASSERT_TRUE(player.command({{"cmd", "emit"}, {"text", "[{\"status\":\"paused\"}]\n"}}));
    ASSERT_TRUE(testing_support::runUntil([&] { return progress.size() == 2; }));
    EXPECT_EQ(progress[0].value("status").toString(), QStringLiteral("playing"));
    EXPECT_EQ(progress[0].value("session").toString(), QStringLiteral("s1"));
    EXPECT_FLOAT_EQ(progress[0].value("position").toFloat(), 3.5f);
    EXPECT_FLOAT_EQ(progress[0].value("duration").toFloat(), 10.0f);
    EXPECT_EQ(progress[1], (QVariantMap{{"status", "paused"}, {"position", 0.0f}, {"duration", 0.0f}}));

    ASSERT_TRUE(player.command({{"cmd", "drop"}}));
    ASSERT_TRUE(testing_support::runUntil([&] { return progress.size() == 3; }));
    testing_support::runFor(300);
    ASSERT_EQ(progress.size(), 3u) << "one notification per drop";
    EXPECT_EQ(progress[2], (QVariantMap{{"status", "stopped"}}));
    EXPECT_FALSE(device->isCommunicationChannelActive());

    device->resumeMedia();  // the next command opens a new link
    EXPECT_EQ(nextCommand(), QStringLiteral("action/resume"));
    EXPECT_EQ(player.countEvents(QStringLiteral("connected")), 2);
}

// The heartbeat runs on a fake runner; its requests go to the player for real.
class RokuHeartbeat : public RokuTest, public ::testing::WithParamInterface<int> {};

TEST_P(RokuHeartbeat, FourFailedBeatsAreRetriedTheFifthLosesThePlayer)
{
    const int failures = GetParam();
    startPlayer(true);
    orv::FakeClock clock;
    orv::FakeTaskRunner runner(clock);
    const auto device = checkedDevice(runner);
    ASSERT_TRUE(device->isActive());
    ASSERT_TRUE(testing_support::runUntil([&] {
        return channelListRequests() == 2 && runner.pendingCount() == 1;
    })) << "the check starts the heartbeat; its first beat answered";
    ASSERT_TRUE(player.command({{"cmd", "set"}, {"down", true}}));
    int64_t wait = RokuDevice::kHeartbeatIntervalNs;
    for (int beat = 1; beat <= failures; ++beat) {
        runner.advance(wait);
        ASSERT_TRUE(testing_support::runUntil([&] {
            return device->flatlineCounter() == beat || delegate->lost > 0;
        })) << beat;
        wait = RokuDevice::kHeartbeatRetryNs;
    }
    if (failures <= RokuDevice::kMaxRetriedHeartbeats) {
        ASSERT_TRUE(player.command({{"cmd", "set"}, {"down", false}}));
        runner.advance(wait);
        ASSERT_TRUE(testing_support::runUntil([&] { return device->flatlineCounter() == 0; }));
        EXPECT_EQ(delegate->lost, 0);
        EXPECT_EQ(runner.pendingCount(), 1u) << "the heartbeat goes on";
    } else {
        EXPECT_EQ(delegate->lost, 1);
        const int requests = channelListRequests();
        runner.advance(10 * RokuDevice::kHeartbeatIntervalNs);
        testing_support::runFor(100);
        EXPECT_EQ(channelListRequests(), requests) << "the heartbeat stopped";
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, RokuHeartbeat, ::testing::Values(4, 5),
                         [](const auto& info) { return std::to_string(info.param) + "FailedBeats"; });

TEST_F(RokuTest, FurtherChannelChecksJoinTheRunningHeartbeat)
{
    startPlayer(true);
    orv::FakeClock clock;
    orv::FakeTaskRunner runner(clock);
    const auto device = checkedDevice(runner);
    ASSERT_TRUE(
        testing_support::runUntil([&] { return channelListRequests() == 2 && runner.pendingCount() == 1; }));
    for (int check = 1; check <= 2; ++check) {
        bool done = false;
        device->isNativePlayerInstalled([&](bool) { done = true; });
        runner.runUntilIdle();
        ASSERT_TRUE(testing_support::runUntil([&] { return done; }));
    }
    testing_support::runFor(100);
    EXPECT_EQ(channelListRequests(), 4) << "no second cycle started a beat of its own";
    EXPECT_EQ(runner.pendingCount(), 1u) << "one beat waits";
}

TEST_F(RokuTest, ChecksForTheInstalledChannelUntilItAppearsOrTheBoundRunsOut)
{
    startPlayer(false);
    orv::FakeClock clock;
    orv::FakeTaskRunner runner(clock);
    const auto device = RokuDevice::create(source(), delegate, false, runner);
    const auto finder = RokuFinder::create(runner);  // as the host sees it: the delegate's hook
    device->addChannel(QStringLiteral("4321"));
    ASSERT_TRUE(player.waitForEvent(QStringLiteral("http"), [](const QJsonObject& e) {
        return e.value(QLatin1String("url")).toString() == QLatin1String("/install/4321");
    }));
    ASSERT_TRUE(testing_support::runUntil([&] { return runner.pendingCount() == 1; }));
    runner.advance(RokuDevice::kFirstInstallCheckNs);
    for (int check = 1; check < RokuDevice::kMaxInstallChecks; ++check) {
        ASSERT_TRUE(testing_support::runUntil([&] {
            return channelListRequests() == check && runner.pendingCount() == 1;
        })) << check;
        runner.advance(RokuDevice::kInstallCheckIntervalNs);
    }
    ASSERT_TRUE(
        testing_support::runUntil([&] { return channelListRequests() == RokuDevice::kMaxInstallChecks; }));
    testing_support::runFor(100);
    EXPECT_EQ(runner.pendingCount(), 0u) << "no check after the bound";
    EXPECT_EQ(delegate->becameActive, 0);

    // Installed while checking: reported once, to the host through the registry.
    ASSERT_TRUE(player.command({{"cmd", "set"}, {"installed", true}}));
    const auto watched = RokuDevice::create(source(), finder, false, runner);
    watched->addChannel(QStringLiteral("4321"));
    ASSERT_TRUE(testing_support::runUntil([&] { return runner.pendingCount() == 1; }));
    runner.advance(RokuDevice::kFirstInstallCheckNs);
    ASSERT_TRUE(testing_support::runUntil([&] { return !host->activeRokuDevices().empty(); }));
    EXPECT_EQ(host->activeRokuDevices(), std::vector<QString>{QStringLiteral("roku-uuid")});
}

TEST_F(RokuTest, RefusedInstallIsNotWatched)
{
    startPlayer(false);
    ASSERT_TRUE(player.command({{"cmd", "set"}, {"installStatus", 403}}));
    orv::FakeClock clock;
    orv::FakeTaskRunner runner(clock);
    const auto device = RokuDevice::create(source(), delegate, false, runner);
    device->addChannel(QStringLiteral("4321"));
    ASSERT_TRUE(player.waitForEvent(QStringLiteral("http")));
    testing_support::runFor(200);
    EXPECT_EQ(runner.pendingCount(), 0u);
}

}  // namespace

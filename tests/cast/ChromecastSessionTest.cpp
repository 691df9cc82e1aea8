// The Chromecast controller against a real Cast V2 endpoint (the fake receiver on castv2):
// connection, launch, load of the screen stream from our HTTP server, control, the start
// watchdog, reconnection and the device heartbeat. Timers run on a fake clock; the network
// is real (loopback).
#include <gtest/gtest.h>

#include <QHostAddress>

#include "CastNotificationRecorder.h"
#include "FakeCastReceiver.h"
#include "FakeServiceBrowser.h"
#include "TestRegistry.h"
#include "cast/ChromecastController.h"
#include "cast/ChromecastDevice.h"
#include "cast/OCCastConstants.h"
#include "cast/OCDefaultMediaReceiverController.h"
#include "cast/OCDevice.h"
#include "cast/OCDeviceManager.h"
#include "cast/OCDeviceScanner.h"
#include "fakes/FakeFeatures.h"
#include "fakes/FakeOrvantideDelegate.h"
#include "fakes/FakeSDKFacade.h"
#include "platform/Clock.h"
#include "server/hls/HLSm3u8Proxy.h"
#include "server/http/ORNXCMAFRecord.h"
#include "server/http/ORNXHTTPServer.h"
#include "support/RunLoop.h"

namespace {

using namespace OCCastConstants;

constexpr int kWaitMs = 15000;  // generous: the machine may be busy

bool waitFor(const std::function<bool()>& condition)
{
    return testing_support::runUntil(condition, kWaitMs);
}

class CastSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(receiver_.start()) << receiver_.error().toStdString();
        sdk_ = FakeSDKFacade::install();
        sdk_->setDelegate(host_);
        sdk_->setFeatures(std::make_shared<FakeFeatures>());
        ORNXRendererRegistry::setDefaultRegistry(registry_);
        server_ = ORNXHTTPServer::create();
        server_->setListenAddress(QHostAddress::LocalHost);
        server_->setPortRange(0, 0);
        ASSERT_TRUE(server_->start());
        sdk_->setHttpServerURL(QStringLiteral("http://127.0.0.1:%1").arg(server_->port()));
        controller_ =
            ChromecastController::create(OCDeviceScanner::create(FakeServiceBrowser::factory(hub_)));
        auto record = std::make_shared<OCDevice>(receiver_.host(), receiver_.castPort());
        record->setFriendlyName(QStringLiteral("Living Room"));
        device_ = ChromecastDevice::create(record, controller_);
        // These sessions jump the clock by seconds while the heartbeat's description fetches
        // run in real time: a jump over a fetch in flight counts as a miss, and two drop the
        // device mid-session. The heartbeat has its own test below.
        device_->stopHeartbeat();
    }
    void TearDown() override
    {
        if (controller_) controller_->stopScanningChromecastDevices();
        device_.reset();
        controller_.reset();
        testing_support::runMainThreadUntilIdle();
        if (server_) server_->stop();
        ORNXSDKFacade::install(nullptr);
        ORNXRendererRegistry::setDefaultRegistry(nullptr);
    }

    // Plays the screen stream and walks the session to the point where the media plays.
    void startMirroring()
    {
        host_->queueCMAFFragment({QByteArray("init segment"), 0, 0, 0, 4});
        host_->queueCMAFFragment({QByteArray(300, 'f'), 0, 3000, 1, 1});
        controller_->playOnDevice(device_, QStringLiteral("mirror://OurScreen?alias=CAST"), QString(),
                                  nullptr);
        ASSERT_TRUE(waitFor([&] {
            return receiver_.firstMessage("CONNECT", kConnectionNamespace) && controller_->receiverApp();
        }));
        clock_.advanceMs(1000);  // the launch step
        ASSERT_TRUE(waitFor(
            [&] { return receiver_.firstMessage("GET_STATUS", kMediaNamespace) && controller_->status(); }));
        clock_.advanceMs(1000);  // the load step
        ASSERT_TRUE(
            waitFor([&] { return recorder_.lastPlayerState() == OCMediaStatus::kPlayerStatePlaying; }));
    }
    int messageIndex(const QString& type, const QString& nameSpace) const
    {
        const auto events = receiver_.events();
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i].value("ns").toString() == nameSpace &&
                events[i].value("data").toObject().value("type").toString() == type)
                return int(i);
        }
        return -1;
    }

    orv::FakeClock clock_;
    orv::ScopedClock installed_{clock_};
    FakeCastReceiver receiver_;
    std::shared_ptr<FakeSDKFacade> sdk_;
    std::shared_ptr<FakeOrvantideDelegate> host_ = std::make_shared<FakeOrvantideDelegate>();
    std::shared_ptr<TestRegistry> registry_ = std::make_shared<TestRegistry>();
    std::shared_ptr<ORNXHTTPServer> server_;
    std::shared_ptr<FakeServiceBrowser::Hub> hub_ = std::make_shared<FakeServiceBrowser::Hub>();
    std::shared_ptr<ChromecastController> controller_;
    std::shared_ptr<ChromecastDevice> device_;
    CastNotificationRecorder recorder_;
};

TEST_F(CastSession, ScreenStreamIsLaunchedLoadedAndFetched)
{
    startMirroring();
    // The wire: PING and CONNECT first, the LAUNCH a second later, numbered 1.
    const int ping = messageIndex("PING", kHeartbeatNamespace);
    const int connect = messageIndex("CONNECT", kConnectionNamespace);
    ASSERT_GE(ping, 0);
    EXPECT_LT(ping, connect);
    const auto launch = receiver_.firstMessage("LAUNCH", kReceiverNamespace);
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->value("source").toString(), QStringLiteral("sender-0"));
    EXPECT_EQ(launch->value("destination").toString(), QStringLiteral("receiver-0"));
    EXPECT_EQ(launch->value("data").toObject().value("requestId").toInt(), 1);
    EXPECT_EQ(launch->value("data").toObject().value("appId").toString(), QStringLiteral("7C41D39E"));
    // The virtual connection to the application, from our sender id.
    const auto connects = receiver_.messages("CONNECT", kConnectionNamespace);
    ASSERT_EQ(connects.size(), 2u);
    EXPECT_EQ(connects[1].value("destination").toString(), QStringLiteral("transport-1"));
    EXPECT_EQ(connects[1].value("source").toString(), controller_->receiverApp()->senderId());

    // The receiver answers before its event log reaches us.
    ASSERT_TRUE(waitFor([&] { return receiver_.firstMessage("LOAD", kMediaNamespace).has_value(); }));
    const auto load = receiver_.firstMessage("LOAD", kMediaNamespace);
    ASSERT_TRUE(load);
    const QJsonObject media = load->value("data").toObject().value("media").toObject();
    EXPECT_EQ(media.value("contentId").toString(),
              QStringLiteral("http://127.0.0.1:%1/spiegel?alias=CAST&chunked=true").arg(server_->port()));
    EXPECT_EQ(media.value("contentType").toString(), QStringLiteral("video/mp4"));
    EXPECT_EQ(media.value("streamType").toInt(), 2);
    EXPECT_TRUE(load->value("data").toObject().value("autoplay").toBool());

    // The receiver fetched the stream: framed CMAF records, the initial segment first.
    ASSERT_TRUE(waitFor([&] { return receiver_.count("fetched") > 0; }));
    QJsonObject fetched;
    for (const auto& e : receiver_.events()) {
        if (e.value("event").toString() == QLatin1String("fetched")) fetched = e;
    }
    EXPECT_EQ(fetched.value("status").toInt(), 200);
    const QByteArray bytes = QByteArray::fromHex(fetched.value("bytes").toString().toLatin1());
    const QByteArray record = ORNXCMAFRecord::DataToXOR(bytes);
    const auto header = ORNXCMAFRecord::parseHeader(record);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->flags, 4);
    EXPECT_EQ(record.mid(ORNXCMAFRecord::kHeaderSize, int(header->length)), QByteArray("init segment"));
}

TEST_F(CastSession, PauseTogglesSeekAndStopReachTheApplication)
{
    startMirroring();
    controller_->pause();
    ASSERT_TRUE(waitFor([&] { return recorder_.lastPlayerState() == OCMediaStatus::kPlayerStatePaused; }));
    controller_->pause();  // paused: the toggle plays
    ASSERT_TRUE(waitFor([&] { return receiver_.firstMessage("PLAY", kMediaNamespace).has_value(); }));
    ASSERT_TRUE(waitFor([&] { return recorder_.lastPlayerState() == OCMediaStatus::kPlayerStatePlaying; }));
    EXPECT_EQ(receiver_.messages("PAUSE", kMediaNamespace).size(), 1u);

    controller_->seekToPosition(30);
    ASSERT_TRUE(waitFor([&] { return receiver_.firstMessage("SEEK", kMediaNamespace).has_value(); }));
    EXPECT_EQ(receiver_.firstMessage("SEEK")->value("data").toObject().value("currentTime").toDouble(), 30.0);

    controller_->stop();
    ASSERT_TRUE(waitFor([&] { return receiver_.firstMessage("STOP", kMediaNamespace).has_value(); }));
    const auto notice = receiver_.firstMessage("APP_UPDATE", kAppStatusNamespace);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->value("data").toObject().value("stop").toInt(), 1);
    EXPECT_LT(messageIndex("APP_UPDATE", kAppStatusNamespace), messageIndex("STOP", kMediaNamespace));
    // The application reports the stop as an idle player with a reason: a stop, not a finish.
    ASSERT_TRUE(waitFor([&] { return recorder_.lastPlayerState() == OCMediaStatus::kPlayerStateIdle; }));
}

TEST_F(CastSession, WhilePlayingTheStatusIsAskedForEverySecond)
{
    startMirroring();
    const size_t before = receiver_.messages("GET_STATUS", kMediaNamespace).size();
    const auto states = [&] {
        return recorder_.count(ORNXChromecastRendererStateChangedNotificationForDeviceAndMedia);
    };
    for (size_t i = 1; i <= 3; ++i) {
        const size_t announced = states();
        clock_.advanceMs(1000);
        ASSERT_TRUE(
            waitFor([&] { return receiver_.messages("GET_STATUS", kMediaNamespace).size() >= before + i; }));
        // The answer is in (and the next request scheduled) before time moves on.
        ASSERT_TRUE(waitFor([&] { return states() > announced; }));
    }
    // Unasked statuses while a request waits start no second chain.
    ASSERT_TRUE(receiver_.command({{"cmd", "status"}, {"data", QJsonObject{{"currentTime", 5}}}}));
    ASSERT_TRUE(receiver_.command({{"cmd", "status"}, {"data", QJsonObject{{"currentTime", 6}}}}));
    testing_support::runMainThreadUntilIdle();
    clock_.advanceMs(1000);
    ASSERT_TRUE(
        waitFor([&] { return receiver_.messages("GET_STATUS", kMediaNamespace).size() >= before + 4; }));
    testing_support::runFor(200);
    EXPECT_EQ(receiver_.messages("GET_STATUS", kMediaNamespace).size(), before + 4);
}

TEST_F(CastSession, WatchdogStopsASessionThatNeverPlays)
{
    ASSERT_TRUE(receiver_.command({{"cmd", "set"}, {"key", "loadState"}, {"value", "BUFFERING"}}));
    host_->queueCMAFFragment({QByteArray(300, 'i'), 0, 0, 0, 4});
    controller_->playOnDevice(device_, QStringLiteral("mirror://OurScreen?alias=CAST"), QString(), nullptr);
    ASSERT_TRUE(waitFor([&] { return controller_->receiverApp() != nullptr; }));
    clock_.advanceMs(1000);
    ASSERT_TRUE(waitFor([&] { return controller_->status() != nullptr; }));
    clock_.advanceMs(1000);
    ASSERT_TRUE(waitFor([&] { return recorder_.lastPlayerState() == OCMediaStatus::kPlayerStateBuffering; }));
    clock_.advanceMs(17'999);
    testing_support::runMainThreadUntilIdle();
    EXPECT_FALSE(receiver_.firstMessage("STOP", kReceiverNamespace)) << "not before 20 s";
    const size_t states = recorder_.count(ORNXChromecastRendererStateChangedNotificationForDeviceAndMedia);
    clock_.advanceMs(1);
    ASSERT_TRUE(waitFor([&] { return receiver_.firstMessage("STOP", kReceiverNamespace).has_value(); }));
    EXPECT_TRUE(receiver_.firstMessage("STOP", kMediaNamespace));
    ASSERT_TRUE(waitFor([&] { return receiver_.count("closed") > 0; }));
    // The disconnection is announced without a status.
    const auto changes = recorder_.entries(ORNXChromecastRendererStateChangedNotificationForDeviceAndMedia);
    ASSERT_GT(changes.size(), states);
    EXPECT_TRUE(changes.back().userInfo.isEmpty());
    EXPECT_EQ(recorder_.count(ORNXChromecastRendererPlaybackFailureNotificationForDeviceAndMedia), 0u);
}

TEST_F(CastSession, ALaterRequestOwnsTheWatchdog)
{
    startMirroring();
    ASSERT_TRUE(receiver_.command({{"cmd", "set"}, {"key", "loadState"}, {"value", "BUFFERING"}}));
    clock_.advanceMs(15'000);
    // A second request on the open connection loads at once: no new LAUNCH.
    controller_->playOnDevice(
        device_, QStringLiteral("http://127.0.0.1:1/file.mp4"), QString(),
        ORNXPlaybackOptions::create(false, false, false, QStringLiteral("video/quicktime"), {}));
    ASSERT_TRUE(waitFor([&] { return receiver_.messages("LOAD", kMediaNamespace).size() == 2; }));
    ASSERT_TRUE(waitFor([&] { return recorder_.lastPlayerState() == OCMediaStatus::kPlayerStateBuffering; }));
    EXPECT_EQ(receiver_.messages("LAUNCH", kReceiverNamespace).size(), 1u);
    EXPECT_EQ(receiver_.messages("LOAD")
                  .back()
                  .value("data")
                  .toObject()
                  .value("media")
                  .toObject()
                  .value("contentType")
                  .toString(),
              QStringLiteral("video/quicktime"));
    clock_.advanceMs(5'000);  // the first request's watchdog: not its session any more
    testing_support::runMainThreadUntilIdle();
    EXPECT_FALSE(receiver_.firstMessage("STOP", kReceiverNamespace));
    clock_.advanceMs(15'000);
    ASSERT_TRUE(waitFor([&] { return receiver_.firstMessage("STOP", kReceiverNamespace).has_value(); }));
}

TEST_F(CastSession, ALostConnectionReconnectsAndRelaunchesWithoutLoadingAgain)
{
    startMirroring();
    ASSERT_TRUE(receiver_.command({{"cmd", "drop"}}));
    ASSERT_TRUE(waitFor([&] {
        return recorder_.count(ORNXChromecastRendererPlaybackFailureNotificationForDeviceAndMedia) == 1;
    }));
    const auto failure =
        recorder_.entries(ORNXChromecastRendererPlaybackFailureNotificationForDeviceAndMedia)[0];
    EXPECT_EQ(failure.userInfo.value("ORNXChromecastFailureReasonKey").toInt(), 2);
    EXPECT_EQ(failure.userInfo.value("ORNXChromecastFailureAlertHeader").toString(),
              QStringLiteral("Playback Error"));
    EXPECT_EQ(failure.userInfo.value("ORNXChromecastFailureAlertMessage").toString(),
              QStringLiteral("Failed to load requested item"));
    const auto firstReceiverApp = controller_->receiverApp();
    clock_.advanceMs(1000);  // the reconnection
    ASSERT_TRUE(waitFor([&] {
        // The new connection's receiver controller, which schedules the launch step.
        return receiver_.count("connected") == 2 && controller_->receiverApp() != firstReceiverApp &&
               controller_->deviceManager() && controller_->deviceManager()->connected();
    }));
    clock_.advanceMs(1000);  // the launch step
    ASSERT_TRUE(waitFor([&] { return receiver_.messages("LAUNCH", kReceiverNamespace).size() == 2; }));
    EXPECT_EQ(receiver_.messages("LAUNCH").back().value("data").toObject().value("requestId").toInt(), 1)
        << "request ids count per connection";
    // The relaunched application asks for its status; the launch report is then on its way.
    ASSERT_TRUE(waitFor([&] { return receiver_.messages("GET_STATUS", kMediaNamespace).size() >= 2; }));
    testing_support::runMainThreadUntilIdle();
    clock_.advanceMs(1000);  // the completion: a status request, no new load
    ASSERT_TRUE(waitFor([&] { return receiver_.messages("GET_STATUS", kMediaNamespace).size() >= 3; }));
    EXPECT_EQ(receiver_.messages("LOAD", kMediaNamespace).size(), 1u);
}

TEST_F(CastSession, ReconnectionIsBoundedWhenTheDeviceKeepsRefusing)
{
    startMirroring();
    ASSERT_TRUE(receiver_.command({{"cmd", "set"}, {"key", "accept"}, {"value", false}}));
    ASSERT_TRUE(receiver_.command({{"cmd", "drop"}}));
    // Waits of 1 s, 2 s and 4 s, a refused connection after each, then no more.
    const int64_t delays[] = {1000, 2000, 4000};
    size_t failures = 1;
    for (int64_t delay : delays) {
        ASSERT_TRUE(waitFor([&] {
            return recorder_.count(ORNXChromecastRendererPlaybackFailureNotificationForDeviceAndMedia) ==
                   failures;
        }));
        const int connections = receiver_.count("connected");
        clock_.advanceMs(delay - 1);
        testing_support::runMainThreadUntilIdle();
        EXPECT_EQ(receiver_.count("connected"), connections) << "not before " << delay << " ms";
        clock_.advanceMs(1);
        ASSERT_TRUE(waitFor([&] { return receiver_.count("connected") == connections + 1; }));
        ++failures;
    }
    ASSERT_TRUE(waitFor([&] {
        return recorder_.count(ORNXChromecastRendererPlaybackFailureNotificationForDeviceAndMedia) ==
               failures;
    }));
    const int connections = receiver_.count("connected");
    clock_.advanceMs(60'000);
    testing_support::runFor(300);
    EXPECT_EQ(receiver_.count("connected"), connections);
    EXPECT_FALSE(controller_->deviceManager()) << "the connection is given up";
    EXPECT_TRUE(recorder_.entries(ORNXChromecastRendererStateChangedNotificationForDeviceAndMedia)
                    .back()
                    .userInfo.isEmpty());
}

TEST_F(CastSession, ChangeOfCurrentDeviceEndsTheSession)
{
    orv::NotificationCenter::defaultCenter().post(
        ORNXCurrentDeviceChangedNotification);  // no session: nothing
    testing_support::runMainThreadUntilIdle();
    EXPECT_EQ(recorder_.count(ORNXChromecastRendererStateChangedNotificationForDeviceAndMedia), 0u);
    startMirroring();
    orv::NotificationCenter::defaultCenter().post(ORNXCurrentDeviceChangedNotification);
    ASSERT_TRUE(waitFor([&] { return receiver_.firstMessage("STOP", kReceiverNamespace).has_value(); }));
    ASSERT_TRUE(waitFor([&] { return receiver_.count("closed") > 0; }));
    const auto connection = controller_->deviceManager();
    EXPECT_TRUE(connection) << "released a second later";
    clock_.advanceMs(1000);
    testing_support::runMainThreadUntilIdle();
    EXPECT_FALSE(controller_->deviceManager());
}

TEST_F(CastSession, DiscoveredDeviceIsListedAndItsHeartbeatDropsItAfterTwoMisses)
{
    controller_->scanChromecastDevices();
    testing_support::runMainThreadUntilIdle();
    hub_->found(QStringLiteral("Living Room"));
    hub_->resolved(QStringLiteral("Living Room"), {{QHostAddress(receiver_.host()), receiver_.castPort()}});
    ASSERT_TRUE(waitFor([&] { return registry_->devices().size() == 1; }));
    const auto device = std::dynamic_pointer_cast<ChromecastDevice>(registry_->devices()[0]);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->uuid(), std::optional<QString>(QStringLiteral("cafe-0001")));
    EXPECT_EQ(device->friendlyName(), std::optional<QString>(QStringLiteral("Living Room TV")));
    EXPECT_EQ(device->manufacturer(), std::optional<QString>(QStringLiteral("Google Inc.")));
    EXPECT_EQ(device->alias(), std::optional<QString>(QStringLiteral("CAST")));
    EXPECT_EQ(device->mrType(), 2);
    EXPECT_EQ(device->host(), std::optional<QString>(receiver_.host()));

    // One miss, then an answer: kept.
    ASSERT_TRUE(waitFor([&] { return device->heartBeatChecks() == 1; }));
    ASSERT_TRUE(receiver_.command({{"cmd", "set"}, {"key", "description"}, {"value", "fail"}}));
    clock_.advanceMs(1000);
    ASSERT_TRUE(waitFor([&] { return device->heartBeatChecks() == 2; }));
    EXPECT_EQ(device->heartBeatFailureCount(), 1);
    ASSERT_TRUE(receiver_.command({{"cmd", "set"}, {"key", "description"}, {"value", "garbage"}}));
    clock_.advanceMs(1000);
    ASSERT_TRUE(waitFor([&] { return device->heartBeatChecks() == 3; }));
    EXPECT_EQ(device->heartBeatFailureCount(), 0) << "any answer counts";
    // Two misses in a row: offline, once.
    ASSERT_TRUE(receiver_.command({{"cmd", "set"}, {"key", "description"}, {"value", "fail"}}));
    clock_.advanceMs(1000);
    ASSERT_TRUE(waitFor([&] { return device->heartBeatChecks() == 4; }));
    EXPECT_EQ(registry_->devices().size(), 1u);
    clock_.advanceMs(1000);
    ASSERT_TRUE(waitFor([&] { return device->heartBeatChecks() == 5 && registry_->devices().empty(); }));
    EXPECT_EQ(registry_->removed(), std::vector<QString>{"cafe-0001"});
    EXPECT_TRUE(controller_->chromeCastDevices().empty());
    EXPECT_EQ(recorder_.count(ORNXChromecastRendererAvailabilityChangedNotificationForDeviceAndMedia), 0u);
    clock_.advanceMs(1000);
    testing_support::runMainThreadUntilIdle();
    EXPECT_EQ(recorder_.count(ORNXChromecastRendererAvailabilityChangedNotificationForDeviceAndMedia), 1u);
    clock_.advanceMs(5000);
    testing_support::runFor(200);
    EXPECT_EQ(device->heartBeatChecks(), 5) << "the heartbeat ended with the device";
    EXPECT_EQ(registry_->removed().size(), 1u);
}

TEST_F(CastSession, DevicesFoundWhileScanningIsOffAreIgnored)
{
    controller_->deviceDidComeOnline(std::make_shared<OCDevice>(receiver_.host(), receiver_.castPort()));
    EXPECT_TRUE(controller_->chromeCastDevices().empty());
}

TEST_F(CastSession, WiFiChangeEmptiesAndRebuildsTheList)
{
    controller_->scanChromecastDevices();
    testing_support::runMainThreadUntilIdle();
    hub_->found(QStringLiteral("Living Room"));
    hub_->resolved(QStringLiteral("Living Room"), {{QHostAddress(receiver_.host()), receiver_.castPort()}});
    ASSERT_TRUE(waitFor([&] { return registry_->added() == 1; }));
    orv::NotificationCenter::defaultCenter().post(ORNXNetworkingWiFiIPAddressChangedNotification);
    ASSERT_TRUE(waitFor([&] { return registry_->removed().size() == 1 && hub_->browsersStarted() == 2; }));
    EXPECT_TRUE(controller_->chromeCastDevices().empty());
    hub_->found(QStringLiteral("Living Room"));
    hub_->resolved(QStringLiteral("Living Room"), {{QHostAddress(receiver_.host()), receiver_.castPort()}});
    ASSERT_TRUE(waitFor([&] { return registry_->added() == 2; }));
    EXPECT_EQ(controller_->chromeCastDevices().size(), 1u);
}

}  // namespace

namespace {

struct LoadCase {
    const char* name;
    const char* url;
    bool forceNativeHLS;
    std::optional<QString> forcedContentType;
    QString expectedURL;  // "%1" stands for the server's port
    QString expectedType;
};

class CastLoads : public CastSession, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(CastLoads, LoadedURLAndTypeFollowTheRequest)
{
    const LoadCase& c = GetParam();
    ChromecastController::setHLSWrapperURLProvider([](const QString& remote) {
        return QStringLiteral("http://127.0.0.1:9/hlswrapper/index.m3u8?src=") +
               QString::fromLatin1(remote.toUtf8().toBase64());
    });
    startMirroring();
    controller_->playOnDevice(
        device_, QString::fromLatin1(c.url), QString(),
        ORNXPlaybackOptions::create(false, false, c.forceNativeHLS, c.forcedContentType, {}));
    ASSERT_TRUE(waitFor([&] { return receiver_.messages("LOAD", kMediaNamespace).size() == 2; }));
    ChromecastController::setHLSWrapperURLProvider({});
    const QJsonObject media =
        receiver_.messages("LOAD").back().value("data").toObject().value("media").toObject();
    EXPECT_EQ(media.value("contentId").toString(),
              c.expectedURL.contains("%1") ? c.expectedURL.arg(server_->port()) : c.expectedURL);
    EXPECT_EQ(media.value("contentType").toString(), c.expectedType);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CastLoads,
    ::testing::Values(LoadCase{"WrappedHLS", "http://example.invalid/live/index.m3u8", false, std::nullopt,
                               "http://127.0.0.1:9/hlswrapper/"
                               "index.m3u8?src=aHR0cDovL2V4YW1wbGUuaW52YWxpZC9saXZlL2luZGV4Lm0zdTg=",
                               "application/vnd.apple.mpegurl"},
                      LoadCase{"NativeHLS", "http://example.invalid/live/index.m3u8", true, std::nullopt,
                               "http://example.invalid/live/index.m3u8", "application/vnd.apple.mpegurl"},
                      LoadCase{"ForcedType", "http://127.0.0.1:9/media0.mov", false,
                               QStringLiteral("video/quicktime"), "http://127.0.0.1:9/media0.mov",
                               "video/quicktime"},
                      LoadCase{"PlainFile", "http://127.0.0.1:9/media0.mp4", false, std::nullopt,
                               "http://127.0.0.1:9/media0.mp4", "video/mp4"},
                      LoadCase{"SoftwareEncoderScreen", "mirror://OurScreen?noHWEncoder=true&alias=CAST",
                               false, std::nullopt,
                               "http://127.0.0.1:%1/spiegel?noHWEncoder=true&alias=CAST&chunked=true",
                               "video/mp4"}),
    [](const auto& info) { return std::string(info.param.name); });

// The wrapper URL the television gets works while its media is loaded, and not after a stop.
TEST_F(CastSession, WrappedHLSURLLivesAsLongAsItsLoad)
{
    startMirroring();
    const QString remote = QStringLiteral("http://example.invalid/live/index.m3u8");
    controller_->playOnDevice(device_, remote, QString(),
                              ORNXPlaybackOptions::create(false, false, false, {}, {}));
    ASSERT_TRUE(waitFor([&] { return receiver_.messages("LOAD", kMediaNamespace).size() == 2; }));
    const QUrl wrapped(receiver_.messages("LOAD")
                           .back()
                           .value("data")
                           .toObject()
                           .value("media")
                           .toObject()
                           .value("contentId")
                           .toString());
    ASSERT_TRUE(wrapped.path().startsWith(QLatin1String("/hlswrapper/"))) << wrapped.toString().toStdString();
    EXPECT_EQ(HLSm3u8Proxy::decodeTORemoteURL(wrapped).toString(), remote);
    controller_->stop();
    ASSERT_TRUE(waitFor([&] { return receiver_.firstMessage("STOP", kMediaNamespace).has_value(); }));
    EXPECT_TRUE(waitFor([&] { return !HLSm3u8Proxy::decodeTORemoteURL(wrapped).isValid(); }));
}

}  // namespace

namespace {

TEST_F(CastSession, RecordsOfUnknownNamespacesAreDroppedAndAnOversizedRecordEndsTheConnection)
{
    startMirroring();
    const size_t states = recorder_.count(ORNXChromecastRendererStateChangedNotificationForDeviceAndMedia);
    ASSERT_TRUE(receiver_.command({{"cmd", "send"},
                                   {"ns", "urn:x-cast:com.example.unknown"},
                                   {"source", "transport-1"},
                                   {"destination", "*"},
                                   {"data", QJsonObject{{"type", "MEDIA_STATUS"}}}}));
    // The next record is read normally.
    ASSERT_TRUE(receiver_.command({{"cmd", "status"}, {"data", QJsonObject{{"playerState", "PAUSED"}}}}));
    ASSERT_TRUE(waitFor([&] { return recorder_.lastPlayerState() == OCMediaStatus::kPlayerStatePaused; }));
    EXPECT_EQ(recorder_.count(ORNXChromecastRendererStateChangedNotificationForDeviceAndMedia), states + 1);

    // A record past the 64 KiB bound: the connection is closed and reported lost.
    ASSERT_TRUE(receiver_.command({{"cmd", "send"},
                                   {"ns", kMediaNamespace},
                                   {"source", "transport-1"},
                                   {"destination", "*"},
                                   {"data", QJsonObject{{"pad", QString(70 * 1024, QLatin1Char('x'))}}}}));
    ASSERT_TRUE(waitFor([&] {
        return recorder_.count(ORNXChromecastRendererPlaybackFailureNotificationForDeviceAndMedia) == 1;
    }));
    ASSERT_TRUE(waitFor([&] { return receiver_.count("closed") == 1; }));
}

}  // namespace

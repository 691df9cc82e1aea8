// The LG webOS client against a fake television (npm ws over https with a certificate made
// here): the hello, PIN pairing, the stored client key, the pinned certificate key, and the
// receiver app's list, launch and close.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include "ORNXCommon/ORNXNotificationNames.h"
#include "fakes/FakeFeatures.h"
#include "fakes/FakeRendererRegistry.h"
#include "fakes/FakeSDKFacade.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "support/ChildProcess.h"
#include "support/FakeTaskRunner.h"
#include "support/RunLoop.h"
#include "tvclients/PeerProcess.h"
#include "tvclients/lg/LGPairingStore.h"
#include "tvclients/lg/LGTVWSDevice.h"
#include "tvclients/lg/SSAPMessages.h"
#include "tvclients/lg/ServiceDescription.h"
#include "tvclients/receiverapp/WSLGClient.h"
#include "tvclients/receiverapp/WSServer.h"

namespace {

using tvclients_test::loopbackHost;
using tvclients_test::PeerProcess;

class RecordingFinder : public WSLGClient {
public:
    std::shared_ptr<ORNXRendererDevice> deviceWithHost(const QString& host) override
    {
        for (const auto& device : known)
            if (device->host() == host) return device;
        return nullptr;
    }
    void LGTVWSDeviceDidBecomeActive(const std::shared_ptr<ORNXRendererDevice>& device) override
    {
        activated.push_back(device);
    }
    bool isVersionAvailableForNativeApp(double version) const override { return version >= 4.0; }
    std::vector<std::shared_ptr<ORNXRendererDevice>> activated;
    std::vector<std::shared_ptr<ORNXRendererDevice>> known;
};

class LGTVWSDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = testing_support::makeTempDir(true);
        sdk = FakeSDKFacade::install();
        features->lgNative = true;
        sdk->setFeatures(features);
        store = std::make_unique<LGPairingStore>(dir + QStringLiteral("/pairings/lg-pairings.plist"));
        LGPairingStore::useForTesting(store.get());
    }
    void TearDown() override
    {
        devices.clear();
        testing_support::runMainThreadUntilIdle();
        LGPairingStore::useForTesting(nullptr);
        ORNXSDKFacade::install(nullptr);
    }

    // A certificate of its own key for the fake television; returns its name.
    QString makeCertificate(const QString& name)
    {
        const auto result = testing_support::ChildProcess::run(
            QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
             QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
             QStringLiteral("-nodes"), QStringLiteral("-keyout"), dir + QStringLiteral("/%1.key").arg(name),
             QStringLiteral("-out"), dir + QStringLiteral("/%1.pem").arg(name), QStringLiteral("-days"),
             QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=lgwebostv")});
        EXPECT_TRUE(result.finished && result.exitCode == 0) << result.err.toStdString();
        return name;
    }

    std::unique_ptr<PeerProcess> startTV(const QString& certificate, const QStringList& options = {})
    {
        auto tv = std::make_unique<PeerProcess>();
        EXPECT_TRUE(
            tv->start(QStringLiteral("lg-tv-fake.js"),
                      QStringList{QStringLiteral("--host"), host, QStringLiteral("--cert"),
                                  dir + QStringLiteral("/%1.pem").arg(certificate), QStringLiteral("--key"),
                                  dir + QStringLiteral("/%1.key").arg(certificate)} +
                          options));
        EXPECT_TRUE(tv->waitForEvent(QStringLiteral("ready")));
        return tv;
    }

    std::shared_ptr<LGTVWSDevice> makeDevice()
    {
        ServiceDescription service;
        service.address = host;
        service.serviceId = QStringLiteral("webOS TV");
        service.UUID = uuid;
        service.friendlyName = QStringLiteral("Living Room");
        auto device = LGTVWSDevice::initWithService(service, finder);
        devices.push_back(device);
        return device;
    }

    // The next SSAP message the television received, parsed.
    QJsonObject nextMessage(PeerProcess& tv, const QString& uri = {}, const QString& type = {})
    {
        const auto event = tv.waitForEvent(QStringLiteral("message"), [&](const QJsonObject& e) {
            const auto m =
                QJsonDocument::fromJson(e.value(QLatin1String("text")).toString().toUtf8()).object();
            return (uri.isEmpty() || m.value(QLatin1String("uri")).toString() == uri) &&
                   (type.isEmpty() || m.value(QLatin1String("type")).toString() == type);
        });
        if (!event) return {};
        return QJsonDocument::fromJson(event->value(QLatin1String("text")).toString().toUtf8()).object();
    }

    QString dir;
    const QString host = loopbackHost(0);
    const QString uuid = QStringLiteral("c0ffee-tv");
    std::shared_ptr<FakeFeatures> features = std::make_shared<FakeFeatures>();
    std::shared_ptr<FakeSDKFacade> sdk;
    std::unique_ptr<LGPairingStore> store;
    std::shared_ptr<RecordingFinder> finder = std::make_shared<RecordingFinder>();
    std::vector<std::shared_ptr<LGTVWSDevice>> devices;
};

TEST_F(LGTVWSDeviceTest, PairsByPinAfterAWrongOneAndKeepsTheKeyForTheUserAlone)
{
    auto tv = startTV(makeCertificate(QStringLiteral("tv")), {QStringLiteral("--installed")});
    const auto device = makeDevice();
    // The hello is the connection's first message.
    const auto first = tv->waitForEvent(QStringLiteral("message"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->value(QLatin1String("text")).toString(), SSAPMessages::hello());
    ASSERT_TRUE(testing_support::runUntil([&] { return device->socketOpened(); }));
    EXPECT_EQ(device->isConnectionRequired(), true) << "no stored key: nothing registers at creation";

    std::optional<bool> outcome;
    device->connectApp([&](bool success) { outcome = success; });
    const auto registration = nextMessage(*tv, {}, QStringLiteral("register"));
    EXPECT_FALSE(
        registration.value(QLatin1String("payload")).toObject().contains(QLatin1String("client-key")));
    EXPECT_EQ(registration.value(QLatin1String("payload"))
                  .toObject()
                  .value(QLatin1String("manifest"))
                  .toObject()
                  .value(QLatin1String("permissions"))
                  .toArray()
                  .size(),
              19);
    EXPECT_EQ(device->isConnecting(), true);

    device->sendPin(QStringLiteral("0000"), {});
    ASSERT_TRUE(testing_support::runUntil([&] { return device->connectionPermissionState() == 3; }));
    EXPECT_EQ(device->conectionState(), 1);
    EXPECT_EQ(outcome, false);
    EXPECT_FALSE(store->clientKey(uuid).has_value());
    outcome.reset();  // the same registration completes with the right PIN

    device->sendPin(QStringLiteral("1234"), {});
    ASSERT_TRUE(testing_support::runUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(*outcome);
    EXPECT_EQ(device->isConnected(), true);
    EXPECT_EQ(device->connectionPermissionState(), 0);
    EXPECT_EQ(device->conectionState(), 0);
    EXPECT_EQ(store->clientKey(uuid), QStringLiteral("fake-client-key-1"));
    EXPECT_TRUE(store->pinnedKey(uuid).has_value());

    // The app list after the registration finds the receiver app: the finder hears of it.
    ASSERT_TRUE(testing_support::runUntil([&] { return !finder->activated.empty(); }));
    EXPECT_EQ(finder->activated.front(), device);
    EXPECT_EQ(device->installationState(), 0);

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(store->filePath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(LGTVWSDeviceTest, AStoredKeyPairsSilentlyAndPinsTheTelevisionsKey)
{
    auto tv = startTV(makeCertificate(QStringLiteral("tv")),
                      {QStringLiteral("--client-key"), QStringLiteral("K1")});
    store->storePairing(uuid, QStringLiteral("K1"), {});
    const auto device = makeDevice();
    const auto registration = nextMessage(*tv, {}, QStringLiteral("register"));
    EXPECT_EQ(
        registration.value(QLatin1String("payload")).toObject().value(QLatin1String("client-key")).toString(),
        QStringLiteral("K1"));
    ASSERT_TRUE(testing_support::runUntil([&] { return device->isConnected() == true; }));
    EXPECT_EQ(device->connectionPermissionState(), 0);
    ASSERT_TRUE(testing_support::runUntil([&] { return device->installationState() == 1; }))
        << "the app list without the receiver app";
    EXPECT_TRUE(finder->activated.empty());
    EXPECT_TRUE(store->pinnedKey(uuid).has_value());
}

TEST_F(LGTVWSDeviceTest, AChangedTelevisionKeyFailsTheConnectionAndIsNeverRepinned)
{
    store->storePairing(uuid, QStringLiteral("K1"), {});
    {
        auto tv = startTV(makeCertificate(QStringLiteral("first")),
                          {QStringLiteral("--client-key"), QStringLiteral("K1")});
        const auto device = makeDevice();
        ASSERT_TRUE(testing_support::runUntil([&] { return device->isConnected() == true; }));
    }
    const auto pinned = store->pinnedKey(uuid);
    ASSERT_TRUE(pinned);
    devices.clear();

    auto impostor = startTV(makeCertificate(QStringLiteral("second")),
                            {QStringLiteral("--client-key"), QStringLiteral("K1")});
    const auto device = makeDevice();
    ASSERT_TRUE(testing_support::runUntil([&] { return device->certificateKeyChanged(); }));
    EXPECT_EQ(device->connectionPermissionState(), 2) << "reported to the user";
    EXPECT_FALSE(device->socketOpened());
    std::optional<bool> outcome;
    device->connectApp([&](bool success) { outcome = success; });
    ASSERT_TRUE(testing_support::runUntil([&] { return outcome.has_value(); }));
    EXPECT_FALSE(*outcome);
    EXPECT_EQ(impostor->countEvents(QStringLiteral("message")), 0)
        << "nothing was said to it, not even hello";
    EXPECT_EQ(store->pinnedKey(uuid), pinned);
    EXPECT_EQ(store->clientKey(uuid), QStringLiteral("K1"));
}

TEST_F(LGTVWSDeviceTest, LaunchesAndClosesTheReceiverApp)
{
    auto tv = startTV(makeCertificate(QStringLiteral("tv")),
                      {QStringLiteral("--client-key"), QStringLiteral("K1"), QStringLiteral("--installed")});
    store->storePairing(uuid, QStringLiteral("K1"), {});
    const auto device = makeDevice();
    ASSERT_TRUE(testing_support::runUntil([&] { return device->installationState() == 0; }));

    std::optional<bool> launched;
    device->launchAppWithCompletion([&](bool success) { launched = success; },
                                    {{QStringLiteral("ip"), QStringLiteral("10.0.0.1")}});
    const auto launch = nextMessage(*tv, QStringLiteral("ssap://system.launcher/launch"));
    EXPECT_EQ(launch.value(QLatin1String("payload")).toObject().value(QLatin1String("id")).toString(),
              features->lgNativeApp);
    ASSERT_TRUE(testing_support::runUntil([&] { return launched.has_value(); }));
    EXPECT_TRUE(*launched);
    EXPECT_TRUE(device->isReceiverAppLaunched());

    std::optional<bool> closed;
    device->closeAppWithCompletion([&](bool success) { closed = success; });
    nextMessage(*tv, QStringLiteral("ssap://system.launcher/close"));
    ASSERT_TRUE(testing_support::runUntil([&] { return closed.has_value(); }));
    EXPECT_TRUE(*closed);
    EXPECT_FALSE(device->isReceiverAppLaunched());
}

TEST_F(LGTVWSDeviceTest, AnUnansweredAppListTimesOutAndALaunchThenFails)
{
    auto tv = startTV(makeCertificate(QStringLiteral("tv")),
                      {QStringLiteral("--client-key"), QStringLiteral("K1")});
    store->storePairing(uuid, QStringLiteral("K1"), {});
    const auto device = makeDevice();
    ASSERT_TRUE(testing_support::runUntil([&] { return device->installationState() == 1; }));
    // Make it unknown again by a new device whose app list goes unanswered.
    devices.clear();
    ASSERT_TRUE(tv->command(
        QJsonObject{{QStringLiteral("cmd"), QStringLiteral("set")}, {QStringLiteral("silent"), true}}));
    const auto second = makeDevice();
    ASSERT_TRUE(testing_support::runUntil([&] { return second->isConnected() == true; }));
    std::optional<bool> launched;
    second->launchAppWithCompletion([&](bool success) { launched = success; });
    ASSERT_TRUE(testing_support::runUntil([&] { return launched.has_value(); }, 10000));
    EXPECT_FALSE(*launched);
    EXPECT_EQ(second->installationState(), 1);
    EXPECT_EQ(second->getIsNativeAppInstallOnDeviceCheckedFlag(), true);
    EXPECT_EQ(tv->countEvents(QStringLiteral("message"),
                              [](const QJsonObject& e) {
                                  return e.value(QLatin1String("text"))
                                      .toString()
                                      .contains(QLatin1String("system.launcher/launch"));
                              }),
              0);
}

TEST_F(LGTVWSDeviceTest, AnOldWebOSGetsMoreLatencyRoomAndItsVersionIsCheckedWithTheFinder)
{
    auto tv =
        startTV(makeCertificate(QStringLiteral("tv")), {QStringLiteral("--version"), QStringLiteral("3.0")});
    const auto device = makeDevice();
    ASSERT_TRUE(testing_support::runUntil([&] { return device->getDeviceOSVersion() == 3.0; }));
    EXPECT_EQ(device->acceptableDelay(), 4'000'000'000u);
    EXPECT_EQ(device->minAcceptableDelay(), 500'000'000u);
    EXPECT_FALSE(device->supportsNativePlayer()) << "the finder's support list refuses 3.0";
    EXPECT_FALSE(device->doesSupportCMAF());
    EXPECT_EQ(device->durationToSkipFrameInNanoSec(0, 0, 30, 60), 0u);
}

TEST_F(LGTVWSDeviceTest, AnAbsentTelevisionIsDialledLessAndLessOftenAndThenLeftAlone)
{
    // Something on the port that is no television: every attempt fails at once.
    QTcpServer port;
    ASSERT_TRUE(port.listen(QHostAddress(host), 3001));
    int attempts = 0;
    QObject::connect(&port, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = port.nextPendingConnection()) {
            ++attempts;
            socket->abort();
            socket->deleteLater();
        }
    });
    orv::FakeClock clock;
    orv::ScopedClock installed(clock);
    orv::FakeTaskRunner runner(clock);
    LGTVWSDevice::setRunnerForTesting(&runner);
    const auto device = makeDevice();
    ASSERT_TRUE(testing_support::runUntil([&] { return attempts == 1 && !device->socketOpening(); }));
    const int64_t delays[] = {1, 2, 4, 8, 16};
    for (const int64_t seconds : delays) {
        SCOPED_TRACE(seconds);
        const int before = attempts;
        runner.advance(seconds * 1'000'000'000 - 1'000'000);
        testing_support::runFor(100);
        EXPECT_EQ(attempts, before) << "too early";
        runner.advance(1'000'000);
        // The next step counts from the failure, so it must have come back first.
        ASSERT_TRUE(
            testing_support::runUntil([&] { return attempts == before + 1 && !device->socketOpening(); }));
    }
    for (int minute = 0; minute < 10; ++minute) {
        runner.advance(60'000'000'000);
        testing_support::runFor(20);
    }
    EXPECT_EQ(attempts, LGTVWSDevice::kMaxOpenAttempts);
    devices.clear();
    LGTVWSDevice::setRunnerForTesting(nullptr);
}

TEST_F(LGTVWSDeviceTest, MirrorsThroughARelaunchedReceiverAppAndRestartsWithoutAFirstSegment)
{
    auto tv = startTV(makeCertificate(QStringLiteral("tv")),
                      {QStringLiteral("--client-key"), QStringLiteral("K1"), QStringLiteral("--installed")});
    store->storePairing(uuid, QStringLiteral("K1"), {});
    sdk->setHttpServerURL(QStringLiteral("http://10.0.0.2:8080"));
    auto registry = FakeRendererRegistry::install();
    WSServer server;
    WSServer::useInstanceForTesting(&server);
    server.setLGClient(finder);
    server.updateServerURLWithIPAddress(loopbackHost(1));
    ASSERT_TRUE(server.started());
    orv::FakeClock clock;
    orv::ScopedClock installed(clock);
    orv::FakeTaskRunner runner(clock);
    LGTVWSDevice::setRunnerForTesting(&runner);
    int restarts = 0;
    orv::NotificationCenter::defaultCenter().addObserver(this, ORNXLGTVNoDataRestartMirroring,
                                                         [&](const orv::Notification&) { ++restarts; });

    const auto device = makeDevice();
    finder->known.push_back(device);
    registry->setDevices({device});
    ASSERT_TRUE(testing_support::runUntil([&] { return device->installationState() == 0; }));
    ASSERT_TRUE(device->doesSupportCMAF());

    // Every play closes the app and launches it with where our server is.
    device->playMedia(QStringLiteral("mirror://OurScreen"), QStringLiteral("video/mp4"));
    nextMessage(*tv, QStringLiteral("ssap://system.launcher/close"));
    const auto launch = nextMessage(*tv, QStringLiteral("ssap://system.launcher/launch"));
    const auto params =
        launch.value(QLatin1String("payload")).toObject().value(QLatin1String("params")).toObject();
    EXPECT_EQ(params.value(QLatin1String("ip")).toString(), loopbackHost(1));
    EXPECT_EQ(params.value(QLatin1String("port")).toString(), QStringLiteral("9001"));
    EXPECT_EQ(params.value(QLatin1String("tvIp")).toString(), host);
    ASSERT_TRUE(testing_support::runUntil([&] { return device->isReceiverAppLaunched(); }));

    // The app connects, says "init", gets UPDATE and LOAD, and answers "ready".
    PeerProcess app;
    const auto message = [&](const QString& inner) {
        return QStringLiteral("send:{\"uuid\":\"%1\",\"message\":%2}").arg(host, inner);
    };
    ASSERT_TRUE(app.start(
        QStringLiteral("ws-client.py"),
        {server.serverURL().toString(), QStringLiteral("--local-addr"), host,
         message(QStringLiteral("{\"status\":\"none\",\"msg\":\"init\"}")), QStringLiteral("recvall:800"),
         message(QStringLiteral("{\"status\":\"ready\"}")), QStringLiteral("recvall:800")}));
    ASSERT_TRUE(testing_support::runUntil([&] { return device->playbackState() == 1; }, 10000));
    const auto load = app.waitForLine([](const QByteArray& line) { return line.contains("\"LOAD\""); });
    ASSERT_TRUE(load);
    const auto loadObject = QJsonDocument::fromJson(load->mid(5)).object();
    EXPECT_EQ(loadObject.value(QLatin1String("url")).toString(),
              QStringLiteral("http://10.0.0.2:8080/spiegel"));
    EXPECT_EQ(loadObject.value(QLatin1String("type")).toString(), QStringLiteral("video/mp4"));

    runner.advance(LGTVWSDevice::kFirstSegmentNs - 1'000'000);
    EXPECT_EQ(restarts, 0);
    runner.advance(2'000'000);
    EXPECT_EQ(restarts, 1) << "no first segment ten seconds after PLAY";
    EXPECT_TRUE(app.waitForLine([](const QByteArray& line) { return line.contains("\"PLAY\""); }));
    ASSERT_TRUE(app.waitForLine([](const QByteArray& line) { return line == "end"; }, 15000));

    orv::NotificationCenter::defaultCenter().removeObserver(this);
    devices.clear();
    finder->known.clear();
    registry->setDevices({});
    LGTVWSDevice::setRunnerForTesting(nullptr);
    WSServer::useInstanceForTesting(nullptr);
    ORNXRendererRegistry::setDefaultRegistry(nullptr);
}

}  // namespace

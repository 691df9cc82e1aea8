// Discovery, remembered devices, the registry and actions against real renderers: the
// control point runs in test host 1, gmediarender in test host 2, joined by a veth pair.
#include <gtest/gtest.h>
#include <signal.h>

#include <QFile>
#include <QRegularExpression>
#include <QUuid>
#include <algorithm>

#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXModel/MediaItems/ORNXMediaItem.h"
#include "ORNXModel/MediaItems/ORNXMediaType.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererDeviceState.h"
#include "RecordingTask.h"
#include "dlna/ORNXMediaController.h"
#include "dlna/ORNXMediaControllerWrapper.h"
#include "dlna/ORNXMediaRenderer.h"
#include "dlna/ORNXTaskManager.h"
#include "dlna/ORNXUPnPCtrlPoint.h"
#include "dlna/ORNXUPnPServiceWrapper.h"
#include "dlna/UPnPManager.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"
#include "support/LogCapture.h"
#include "support/NetnsHosts.h"
#include "support/RunLoop.h"

namespace {

using testing_support::runUntil;

// gmediarender answers within a second; its first announcement and our fetches need a few.
constexpr int kDiscoveryTimeoutMs = 20000;

class RealRenderers : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::makeTempDir(true);  // settings in a fresh home
        qputenv("ORNXShowAllDevices", "1");  // gmediarender's model matches no capability rule
        hosts = std::make_unique<testing_support::NetnsHosts>(2);
        if (!hosts->ok()) GTEST_SKIP() << hosts->error().toStdString();
        uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        renderer = startRenderer(uuid, QStringLiteral("Test Renderer"));
        ASSERT_NE(renderer, nullptr);
        for (int index : {1, 2}) ASSERT_TRUE(hosts->waitForSettledAddresses(index));
        ASSERT_TRUE(hosts->enterOnThisThread(1));
        entered = true;
    }
    void TearDown() override
    {
        stopStack();
        if (entered) hosts->leaveOnThisThread();
        qunsetenv("ORNXShowAllDevices");
    }
    // gmediarender in test host 2 (on its first IPv4 address).
    testing_support::ChildProcess* startRenderer(const QString& udn, const QString& name,
                                                 const QStringList& more = {})
    {
        return hosts->start(
            2, QStringLiteral("gmediarender"),
            QStringList{QStringLiteral("-I"), hosts->host(2).interfaceName, QStringLiteral("-u"), udn,
                        QStringLiteral("-f"), name, QStringLiteral("--gstout-videopipe"),
                        QStringLiteral("fakesink sync=true"), QStringLiteral("--gstout-audiopipe"),
                        QStringLiteral("fakesink sync=true")} +
                more);
    }
    // Runs a shell command in test host 2; its exit code.
    int inHost2(const QString& script)
    {
        return hosts->run(2, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}).exitCode;
    }
    // Another address in test host 2's subnet.
    QString addressInHost2Subnet(int last) const
    {
        return hosts->host(2).address.section(QLatin1Char('.'), 0, 2) + QStringLiteral(".%1").arg(last);
    }
    // The discovery service and a registry on its bridge, installed.
    void startStack(bool search = true)
    {
        const QString address = hosts->host(1).address;
        service = std::make_unique<ORNXUPnPServiceWrapper>([address] { return address; });
        registry = std::make_shared<ORNXMediaControllerWrapper>(service->mediaController(), service.get());
        ORNXMediaControllerWrapper::setDefaultWrapper(registry);
        if (search) service->start();
    }
    void stopStack()
    {
        if (service) service->stop();
        ORNXMediaControllerWrapper::setDefaultWrapper(nullptr);
        registry.reset();
        service.reset();
    }
    bool waitForRenderer()
    {
        return runUntil([&] { return registry->indexOfDeviceWithUUID(uuid) >= 0; }, kDiscoveryTimeoutMs);
    }
    QString lastCall(const RecordingTask& task, int count)
    {
        runUntil([&] { return task.calls().size() >= count; }, 10000);
        return task.calls().value(count - 1);
    }

    std::unique_ptr<testing_support::NetnsHosts> hosts;
    testing_support::ChildProcess* renderer = nullptr;
    bool entered = false;
    QString uuid;
    std::unique_ptr<ORNXUPnPServiceWrapper> service;
    std::shared_ptr<ORNXMediaControllerWrapper> registry;
};

TEST_F(RealRenderers, GmediarenderIsDiscoveredSelectedAndDriven)
{
    startStack();
    ASSERT_TRUE(waitForRenderer());
    const auto device = registry->deviceAtIndex(registry->indexOfDeviceWithUUID(uuid));
    EXPECT_EQ(device->friendlyName(), QStringLiteral("Test Renderer"));
    EXPECT_EQ(device->host(), hosts->host(2).address);
    EXPECT_TRUE(device->canControlVolume());
    EXPECT_TRUE(device->canMute());
    EXPECT_EQ(registry->rendererDeviceWithHost(hosts->host(2).address), device);

    // The user's choice becomes the current device and is remembered.
    ASSERT_TRUE(registry->setCurrentDeviceWithUUID(uuid, false));
    EXPECT_EQ(registry->currentDevice(), device);
    ASSERT_NE(registry->currentMediaRenderer(), nullptr);
    ASSERT_NE(registry->currentMediaRenderer()->deviceData(), nullptr);
    EXPECT_EQ(orv::Settings::standard().stringValue(QStringLiteral("LastSelectedDeviceUUID")), uuid);

    // Actions through the UPnP library, answered by the renderer.
    auto* bridge = service->mediaController();
    const auto record = bridge->FindDeviceDataForUUID(uuid);
    ASSERT_NE(record, nullptr);
    auto task = std::make_shared<RecordingTask>();
    ASSERT_TRUE(bridge->SetVolume(record, task, 0.5f));
    EXPECT_EQ(lastCall(*task, 2), QStringLiteral("set volume"));
    ASSERT_TRUE(bridge->GetVolume(record, task));
    EXPECT_EQ(lastCall(*task, 4), QStringLiteral("volume 0.5"));
    bridge->GetTransportInfo(record, task);
    EXPECT_TRUE(lastCall(*task, 6).startsWith(QStringLiteral("transport ")))
        << lastCall(*task, 6).toStdString();
}

// rygel's playbin renderer beside gmediarender on the same host: both are admitted.
TEST_F(RealRenderers, RygelIsAdmittedBesideGmediarender)
{
    const QString home = testing_support::makeTempDir();
    QFile config(home + QStringLiteral("/rygel.conf"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(
        "[general]\nupnp-enabled=true\nenable-transcoding=false\n"
        "[Playbin]\nenabled=true\ntitle=Test Rygel\n"
        "audio-sink=fakesink sync=true\nvideo-sink=fakesink sync=true\n");
    for (const char* plugin :
         {"MediaExport", "Tracker", "Tracker3", "LMS", "External", "MPRIS", "Ruih", "GstLaunch"})
        config.write(QByteArray("[") + plugin + "]\nenabled=false\n");
    config.close();
    const QString script = QStringLiteral(
                               "HOME=%1 XDG_CONFIG_HOME=%1 XDG_CACHE_HOME=%1 XDG_DATA_HOME=%1 "
                               "exec dbus-run-session -- rygel -c %1/rygel.conf -n %2")
                               .arg(home, hosts->host(2).interfaceName);
    ASSERT_NE(hosts->start(2, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}), nullptr);

    startStack();
    const QString peer = hosts->host(2).address;
    auto onPeer = [&] {
        int count = 0;
        for (const auto& device : registry->rendererDevices()) count += device->host() == peer;
        return count;
    };
    ASSERT_TRUE(runUntil([&] { return onPeer() == 2; }, kDiscoveryTimeoutMs)) << onPeer();
    bool rygel = false;
    for (const auto& device : registry->rendererDevices())
        rygel = rygel || device->friendlyName().value_or(QString()).contains(QLatin1String("Rygel"));
    EXPECT_TRUE(rygel);
}

TEST_F(RealRenderers, AByeByeTakesTheRendererOutOfTheRegistry)
{
    startStack();
    ASSERT_TRUE(waitForRenderer());
    ASSERT_TRUE(registry->setCurrentDeviceWithUUID(uuid, false));
    renderer->terminate();
    // gmediarender may leave without a word: its host says goodbye for it.
    hosts->run(
        2, QStringLiteral("/usr/bin/python3"),
        {testing_support::sourceDir() + QStringLiteral("/tests/dlna/ssdp_peer.py"), QStringLiteral("byebye"),
         hosts->host(2).address, QStringLiteral("uuid:") + uuid + QStringLiteral("::upnp:rootdevice")});
    ASSERT_TRUE(runUntil([&] { return registry->indexOfDeviceWithUUID(uuid) < 0; }, 10000));
    EXPECT_EQ(registry->currentDevice(), nullptr);
    EXPECT_EQ(service->mediaController()->FindDeviceDataForUUID(uuid), nullptr);
}

TEST_F(RealRenderers, ARememberedRendererIsInspectedAgainWithoutASearch)
{
    startStack();
    ASSERT_TRUE(waitForRenderer());
    ASSERT_TRUE(runUntil([&] { return service->rememberedDevices().contains(uuid); }));
    stopStack();  // writes the remembered devices
    QFile stored(orv::Settings::standard().filePath());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stored.readAll().contains(uuid.toUtf8()));

    startStack(false);  // a new run: no search is sent
    const QVariantMap entry = service->rememberedDevices().value(uuid).toMap();
    EXPECT_EQ(entry.value(QStringLiteral("FriendlyName")).toString(), QStringLiteral("Test Renderer"));
    service->lookForKnownDevices();
    EXPECT_TRUE(waitForRenderer());
}

// DHCP gave the television a new address since the last run. The remembered address belongs
// to nobody, so its inspection waits for an ARP answer that never comes; the renderer's
// answers to the search, from its new address, are inspected there meanwhile, and the
// remembered entry moves along.
TEST_F(RealRenderers, ARendererWithANewAddressIsInspectedThereAndRememberedThere)
{
    // As slow to give up on the old address as a busy LAN: the old inspection stays pending
    // while every answer to the search arrives.
    ASSERT_EQ(
        hosts
            ->run(1, QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral("echo 30 > /proc/sys/net/ipv4/neigh/%1/mcast_solicit")
                                             .arg(hosts->host(1).interfaceName)})
            .exitCode,
        0);
    orv::Settings::standard().setValue(
        QLatin1String(ORNXUPnPServiceWrapper::kKnownDevicesKey),
        QVariantMap{{uuid, QVariantMap{{QStringLiteral("Location"),
                                        QStringLiteral("http://10.77.0.12:49152/description.xml")},
                                       {QStringLiteral("ModelName"), QStringLiteral("gmediarender")},
                                       {QStringLiteral("FriendlyName"), QStringLiteral("Test Renderer")}}}});
    startStack();
    // The search answers come within its MX of 5 s; the old address is given up after 10 s.
    ASSERT_TRUE(runUntil([&] { return registry->indexOfDeviceWithUUID(uuid) >= 0; }, 9000));
    const QString host = hosts->host(2).address;
    EXPECT_TRUE(runUntil(
        [&] {
            return QUrl(service->rememberedDevices()
                            .value(uuid)
                            .toMap()
                            .value(QStringLiteral("Location"))
                            .toString())
                       .host() == host;
        },
        5000))
        << service->rememberedDevices()
               .value(uuid)
               .toMap()
               .value(QStringLiteral("Location"))
               .toString()
               .toStdString();
}

// The television is unplugged and comes back with another address (DHCP) and the same UDN,
// without a goodbye. Its announcements from there find it there within seconds (its old entry
// would have lived for its max-age of 100 s), and it stays the selected device.
TEST_F(RealRenderers, ARendererBackAtANewAddressWithoutAGoodbyeIsFoundThereAndStaysSelected)
{
    startStack();
    ASSERT_TRUE(waitForRenderer());
    ASSERT_TRUE(registry->setCurrentDeviceWithUUID(uuid, false));
    const auto controller = registry->currentMediaRenderer();
    ASSERT_NE(controller, nullptr);
    // Selected and idle, as a television stays between uses.
    ASSERT_TRUE(runUntil(
        [&] { return !controller->initializing() && controller->taskManager()->tasks().empty(); }, 15000));
    ASSERT_EQ(::kill(renderer->pid(), SIGKILL), 0);
    ASSERT_TRUE(renderer->waitForFinished(5000));
    const QString moved = addressInHost2Subnet(3);
    // The kernel drops the multicast route with the interface's last IPv4 address: added again.
    ASSERT_EQ(inHost2(QStringLiteral("ip -4 addr flush dev %1 && ip addr add %2/24 dev %1 && "
                                     "ip route add 239.0.0.0/8 dev %1")
                          .arg(hosts->host(2).interfaceName, moved)),
              0);
    ASSERT_NE(startRenderer(uuid, QStringLiteral("Test Renderer")), nullptr);

    auto hostOf = [](const ORNXMediaControllerWrapper::DevicePtr& device) {
        return device ? device->host().value_or(QString()) : QString();
    };
    EXPECT_TRUE(runUntil(
        [&] {
            return hostOf(registry->deviceAtIndex(registry->indexOfDeviceWithUUID(uuid))) == moved &&
                   hostOf(registry->currentDevice()) == moved;
        },
        kDiscoveryTimeoutMs))
        << "listed at "
        << hostOf(registry->deviceAtIndex(registry->indexOfDeviceWithUUID(uuid))).toStdString()
        << ", current " << hostOf(registry->currentDevice()).toStdString();
    EXPECT_EQ(registry->deviceCount(), 1);
    const auto record = service->mediaController()->FindDeviceDataForUUID(uuid);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->location.host(), moved);
}

// A broken or hostile device floods the LAN with announcements of ever new renderers whose
// descriptions fail or succeed. A television switched on meanwhile is listed while the flood
// lasts, the television the user used stays remembered however many renderers the flood
// registers, and the log line of each registration names that device alone.
TEST_F(RealRenderers, AFloodOfRenderersHidesNoTelevisionAndPushesOutNoUsedOne)
{
    testing_support::LogCapture log;
    ASSERT_TRUE(log.isOpen());
    startStack();
    ASSERT_TRUE(waitForRenderer());
    ASSERT_TRUE(registry->setCurrentDeviceWithUUID(uuid, false));  // its answer makes it used
    ASSERT_TRUE(runUntil(
        [&] { return service->rememberedDevices().value(uuid).toMap().contains(QStringLiteral("UsedAt")); },
        10000));

    // 15 new renderers a second for 30 s, each with a lease of 10 s: just under the pace at
    // which the control point holds an address back, so that they fill the remembered list.
    const QString floodAddress = addressInHost2Subnet(9);
    ASSERT_EQ(
        inHost2(QStringLiteral("ip addr add %1/24 dev %2").arg(floodAddress, hosts->host(2).interfaceName)),
        0);
    auto* flood = hosts->start(2, QStringLiteral("/usr/bin/python3"),
                               {testing_support::sourceDir() + QStringLiteral("/tests/dlna/ssdp_peer.py"),
                                QStringLiteral("flood"), floodAddress, QStringLiteral("8098"),
                                QStringLiteral("450"), QStringLiteral("30"), QStringLiteral("10")});
    ASSERT_EQ(flood->readLine(5000).value_or(QByteArray()).trimmed(), QByteArray("ready"));
    testing_support::runFor(3000);  // well under way

    const QString late = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_NE(
        startRenderer(late, QStringLiteral("Late Renderer"), {QStringLiteral("-p"), QStringLiteral("49400")}),
        nullptr);
    EXPECT_TRUE(runUntil([&] { return registry->indexOfDeviceWithUUID(late) >= 0; }, kDiscoveryTimeoutMs));

    // Waits with the main thread running: the registry takes the flood's renderers there.
    ASSERT_TRUE(runUntil(
        [&] {
            const auto line = flood->readLine(10);
            return line && line->trimmed() == "done";
        },
        60000))
        << "the flood ended";
    testing_support::runFor(1000);  // the last of them are registered
    EXPECT_GT(log.text().count("remembered devices: forgetting"), 0) << "the flood filled the list";
    const QVariantMap remembered = service->rememberedDevices();
    EXPECT_TRUE(remembered.contains(uuid));
    EXPECT_LE(remembered.size(), ORNXUPnPServiceWrapper::kMaxRememberedDevices);

    const QStringList entries = QString::fromUtf8(log.text())
                                    .split(QRegularExpression(QStringLiteral("\n(?=\\d{4}-\\d\\d-\\d\\d )")));
    int registrations = 0;
    for (const QString& entry : entries) {
        if (!entry.contains(QLatin1String("PlayOut device registered")) || !entry.contains(late)) continue;
        ++registrations;
        EXPECT_FALSE(entry.contains(uuid)) << entry.left(2000).toStdString();
    }
    EXPECT_EQ(registrations, 1);
}

// A television switched off over several starts is what the remembered devices are for: an
// entry whose inspection keeps failing is never dropped.
TEST_F(RealRenderers, ARememberedDeviceThatDoesNotAnswerIsKeptOverManyStarts)
{
    testing_support::LogCapture log;
    ASSERT_TRUE(log.isOpen());
    const QString location = QStringLiteral("http://%1:9/switched-off.xml").arg(hosts->host(2).address);
    orv::Settings::standard().setValue(
        QLatin1String(ORNXUPnPServiceWrapper::kKnownDevicesKey),
        QVariantMap{{QStringLiteral("switched-off-tv"),
                     QVariantMap{{QStringLiteral("Location"), location},
                                 {QStringLiteral("FriendlyName"), QStringLiteral("Bedroom TV")}}}});
    for (int run = 1; run <= 4; ++run) {
        startStack();
        ASSERT_TRUE(runUntil(
            [&] { return log.text().count("description of switched-off-tv not fetched") >= run; }, 10000));
        testing_support::runFor(200);  // the answer reaches the discovery service
        stopStack();
    }
    const QVariantMap stored =
        orv::Settings::standard().dictionaryValue(QLatin1String(ORNXUPnPServiceWrapper::kKnownDevicesKey));
    EXPECT_EQ(
        stored.value(QStringLiteral("switched-off-tv")).toMap().value(QStringLiteral("Location")).toString(),
        location);
}

TEST_F(RealRenderers, OneSearchIsExactlyFourMSearchesWithMx5AndOurUserAgent)
{
    auto* listener = hosts->start(2, QStringLiteral("/usr/bin/python3"),
                                  {testing_support::sourceDir() + QStringLiteral("/tests/dlna/ssdp_peer.py"),
                                   QStringLiteral("listen"), hosts->host(2).address, QStringLiteral("6")});
    ASSERT_EQ(listener->readLine(5000).value_or(QByteArray()).trimmed(), QByteArray("ready"));
    startStack();
    QList<QByteArray> searches;
    while (auto line = listener->readLine(8000)) {
        if (line->trimmed() == "done") break;
        searches.append(line->trimmed());
    }
    ASSERT_EQ(searches.size(), 4) << searches.join('\n').toStdString();
    const QStringList targets = UPnPManager::rendererSearchTargets();
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(searches[i].contains("ST: " + targets[i].toUtf8() + "\\r\\n"))
            << searches[i].toStdString();
        EXPECT_TRUE(searches[i].contains("MX: 5\\r\\n")) << searches[i].toStdString();
        EXPECT_TRUE(searches[i].contains("USER-AGENT: Orvantide\\r\\n")) << searches[i].toStdString();
    }
}

// A start as the product makes it: the address monitor's first report (the address, then
// availability) reloads the registry while the services start. The remembered device is
// fetched first, then exactly one set of four M-SEARCHes goes out.
TEST_F(RealRenderers, AStartInspectsRememberedDevicesBeforeItsOneSetOfSearches)
{
    constexpr int kPort = 8099;
    auto* listener = hosts->start(
        2, QStringLiteral("/usr/bin/python3"),
        {testing_support::sourceDir() + QStringLiteral("/tests/dlna/ssdp_peer.py"), QStringLiteral("listen"),
         hosts->host(2).address, QStringLiteral("6"), QString::number(kPort)});
    ASSERT_EQ(listener->readLine(5000).value_or(QByteArray()).trimmed(), QByteArray("ready"));
    const QString location =
        QStringLiteral("http://%1:%2/remembered.xml").arg(hosts->host(2).address).arg(kPort);
    orv::Settings::standard().setValue(
        QLatin1String(ORNXUPnPServiceWrapper::kKnownDevicesKey),
        QVariantMap{{QStringLiteral("remembered-tv"),
                     QVariantMap{{QStringLiteral("Location"), location},
                                 {QStringLiteral("ModelName"), QStringLiteral("Model")},
                                 {QStringLiteral("FriendlyName"), QStringLiteral("Remembered TV")}}}});
    startStack(false);
    // The order is the point here, not the head start: a slow machine still answers in time.
    service->setKnownDevicesHeadStartForTesting(20'000'000'000);
    for (int i = 0; i < 2; ++i)
        orv::NotificationCenter::defaultCenter().post(ORNXNetworkingWiFiIPAddressChangedNotification,
                                                      nullptr);
    service->start();
    QList<QByteArray> lines;
    while (auto line = listener->readLine(8000)) {
        if (line->trimmed() == "done") break;
        lines.append(line->trimmed());
    }
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.front(), QByteArray("GET /remembered.xml")) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.count(QByteArray("GET /remembered.xml")), 1);
    const auto searches =
        std::count_if(lines.begin(), lines.end(), [](const QByteArray& l) { return l.contains("M-SEARCH"); });
    EXPECT_EQ(searches, 4) << lines.join('\n').toStdString();
}

// The application starts at login before the network is up: the stack cannot start on the
// address while its link is down, and starts by itself once the link is up and its IPv6
// address has been checked, without a restart. The link is real, and so is the time: the
// kernel says when the address is usable (actions through the library are tested in
// UPnPLibraryAnswersTest).
TEST_F(RealRenderers, TheStackStartsWhenALinkThatWasDownComesUp)
{
    const QString link = hosts->host(1).interfaceName;
    const auto setLink = [&](const char* state) {
        return hosts
            ->run(1, QStringLiteral("ip"),
                  {QStringLiteral("link"), QStringLiteral("set"), link, QLatin1String(state)})
            .exitCode;
    };
    ASSERT_EQ(setLink("down"), 0);
    startStack();
    service->rememberedDevices();  // the start's work on the queue has run
    EXPECT_FALSE(service->manager().isStarted());
    ASSERT_EQ(setLink("up"), 0);
    // Retries every second at first: one of them finds the link up and its address checked
    // (about 2 s).
    EXPECT_TRUE(runUntil([&] { return service->manager().isStarted(); },
                         int(ORNXUPnPServiceWrapper::kQuickLibraryRetries *
                             ORNXUPnPServiceWrapper::kFirstLibraryRetryNs / 1'000'000)));
}

// The link comes up late and its IPv6 addresses stay tentative for a while (more duplicate
// probes than usual): the UPnP library cannot start meanwhile, so nothing is searched or
// offered, and the renderer found once it runs answers its GetProtocolInfo, the first action
// of every renderer, instead of failing it for good.
TEST_F(RealRenderers, ARendererFoundAfterALateLinkIsOfferedOnlyOnceItCanBeControlled)
{
    testing_support::LogCapture log;
    ASSERT_TRUE(log.isOpen());
    const QString link = hosts->host(1).interfaceName;
    const auto inHost1 = [&](const QString& script) {
        return hosts->run(1, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}).exitCode;
    };
    ASSERT_EQ(
        inHost1(QStringLiteral("ip link set %1 down && echo 8 > /proc/sys/net/ipv6/conf/%1/dad_transmits")
                    .arg(link)),
        0);
    startStack();
    service->rememberedDevices();  // the start's work on the queue has run
    ASSERT_EQ(inHost1(QStringLiteral("ip link set %1 up").arg(link)), 0);
    // The address monitor's report of the link that came up.
    orv::NotificationCenter::defaultCenter().post(ORNXNetworkingWiFiIPAddressChangedNotification, nullptr);
    ASSERT_TRUE(runUntil(
        [&] {
            return registry->indexOfDeviceWithUUID(uuid) >= 0 &&
                   log.text().contains("GetProtocolInfoResult:  SUCCESS");
        },
        25000))
        << "found: " << (registry->indexOfDeviceWithUUID(uuid) >= 0);
    EXPECT_FALSE(log.text().contains("GetProtocolInfoResult:  FAILURE"));
}

// Pause, seek, volume, mute and stop of a playing item, each through the controller's task
// queue, on gmediarender; the item is started with plain actions and served from host 1.
TEST_F(RealRenderers, TheControllerPausesSeeksSetsVolumeMutesAndStopsGmediarender)
{
    const QString folder = testing_support::makeTempDir();
    const auto made = testing_support::ChildProcess::run(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
         QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=120:sample_rate=8000"),
         QStringLiteral("-y"), folder + QStringLiteral("/tone.wav")},
        {}, 60000);
    ASSERT_TRUE(made.finished && made.exitCode == 0) << made.err.toStdString();
    auto* files =
        hosts->start(1, QStringLiteral("/usr/bin/python3"),
                     {testing_support::sourceDir() + QStringLiteral("/tests/peers/http-file-server.py"),
                      hosts->host(1).address, QStringLiteral("8765"), folder});
    ASSERT_EQ(files->readLine(5000).value_or(QByteArray()).trimmed(), QByteArray("listening"));
    const QString url = QStringLiteral("http://%1:8765/tone.wav").arg(hosts->host(1).address);

    startStack();
    ASSERT_TRUE(waitForRenderer());
    ASSERT_TRUE(registry->setCurrentDeviceWithUUID(uuid, false));
    const auto controller = registry->currentMediaRenderer();
    ASSERT_NE(controller, nullptr);
    const auto queue = controller->taskManager();
    auto idle = [&] { return !controller->initializing() && queue->tasks().empty(); };
    ASSERT_TRUE(runUntil(idle, 15000));

    // The item the controller will recognise on the device: an audio item polls fast.
    auto item = ORNXMediaItem::createWithID(QStringLiteral("tone"), 0, ORNXMediaTypeAudio);
    controller->setLastRequestedURI(url);
    controller->setLastRequestedMediaItem(item);
    auto* bridge = service->mediaController();
    const auto record = bridge->FindDeviceDataForUUID(uuid);
    ASSERT_NE(record, nullptr);
    auto start = std::make_shared<RecordingTask>();
    bridge->SetAVTransportURI(record, url, QString(), start);
    ASSERT_TRUE(runUntil([&] { return start->calls().size() >= 1; }, 10000));
    bridge->Play(record, start);
    const auto state = controller->state();
    // A request is done once the queue is empty and a poll has seen its effect.
    auto reached = [&](int32_t transport) {
        return runUntil([&] { return idle() && state->transportState() == transport; }, 15000);
    };
    controller->addUpdateTask();
    ASSERT_TRUE(runUntil([&] { return controller->currentMediaItem() == item; }, 15000));
    ASSERT_TRUE(reached(ORNXRendererTransportStatePlaying)) << state->transportStateString().toStdString();

    // The renderer's pipeline takes a moment to run: act once its position moves.
    auto moving = [&] {
        const double from = state->trackPosition();
        return runUntil([&] { return state->trackPosition() > from; }, 15000);
    };
    ASSERT_TRUE(moving());

    controller->addPauseTask();
    ASSERT_TRUE(reached(ORNXRendererTransportStatePausedPlayback))
        << state->transportStateString().toStdString();
    controller->addPauseTask();
    ASSERT_TRUE(reached(ORNXRendererTransportStatePlaying)) << state->transportStateString().toStdString();
    ASSERT_TRUE(moving());

    controller->addSeekTask(60);
    ASSERT_TRUE(runUntil([&] { return idle() && state->trackPosition() >= 59; }, 10000))
        << state->trackPosition();
    EXPECT_LT(state->trackPosition(), 90);

    auto probe = std::make_shared<RecordingTask>();
    controller->setVolume(0.4f);
    ASSERT_TRUE(runUntil(idle, 10000));
    ASSERT_TRUE(bridge->GetVolume(record, probe));
    EXPECT_EQ(lastCall(*probe, 2), QStringLiteral("volume 0.4"));

    const bool muted = controller->mute();
    controller->toggleMute();
    EXPECT_EQ(controller->mute(), !muted);
    ASSERT_TRUE(runUntil(idle, 10000));
    ASSERT_TRUE(bridge->GetMute(record, probe));
    EXPECT_EQ(lastCall(*probe, 4), QStringLiteral("mute %1").arg(!muted));

    controller->addStopTask();
    ASSERT_TRUE(runUntil(idle, 10000));
    bridge->GetTransportInfo(record, probe);
    EXPECT_TRUE(lastCall(*probe, 6).startsWith(QStringLiteral("transport STOPPED")))
        << lastCall(*probe, 6).toStdString();
}

}  // namespace

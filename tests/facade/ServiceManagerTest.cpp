#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "LoopbackServices.h"
#include "ORNXCommon/ORNXCore.h"
#include "facade/ORNXServiceManager.h"
#include "fakes/FakeFeatures.h"
#include "platform/Clock.h"
#include "server/http/ORNXHTTPServer.h"
#include "server/proxy/ORNXProxyService.h"
#include "support/ChildProcess.h"

namespace {

using testing_support::ChildProcess;

struct Manager {
    std::shared_ptr<LoopbackServices> services = LoopbackServices::create();
    std::shared_ptr<FakeFeatures> features = std::make_shared<FakeFeatures>();
    std::unique_ptr<ORNXServiceManager> manager;
    Manager()
    {
        auto f = features;
        manager = std::make_unique<ORNXServiceManager>(services->parts(), [f] { return f; });
    }
};

int curlStatus(const QString& url, const QString& method = QStringLiteral("GET"))
{
    const auto result = ChildProcess::run(
        QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                 QStringLiteral("-w"), QStringLiteral("%{http_code}"), QStringLiteral("-X"),
                                 method, QStringLiteral("--max-time"), QStringLiteral("5"), url});
    return result.out.toInt();
}

TEST(ServiceManagerTest, StartsHttpThenProxyThenClientsThenDiscoveryOnLoopback)
{
    Manager m;
    m.manager->start();
    const auto steps = m.services->steps();
    ASSERT_EQ(m.services->calls(), (QStringList{"http.create", "cast:FAKECAST", "roku:fake-roku-app",
                                                "finders", "discovery.start"}));
    EXPECT_FALSE(steps[0].proxyListening) << "the proxy started before the HTTP server";
    for (size_t i = 1; i < steps.size(); ++i) {
        EXPECT_TRUE(steps[i].httpListening) << steps[i].call.toStdString();
        EXPECT_TRUE(steps[i].proxyListening) << steps[i].call.toStdString();
    }
    EXPECT_TRUE(m.manager->isStarted());
    EXPECT_EQ(m.manager->httpServerError(), QString());
    EXPECT_TRUE(m.manager->httpServerURL().startsWith(QLatin1String("http://127.0.0.1:")));
}

// The published playback state must follow the registry before discovery fills it, and only
// once the feature set is known (the device-and-media API reads it when it is made).
TEST(ServiceManagerTest, ThePublishedStateFollowsTheRegistryAfterTheClientsAndBeforeDiscovery)
{
    auto services = LoopbackServices::create();
    auto features = std::make_shared<FakeFeatures>();
    auto parts = services->parts();
    QStringList seenAtFollow;
    int follows = 0;
    parts.followRegistry = [&] {
        ++follows;
        seenAtFollow = services->calls();
    };
    ORNXServiceManager manager(parts, [features] { return features; });
    manager.start();
    EXPECT_EQ(follows, 1);
    EXPECT_EQ(seenAtFollow, (QStringList{"http.create", "cast:FAKECAST", "roku:fake-roku-app", "finders"}));
    EXPECT_EQ(services->calls().last(), QStringLiteral("discovery.start"));
}

TEST(ServiceManagerTest, EachDeviceClientStartsOnlyWithItsSwitch)
{
    struct Case {
        const char* name;
        bool cast, relay, roku, samsung, lg;
        QStringList calls;
    };
    const Case cases[] = {
        {"all off", false, false, false, false, false, {"http.create", "finders", "discovery.start"}},
        {"all on",
         true,
         true,
         true,
         true,
         true,
         {"http.create", "cast:FAKECAST", "relay", "roku:fake-roku-app", "samsung", "lg", "finders",
          "discovery.start"}},
        {"relay and LG",
         false,
         true,
         false,
         false,
         true,
         {"http.create", "relay", "lg", "finders", "discovery.start"}},
    };
    for (const auto& c : cases) {
        Manager m;
        m.features->chromecast = c.cast;
        m.features->rud = c.relay;
        m.features->roku = c.roku;
        m.features->samsungNative = c.samsung;
        m.features->lgNative = c.lg;
        m.manager->start();
        EXPECT_EQ(m.services->calls(), c.calls) << c.name;
    }
}

TEST(ServiceManagerTest, StartTwiceAndStopBeforeStartChangeNothing)
{
    Manager m;
    m.manager->stop();
    EXPECT_TRUE(m.services->calls().isEmpty());
    m.manager->start();
    const auto server = m.manager->httpServer();
    m.manager->start();
    EXPECT_EQ(m.services->serversMade(), 1);
    EXPECT_EQ(m.manager->httpServer(), server);
    EXPECT_EQ(m.services->calls().count(QStringLiteral("discovery.start")), 1);
}

TEST(ServiceManagerTest, StopDropsTheServerBeforeDiscoveryAndStopsTheProxyLast)
{
    Manager m;
    m.manager->start();
    const quint16 port = m.manager->httpServer()->port();
    m.manager->stop();
    const auto steps = m.services->steps();
    ASSERT_EQ(steps.back().call, QStringLiteral("discovery.stop"));
    EXPECT_FALSE(steps.back().httpListening);
    EXPECT_FALSE(LoopbackServices::listening(port));
    EXPECT_TRUE(steps.back().proxyListening);
    EXPECT_FALSE(m.manager->proxyService()->running());
    EXPECT_EQ(m.manager->httpServer(), nullptr);
    EXPECT_FALSE(m.manager->isStarted());
    // A new start brings everything up again.
    m.manager->start();
    EXPECT_TRUE(m.manager->proxyService()->running());
    EXPECT_EQ(m.services->serversMade(), 2);
}

TEST(ServiceManagerTest, StartAfterStopDeviceDiscoveryKeepsTheOneHttpServer)
{
    Manager m;
    m.manager->start();
    const auto server = m.manager->httpServer();
    m.manager->stopDeviceDiscovery();
    EXPECT_FALSE(m.manager->isStarted());
    EXPECT_TRUE(m.services->calls().contains(QStringLiteral("discovery.stopLooking")));
    EXPECT_TRUE(m.services->calls().contains(QStringLiteral("cast.stopScan")));
    m.manager->start();
    EXPECT_EQ(m.services->serversMade(), 1);
    EXPECT_EQ(m.manager->httpServer(), server);
    EXPECT_TRUE(LoopbackServices::listening(server->port()));
    EXPECT_EQ(m.services->calls().count(QStringLiteral("discovery.start")), 2);
}

TEST(ServiceManagerTest, RefreshKeepsAnAnsweringServerAndReplacesADeadOne)
{
    Manager m;
    m.manager->start();
    const auto server = m.manager->httpServer();
    m.manager->refresh();  // the server answers "/" with some status: alive
    EXPECT_EQ(m.manager->httpServer(), server);
    EXPECT_EQ(m.services->calls().count(QStringLiteral("discovery.search")), 1);

    server->stop();
    m.manager->refresh();
    const auto replacement = m.manager->httpServer();
    ASSERT_NE(replacement, server);
    EXPECT_TRUE(LoopbackServices::listening(replacement->port()));
    EXPECT_EQ(m.services->calls().count(QStringLiteral("discovery.search")), 2);
}

TEST(ServiceManagerTest, RefreshDevicesShowsNetworkActivityForFiveSecondsPerCall)
{
    orv::FakeClock clock;
    orv::ScopedClock scoped(clock);
    Manager m;
    const auto activity = [base = ORNXCore::ornxCore().networkActivityCounter()] {
        return ORNXCore::ornxCore().networkActivityCounter() - base;
    };
    m.manager->refreshDevices();
    EXPECT_EQ(activity(), 1);
    clock.advanceMs(2000);
    m.manager->refreshDevices();
    EXPECT_EQ(activity(), 2);
    clock.advanceMs(2999);
    EXPECT_EQ(activity(), 2);
    clock.advanceMs(1);
    EXPECT_EQ(activity(), 1) << "the first call's five seconds are over";
    clock.advanceMs(2000);
    EXPECT_EQ(activity(), 0);
}

TEST(ServiceManagerTest, AFileToPlayIsTheOnlyFileItsFolderServes)
{
    Manager m;
    m.manager->start();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"clip.mp4", "private.txt"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("data");
    }
    const QUrl url = m.manager->URLForFileToPlay(dir.filePath(QStringLiteral("clip.mp4")));
    ASSERT_TRUE(url.isValid());
    EXPECT_TRUE(url.path().endsWith(QLatin1String("/clip.mp4")));
    EXPECT_EQ(curlStatus(url.toString()), 200);
    QUrl neighbour = url;
    neighbour.setPath(url.path().replace(QLatin1String("clip.mp4"), QLatin1String("private.txt")));
    EXPECT_NE(curlStatus(neighbour.toString()), 200);

    struct Refused {
        const char* name;
        QString path;
    };
    const Refused refused[] = {
        {"relative path", QStringLiteral("clip.mp4")},
        {"missing file", dir.filePath(QStringLiteral("none.mp4"))},
        {"a folder", dir.path()},
    };
    for (const auto& r : refused) EXPECT_FALSE(m.manager->URLForFileToPlay(r.path).isValid()) << r.name;
}

}  // namespace

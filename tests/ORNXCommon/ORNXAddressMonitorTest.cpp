#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "CommonTestPrinters.h"
#include "ORNXCommon/ORNXAddressMonitor.h"
#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXCommon/ORNXReachability.h"
#include "platform/Clock.h"
#include "platform/Completion.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"
#include "support/NetnsHosts.h"
#include "support/RunLoop.h"
#include "support/TimeScale.h"

namespace {

const QString kAddress = ORNXNetworkingWiFiIPAddressChangedNotification;
const QString kAvailability = ORNXNetworkingWiFiAvailabilityChangedNotification;

// The monitor scans host 1 of a pair of private hosts, whose interface the setting names.
class ORNXAddressMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::makeTempDir(true);
        hosts = std::make_unique<testing_support::NetnsHosts>(2);
        if (!hosts->ok()) GTEST_SKIP() << hosts->error().toStdString();
        ASSERT_TRUE(hosts->enterOnThisThread(1));
        interfaceName = hosts->host(1).interfaceName;
        orv::Settings::standard().setValue(QLatin1String(ORNXAddressMonitor::kInterfacesSetting),
                                           interfaceName);
    }
    void TearDown() override
    {
        orv::NotificationCenter::defaultCenter().removeObserver(this);
        orv::Settings::standard().remove(QLatin1String(ORNXAddressMonitor::kInterfacesSetting));
        if (hosts && hosts->ok()) hosts->leaveOnThisThread();
    }
    std::unique_ptr<ORNXAddressMonitor> makeMonitor()
    {
        auto monitor = std::make_unique<ORNXAddressMonitor>(this);
        orv::NotificationCenter::defaultCenter().addObserver(
            this, QString(),
            [this](const orv::Notification& n) {
                std::lock_guard lock(mutex);
                posted.push_back(n.name);
            },
            this);
        return monitor;
    }
    std::vector<QString> takePosted()
    {
        std::lock_guard lock(mutex);
        return std::exchange(posted, {});
    }
    void ip(const QStringList& args)
    {
        const auto result = hosts->run(1, QStringLiteral("ip"), args);
        ASSERT_TRUE(result.finished && result.exitCode == 0) << result.err.toStdString();
    }

    std::unique_ptr<testing_support::NetnsHosts> hosts;
    QString interfaceName;
    std::mutex mutex;
    std::vector<QString> posted;
};

TEST_F(ORNXAddressMonitorTest, AddingAndRemovingAddressesPostsInOrder)
{
    auto monitor = makeMonitor();
    monitor->updateWifiIPAddress();
    EXPECT_EQ(takePosted(), (std::vector<QString>{kAddress, kAddress, kAvailability}))
        << "new address, then the flip";
    EXPECT_EQ(monitor->wifiIPAddress(), QStringLiteral("10.77.0.1"));
    EXPECT_TRUE(monitor->wifiAvailable());

    monitor->updateWifiIPAddress();
    EXPECT_TRUE(takePosted().empty()) << "nothing changed";

    ip({"addr", "del", "10.77.0.1/24", "dev", interfaceName});
    monitor->updateWifiIPAddress();
    EXPECT_EQ(takePosted(), (std::vector<QString>{kAddress, kAvailability}));
    EXPECT_FALSE(monitor->wifiAvailable());
    EXPECT_EQ(monitor->wifiIPAddress(), QStringLiteral("10.77.0.1")) << "the last address is kept";

    ip({"addr", "add", "169.254.7.7/16", "dev", interfaceName});
    monitor->updateWifiIPAddress();
    EXPECT_TRUE(takePosted().empty()) << "a self-assigned address alone is no address";
    EXPECT_FALSE(monitor->wifiAvailable());

    ip({"addr", "add", "10.77.0.50/24", "dev", interfaceName});
    monitor->updateWifiIPAddress();
    EXPECT_EQ(takePosted(), (std::vector<QString>{kAddress, kAddress, kAvailability}));
    EXPECT_EQ(monitor->wifiIPAddress(), QStringLiteral("10.77.0.50"));

    ip({"addr", "del", "10.77.0.50/24", "dev", interfaceName});
    ip({"addr", "add", "10.77.0.60/24", "dev", interfaceName});
    monitor->updateWifiIPAddress();
    EXPECT_EQ(takePosted(), std::vector<QString>{kAddress}) << "moving to another address";
    EXPECT_EQ(monitor->wifiIPAddress(), QStringLiteral("10.77.0.60"));
}

TEST_F(ORNXAddressMonitorTest, OnlyTheNamedOrUsualInterfacesCount)
{
    orv::Settings::standard().setValue(QLatin1String(ORNXAddressMonitor::kInterfacesSetting),
                                       QStringLiteral("eth9, other"));
    auto monitor = makeMonitor();
    monitor->updateWifiIPAddress();
    EXPECT_TRUE(takePosted().empty());
    EXPECT_TRUE(monitor->wifiIPAddress().isNull());

    EXPECT_TRUE(
        ORNXAddressMonitor::isAcceptedInterface(QStringLiteral("lo"), 0x1 | 0x8, {QStringLiteral("lo")}))
        << "a named interface counts whatever its kind";
    const struct {
        const char* name;
        bool accepted;
    } defaults[] = {{"eth0", true}, {"enp3s0", true},   {"wlp2s0", true},
                    {"lo", false},  {"docker0", false}, {"vh1", false}};
    for (const auto& c : defaults)
        EXPECT_EQ(ORNXAddressMonitor::isAcceptedInterface(QLatin1String(c.name), 0x1, {}), c.accepted)
            << c.name;
    EXPECT_FALSE(ORNXAddressMonitor::isAcceptedInterface(QStringLiteral("eth0"), 0x0, {})) << "down";
    EXPECT_TRUE(
        ORNXAddressMonitor::isAcceptedInterface(QStringLiteral("usb0"), 0x1, {}, QStringLiteral("usb0")))
        << "the default route's";
    EXPECT_FALSE(ORNXAddressMonitor::isAcceptedInterface(QStringLiteral("tun0"), 0x1 | 0x10, {},
                                                         QStringLiteral("tun0")))
        << "a point-to-point tunnel, even with the default route";
    EXPECT_FALSE(ORNXAddressMonitor::isAcceptedInterface(QStringLiteral("usb0"), 0x1,
                                                         {QStringLiteral("eth1")}, QStringLiteral("usb0")))
        << "the setting overrides the default route";
}

// Without the setting, the interface of the default route counts whatever its name (a bridge
// here, then the test host's vh1); with no default route, neither does.
TEST_F(ORNXAddressMonitorTest, TheDefaultRoutesInterfaceCountsWhateverItsName)
{
    orv::Settings::standard().remove(QLatin1String(ORNXAddressMonitor::kInterfacesSetting));
    auto monitor = makeMonitor();
    monitor->updateWifiIPAddress();
    EXPECT_FALSE(monitor->wifiAvailable()) << "no default route, no usual name";
    EXPECT_TRUE(ORNXAddressMonitor::defaultRouteInterface().isEmpty());

    ip({"link", "add", "br-home", "type", "bridge"});
    ip({"addr", "add", "10.88.0.1/24", "dev", "br-home"});
    ip({"link", "set", "br-home", "up"});
    ip({"route", "add", "default", "via", "10.88.0.254", "dev", "br-home"});
    monitor->updateWifiIPAddress();
    EXPECT_EQ(ORNXAddressMonitor::defaultRouteInterface(), QStringLiteral("br-home"));
    EXPECT_TRUE(monitor->wifiAvailable());
    EXPECT_EQ(monitor->wifiIPAddress(), QStringLiteral("10.88.0.1"));
    EXPECT_EQ(monitor->wifiInterfaceName(), QStringLiteral("br-home"));

    ip({"route", "replace", "default", "via", "10.77.0.2", "dev", interfaceName});
    monitor->updateWifiIPAddress();
    EXPECT_EQ(monitor->wifiIPAddress(), QStringLiteral("10.77.0.1"))
        << "the route moved to " << interfaceName.toStdString();

    ip({"route", "del", "default"});
    takePosted();
    monitor->updateWifiIPAddress();
    EXPECT_FALSE(monitor->wifiAvailable());
    EXPECT_EQ(takePosted(), (std::vector<QString>{kAddress, kAvailability}));
}

TEST_F(ORNXAddressMonitorTest, ScansOnceASecondOfClockTime)
{
    orv::FakeClock clock;
    orv::Clock::setCurrent(&clock);
    const std::shared_ptr<void> restore(nullptr, [](void*) { orv::Clock::setCurrent(nullptr); });
    auto monitor = makeMonitor();
    monitor->checkTimers();
    clock.advanceMs(999);
    monitor->checkTimers();
    EXPECT_TRUE(takePosted().empty());
    clock.advanceMs(1);
    monitor->checkTimers();
    EXPECT_EQ(takePosted().size(), 3u);
    ip({"addr", "del", "10.77.0.1/24", "dev", interfaceName});
    clock.advanceMs(500);
    monitor->checkTimers();
    EXPECT_TRUE(takePosted().empty()) << "half a second after the last scan";
    clock.advanceMs(500);
    monitor->checkTimers();
    EXPECT_EQ(takePosted(), (std::vector<QString>{kAddress, kAvailability}));
}

// An observer of the network thread's scan waits for the main thread while the main thread
// scans too (start(), or asking for an address none is known of): the second scan must not
// wait for the first one's observers, or neither thread moves again.
TEST_F(ORNXAddressMonitorTest, AnObserverWaitingForTheMainThreadDoesNotBlockAScanThere)
{
    auto monitor = makeMonitor();
    std::promise<void> observerWaits;
    std::atomic<bool> mainThreadAnswered{false};
    std::atomic<bool> once{false};
    orv::NotificationCenter::defaultCenter().addObserver(this, kAvailability, [&](const orv::Notification&) {
        if (once.exchange(true)) return;
        orv::Completion done;
        orv::MainThread::post([token = done.token()] {});
        observerWaits.set_value();
        // Bounded, so that a blocked main thread fails the test instead of hanging it.
        mainThreadAnswered = done.waitFor(testing_support::scaled(std::chrono::seconds(5)));
    });
    std::thread scanner([&] { monitor->updateWifiIPAddress(); });
    observerWaits.get_future().wait();
    monitor->updateWifiIPAddress();
    EXPECT_EQ(monitor->wifiIPAddress(), QStringLiteral("10.77.0.1"));
    EXPECT_TRUE(testing_support::runUntil([&] { return mainThreadAnswered.load(); }));
    scanner.join();
    EXPECT_TRUE(mainThreadAnswered);
}

TEST_F(ORNXAddressMonitorTest, ReachabilityOfURLs)
{
    EXPECT_TRUE(ORNXReachability::isLocalNetworkURL(QUrl(QStringLiteral("http://10.77.0.2:8080/x"))));
    EXPECT_FALSE(ORNXReachability::isLocalNetworkURL(QUrl(QStringLiteral("http://192.0.2.1/x"))));
    EXPECT_FALSE(ORNXReachability::isLocalNetworkURL(QUrl(QStringLiteral("file:///tmp/x"))));
    EXPECT_TRUE(ORNXReachability::isLocalURL(QUrl(QStringLiteral("http://10.77.0.1/"))));
    EXPECT_TRUE(ORNXReachability::isLocalURL(QUrl(QStringLiteral("http://127.0.0.1/"))));
    EXPECT_FALSE(ORNXReachability::isLocalURL(QUrl(QStringLiteral("http://10.77.0.2/"))));
}

}  // namespace

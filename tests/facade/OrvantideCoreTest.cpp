#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "LoopbackServices.h"
#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "facade/ORNXServiceManager.h"
#include "facade/OrvantidePrivate.h"
#include "fakes/FakeFeatures.h"
#include "fakes/FakeOrvantideDelegate.h"
#include "fakes/FakeSDKFacade.h"
#include "platform/NotificationCenter.h"
#include "support/ChildProcess.h"

namespace {

// A local address monitor whose address comes and goes on request. Like the real one it
// reports a flip of availability synchronously, on the thread that noticed it.
class FakeWiFiMonitor : public OrvantideWiFiMonitor {
public:
    explicit FakeWiFiMonitor(bool available) : address_(available) {}
    void start() override { check(); }
    bool wifiAvailable() const override { return reported_.load(); }
    const void* sender() const override { return this; }
    // The address appears or goes; the next check reports it.
    void setAddress(bool present)
    {
        address_.store(present);
        check();
    }

private:
    void check()
    {
        if (reported_.exchange(address_.load()) != address_.load())
            orv::NotificationCenter::defaultCenter().post(ORNXNetworkingWiFiAvailabilityChangedNotification,
                                                          this);
    }
    std::atomic<bool> address_;
    std::atomic<bool> reported_{false};  // availability starts as NO
};

struct Core {
    std::shared_ptr<FakeWiFiMonitor> wifi;
    std::shared_ptr<LoopbackServices> services = LoopbackServices::create(false);
    std::unique_ptr<ORNXServiceManager> manager;
    std::unique_ptr<OrvantidePrivate> core;
    std::shared_ptr<FakeOrvantideDelegate> host = std::make_shared<FakeOrvantideDelegate>();

    explicit Core(bool wifiAtStart) : wifi(std::make_shared<FakeWiFiMonitor>(wifiAtStart))
    {
        auto features = std::make_shared<FakeFeatures>();
        manager = std::make_unique<ORNXServiceManager>(services->parts(), [features] { return features; });
        ORNXServiceManager* m = manager.get();
        core = std::make_unique<OrvantidePrivate>(
            OrvantidePrivate::Parts{wifi, [m]() -> ORNXServiceManager& { return *m; }, {}, {}});
    }
    ~Core()
    {
        core.reset();  // stops observing before the monitor goes
        manager.reset();
    }
    void start() { core->startWithDelegate(host, std::make_shared<FakeFeatures>()); }
};

TEST(OrvantideCoreTest, StatusSequencesFollowTheLocalAddress)
{
    struct Case {
        const char* name;
        bool wifiAtStart;
        std::vector<bool> changes;  // address present after the start
        std::vector<int32_t> statuses;
    };
    const Case cases[] = {
        {"address at start", true, {}, {0, 8, 9}},
        {"no address at start", false, {}, {8, 9}},
        {"address comes later: the saved status", false, {true}, {8, 9, 0}},
        {"lost and back while running", true, {false, true}, {0, 8, 9, 7, 9}},
        {"lost twice", true, {false, true, false, true}, {0, 8, 9, 7, 9, 7, 9}},
    };
    for (const auto& c : cases) {
        Core t(c.wifiAtStart);
        t.start();
        for (bool present : c.changes) t.wifi->setAddress(present);
        EXPECT_EQ(t.host->statuses(), c.statuses) << c.name;
        EXPECT_EQ(t.core->status(), c.statuses.back()) << c.name;
    }
}

TEST(OrvantideCoreTest, StatusChangesFromTheNetworkThreadAreAnnouncedWithTheCore)
{
    Core t(true);
    std::vector<int32_t> announced;
    orv::NotificationCenter::defaultCenter().addObserver(
        &announced, OrvantideStatusChangedNotification,
        [&](const orv::Notification&) { announced.push_back(t.core->status()); }, t.core.get());
    t.start();
    std::thread network([&] { t.wifi->setAddress(false); });
    network.join();
    orv::NotificationCenter::defaultCenter().removeObserver(&announced);
    EXPECT_EQ(announced, (std::vector<int32_t>{0, 8, 9, 7}));
    EXPECT_EQ(t.host->statuses(), announced);
}

TEST(OrvantideCoreTest, ASecondStartChangesNothing)
{
    Core t(true);
    t.start();
    auto other = std::make_shared<FakeOrvantideDelegate>();
    OrvantideStartOptions elsewhere;
    elsewhere.documentRoot = QStringLiteral("/elsewhere");
    t.core->startWithDelegate(other, nullptr, elsewhere);
    EXPECT_TRUE(other->statuses().empty());
    EXPECT_EQ(t.core->delegate(), t.host);
    ASSERT_NE(t.core->features(), nullptr);
    EXPECT_EQ(t.core->documentRoot(), QString(""));
    EXPECT_EQ(t.services->serversMade(), 1);
    EXPECT_EQ(t.services->calls().count(QStringLiteral("discovery.start")), 1);
}

TEST(OrvantideCoreTest, BeforeTheStartTheAccessorsHoldTheirInitialValues)
{
    Core t(true);
    EXPECT_TRUE(t.core->documentRoot().isNull());
    EXPECT_FALSE(t.core->getExtension());
    EXPECT_TRUE(t.core->preferredDeviceUuid().isNull());
    EXPECT_TRUE(t.core->runUPNPInExtension());
    EXPECT_EQ(t.core->httpServerURL(), QString());
    t.start();
    EXPECT_TRUE(t.core->httpServerURL().startsWith(QLatin1String("http://127.0.0.1:")));
}

TEST(OrvantideCoreTest, RelaysInternalNotificationsAsPublicOnes)
{
    const struct {
        QString internal;
        QString relayed;
    } relays[] = {
        {ORNXDidStartNetworkActivityNotification, OrvantideDidStartNetworkActivityNotification},
        {ORNXDidStopNetworkActivityNotification, OrvantideDidStopNetworkActivityNotification},
        {ORNXDidStopPlayingContent, OrvantideDidStopPlayingContent},
    };
    Core t(true);
    for (const auto& r : relays) {
        int seen = 0;
        orv::NotificationCenter::defaultCenter().addObserver(
            &seen, r.relayed, [&](const orv::Notification&) { ++seen; }, t.core.get());
        orv::NotificationCenter::defaultCenter().post(r.internal);
        orv::NotificationCenter::defaultCenter().removeObserver(&seen);
        EXPECT_EQ(seen, 1) << r.relayed.toStdString();
    }
}

TEST(OrvantideCoreTest, TheLogUploadResultBecomesAnAlertUnlessTheHostShowsItsOwn)
{
    struct Case {
        QString notification;
        bool hostShowsOwn;
        std::vector<QString> titles;
    };
    const Case cases[] = {
        {ORNXLoggerLogSentNotification, false, {QStringLiteral("Orvantide log sent")}},
        {ORNXLoggerLogNotSentNotification, false, {QStringLiteral("Orvantide log file not sent.")}},
        {ORNXLoggerLogSentNotification, true, {}},
    };
    for (const auto& c : cases) {
        Core t(true);
        t.start();
        t.host->setShowAlertAnswer(c.hostShowsOwn);
        orv::NotificationCenter::defaultCenter().post(c.notification);
        std::vector<QString> titles;
        for (const auto& alert : t.host->alerts()) {
            titles.push_back(alert.title);
            EXPECT_EQ(alert.type, 3);
        }
        EXPECT_EQ(titles, c.titles) << c.notification.toStdString();
        EXPECT_EQ(t.host->alertTypesAsked(), std::vector<int32_t>{3});
    }
}

TEST(OrvantideCoreTest, AHostWithoutHooksGetsNoDataAndNoErrorsFromTheServer)
{
    // The server reads the host through the installed facade; this host implements nothing.
    auto sdk = FakeSDKFacade::install();
    auto bare = std::make_shared<OrvantideDelegate>();
    sdk->setDelegate(bare);
    Core t(true);
    t.core->startWithDelegate(bare, std::make_shared<FakeFeatures>());
    EXPECT_EQ(t.core->status(), 9);
    const QString base = t.core->httpServerURL();
    sdk->setHttpServerURL(base);
    struct Case {
        const char* path;
        int status;
    };
    const Case cases[] = {
        {"/thinstream/0", 404},    // a segment the host cannot serve
        {"/mirror/unknown", 404},  // no such stream context
        {"/no/such/file.mp4", 404},
    };
    for (const auto& c : cases) {
        const auto result = testing_support::ChildProcess::run(
            QStringLiteral("curl"),
            {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
             QStringLiteral("%{http_code}"), QStringLiteral("--max-time"), QStringLiteral("5"),
             base + QString::fromLatin1(c.path)});
        EXPECT_EQ(result.out.toInt(), c.status) << c.path;
    }
    ORNXSDKFacade::install(nullptr);
}

}  // namespace

// The LG finder with the renderer registry: the support list's version test, how a found
// second-screen service and the television's DLNA renderer become one device (in either
// order, and only when the renderer is the LG television's), relay players, deferred
// activation and the one running search.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ORNXCommon/ORNXSDKFacade.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "dlna/ORNXMediaControllerWrapper.h"
#include "dlna/ORNXReceiverAppFinders.h"
#include "fakes/FakeFeatures.h"
#include "fakes/FakeSDKFacade.h"
#include "support/RunLoop.h"
#include "tvclients/SamsungLGFinders.h"
#include "tvclients/TVClientTestPrinters.h"
#include "tvclients/lg/LGTVFinderDevice.h"
#include "tvclients/lg/LGTVWSFinder.h"

namespace {

const QString kHost = QStringLiteral("10.0.0.5");

// Stands for the LG webOS device: what the finder reads and sets of it.
class FakeLGDevice : public ORNXRendererDevice, public LGTVFinderDevice {
public:
    FakeLGDevice(const QString& host, const QString& serviceUuid, bool relay)
        : serviceUuid_(serviceUuid), relay_(relay)
    {
        setHost(host);
        setUuid(QStringLiteral("lg-") + host + (relay ? QStringLiteral("-relay") : QString()));
        setFriendlyName(QStringLiteral("[LG] webOS TV"));
        setManufacturer(QStringLiteral("LG Electronics"));
        setAlias(QStringLiteral("LGDLNATV"));
    }
    std::shared_ptr<ORNXRendererDevice> rendererDevice() override { return shared_from_this(); }
    QString serviceUuid() const override { return serviceUuid_; }
    bool isFromRelay() const override { return relay_; }
    bool isActiveLGTVWSDevice() const override { return active_; }
    void setIsActiveLGTVWSDevice(bool active) override { active_ = active; }
    void setDLNAuuid(const QString& uuid) override { dlnaUuid = uuid; }
    void closeSocket() override { ++socketsClosed; }
    bool isAppInstalledInDevice(std::function<void(bool)>) override { return true; }

    QString dlnaUuid;
    int socketsClosed = 0;

private:
    const QString serviceUuid_;
    const bool relay_;
    bool active_ = false;
};

struct SearchLog {
    int made = 0, started = 0, stopped = 0, alive = 0;
};

class FakeDiscovery : public LGTVDiscovery {
public:
    explicit FakeDiscovery(SearchLog& log) : log_(log)
    {
        ++log_.made;
        ++log_.alive;
    }
    ~FakeDiscovery() override { --log_.alive; }
    void startDiscovery() override { ++log_.started; }
    void stopDiscovery() override { ++log_.stopped; }

private:
    SearchLog& log_;
};

std::shared_ptr<ORNXRendererDevice> renderer(const QString& maker, const QString& alias,
                                             const QString& host = kHost)
{
    auto device = std::make_shared<ORNXRendererDevice>();
    device->setUuid(QStringLiteral("dmr-") + host);
    device->setLocation(QStringLiteral("http://%1:1150/").arg(host));
    device->setHost(host);
    device->setFriendlyName(QStringLiteral("Television"));
    device->setManufacturer(maker);
    device->setAlias(alias);
    return device;
}

class LGTVWSFinderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        features->lgNative = true;
        sdk->setFeatures(features);
        ORNXMediaControllerWrapper::setDefaultWrapper(wrapper);
        ORNXReceiverAppFinders::install(
            std::make_shared<SamsungLGFinders>([] { return nullptr; }, [f = finder] { return f; }));
    }
    void TearDown() override
    {
        testing_support::runMainThreadUntilIdle();
        ORNXReceiverAppFinders::install(nullptr);
        ORNXMediaControllerWrapper::setDefaultWrapper(nullptr);
        ORNXSDKFacade::install(nullptr);
    }

    LGTVFoundService service(const QString& host = kHost, const QString& uuid = QStringLiteral("svc-1"))
    {
        return {host, uuid, [this, host, uuid] {
                    auto device = std::make_shared<FakeLGDevice>(host, uuid, false);
                    made.push_back(device);
                    return device;
                }};
    }
    std::vector<QString> registered()
    {
        testing_support::runMainThreadUntilIdle();
        std::vector<QString> uuids;
        for (const auto& device : wrapper->rendererDevices())
            uuids.push_back(device->uuid().value_or(QString()));
        return uuids;
    }

    std::shared_ptr<FakeFeatures> features = std::make_shared<FakeFeatures>();
    std::shared_ptr<FakeSDKFacade> sdk = FakeSDKFacade::install();
    std::shared_ptr<ORNXMediaControllerWrapper> wrapper = std::make_shared<ORNXMediaControllerWrapper>();
    SearchLog searches;
    std::shared_ptr<LGTVWSFinder> finder = LGTVWSFinder::create(
        {[this](std::weak_ptr<LGTVDiscoveryDelegate>) { return std::make_unique<FakeDiscovery>(searches); },
         [](const std::shared_ptr<ORNXRendererDevice>& player) {
             return std::make_shared<FakeLGDevice>(player->host().value_or(QString()), QString(), true);
         }});
    std::vector<std::shared_ptr<FakeLGDevice>> made;
};

struct VersionCase {
    const char* name;
    std::optional<QVariantList> list;
    double version;
    bool supported;
};

class LGVersion : public LGTVWSFinderTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(LGVersion, ListEntryAdmitsFromJustBelowToBelowTheNextHalfRelease)
{
    const auto& c = GetParam();
    if (c.list) finder->setLGNativeAppSupportList(*c.list);
    EXPECT_EQ(finder->isVersionAvailableForNativeApp(c.version), c.supported);
}

INSTANTIATE_TEST_SUITE_P(Table, LGVersion,
                         ::testing::Values(VersionCase{"JustBelowPassesOnSinglePrecision",
                                                       QVariantList{"3.0"}, 2.999, true},
                                           VersionCase{"Equal", QVariantList{"3.0"}, 3.0, true},
                                           VersionCase{"Inside", QVariantList{"3.0"}, 3.49, true},
                                           VersionCase{"InsideEdge", QVariantList{"3.0"}, 3.4989, true},
                                           VersionCase{"TooFarBelow", QVariantList{"3.0"}, 2.9989, false},
                                           VersionCase{"HalfReleaseAbove", QVariantList{"3.0"}, 3.499, false},
                                           VersionCase{"NextHalf", QVariantList{"3.0"}, 3.5, false},
                                           VersionCase{"NumberEntry", QVariantList{4.0}, 4.2, true},
                                           VersionCase{"SecondEntry", QVariantList{"3.0", "4.0"}, 4.0, true},
                                           VersionCase{"EmptyListRefuses", QVariantList{}, 4.0, false},
                                           VersionCase{"NoListAdmits", std::nullopt, 1.0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct MergeCase {
    const char* name;
    bool dlnaFirst;
    const char* maker;
    const char* alias;
};

class LGMerge : public LGTVWSFinderTest, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(LGMerge, ServiceAndRendererOfOneTelevisionBecomeOneDevice)
{
    const auto& c = GetParam();
    const auto dmr = renderer(QString::fromLatin1(c.maker), QString::fromLatin1(c.alias));
    if (c.dlnaFirst) {
        wrapper->addMediaRenderer(dmr);
        ASSERT_EQ(registered(), std::vector<QString>{"dmr-10.0.0.5"});
        finder->didFindWebOSService(service());
    } else {
        finder->didFindWebOSService(service());
        EXPECT_TRUE(registered().empty()) << "the device waits for the television's renderer";
        wrapper->addMediaRenderer(dmr);
    }
    ASSERT_EQ(made.size(), 1u);
    // The match is by address alone: a renderer of another make on the television's address is
    // that television's renderer, and the LG device takes its place.
    EXPECT_EQ(registered(), std::vector<QString>{"lg-10.0.0.5"});
    EXPECT_EQ(made[0]->dlnaUuid, QStringLiteral("dmr-10.0.0.5"));
}

INSTANTIATE_TEST_SUITE_P(Table, LGMerge,
                         ::testing::Values(MergeCase{"ServiceFirst", false, "LG Electronics", "LGDLNATV"},
                                           MergeCase{"RendererFirst", true, "LG Electronics", "LGDLNATV"},
                                           MergeCase{"ServiceFirstOtherMake", false, "Philips", "PhilipsTV"},
                                           MergeCase{"RendererFirstOtherMake", true, "Philips", "PhilipsTV"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LGTVWSFinderTest, TheSameTelevisionFoundTwiceKeepsOneDevice)
{
    finder->didFindWebOSService(service());
    finder->didFindWebOSService(service());
    EXPECT_EQ(finder->devices().size(), 1u);
    EXPECT_EQ(made.size(), 1u);
}

TEST_F(LGTVWSFinderTest, ServiceWithoutAddressIsIgnored)
{
    finder->didFindWebOSService(service(QString()));
    EXPECT_TRUE(finder->devices().empty());
}

TEST_F(LGTVWSFinderTest, ATelevisionFoundOnTheNetworkReplacesItsRelayPlayer)
{
    auto player = renderer(QStringLiteral("LG"), QStringLiteral("LGDLNATV"));
    finder->addDeviceFromRUD(player);
    ASSERT_EQ(finder->devices().size(), 1u);
    const auto relayed = finder->devices().front();
    wrapper->addMediaRenderer(relayed->rendererDevice());
    ASSERT_EQ(registered(), std::vector<QString>{"lg-10.0.0.5-relay"});

    finder->didFindWebOSService(service());
    ASSERT_EQ(finder->devices().size(), 1u);
    EXPECT_FALSE(finder->devices().front()->isFromRelay());
    EXPECT_TRUE(registered().empty()) << "the relay player left the registry";
    finder->addDeviceFromRUD(player);
    EXPECT_EQ(finder->devices().size(), 1u) << "a relay report of a known television adds nothing";
}

TEST_F(LGTVWSFinderTest, LostServiceClosesTheLinkAndLeavesTheRegistry)
{
    wrapper->addMediaRenderer(renderer(QStringLiteral("LG Electronics"), QStringLiteral("LGDLNATV")));
    finder->didFindWebOSService(service());
    ASSERT_EQ(registered(), std::vector<QString>{"lg-10.0.0.5"});
    finder->didLoseWebOSService({kHost, QStringLiteral("svc-1"), {}});
    EXPECT_TRUE(registered().empty());
    EXPECT_TRUE(finder->devices().empty());
    EXPECT_EQ(made[0]->socketsClosed, 1);
}

TEST_F(LGTVWSFinderTest, AppThatBecomesReadyWhilePlayingAsDLNAWaitsForTheStop)
{
    finder->didFindWebOSService(service());
    const std::shared_ptr<LGTVFinderDevice> device = made[0];
    finder->initStarted(device);
    finder->LGTVWSDeviceDidBecomeActive(made[0]);
    EXPECT_TRUE(made[0]->isActiveLGTVWSDevice());
    EXPECT_TRUE(registered().empty()) << "still the DLNA renderer while it plays";
    finder->playStopped(device);
    EXPECT_EQ(registered(), std::vector<QString>{"lg-10.0.0.5"});
}

TEST_F(LGTVWSFinderTest, ResetsLeaveExactlyOneSearchRunning)
{
    finder->startConnectSDKSearch();
    finder->didFindWebOSService(service());
    finder->resetDeviceList();
    finder->resetDeviceList();
    EXPECT_EQ(searches.made, 3);
    EXPECT_EQ(searches.started, 3);
    EXPECT_EQ(searches.stopped, 2);
    EXPECT_EQ(searches.alive, 1);
    EXPECT_TRUE(finder->devices().empty());
}

TEST_F(LGTVWSFinderTest, ServerRoutingFindsTheTelevisionByHost)
{
    finder->didFindWebOSService(service());
    WSLGClient& client = *finder;
    EXPECT_EQ(client.deviceWithHost(kHost), made[0]);
    EXPECT_EQ(client.deviceWithHost(QStringLiteral("10.0.0.6")), nullptr);
    client.LGTVWSDeviceDidBecomeActive(made[0]);
    EXPECT_EQ(registered(), std::vector<QString>{"lg-10.0.0.5"});
}

}  // namespace

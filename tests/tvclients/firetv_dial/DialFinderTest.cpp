// DIAL devices that are not Fire TV receivers: the alias rule and what enters the renderer
// registry.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ORNXCommon/ORNXSDKFacade.h"
#include "dlna/ORNXMediaControllerWrapper.h"
#include "fakes/FakeFeatures.h"
#include "fakes/FakeSDKFacade.h"
#include "support/RunLoop.h"
#include "tvclients/TVClientTestPrinters.h"
#include "tvclients/firetv_dial/DialDevice.h"
#include "tvclients/firetv_dial/DialFinder.h"

namespace {

std::shared_ptr<ORNXRendererDevice> dialReport(const QString& uuid, const QString& manufacturer,
                                               const QString& model)
{
    auto device = std::make_shared<ORNXRendererDevice>();
    device->setUuid(uuid);
    device->setLocation(QStringLiteral("http://10.0.0.9:60000/dd.xml"));
    device->setFriendlyName(QStringLiteral("Den"));
    device->setManufacturer(manufacturer);
    device->setModelName(model);
    device->setApplicationURL(QStringLiteral("http://10.0.0.9:8009/apps/"));
    return device;
}

struct AliasCase {
    const char* name;
    const char* manufacturer;
    const char* model;
    const char* alias;
};

class DialAlias : public ::testing::TestWithParam<AliasCase> {
protected:
    void SetUp() override
    {
        sdk->setFeatures(std::make_shared<FakeFeatures>());
        ORNXMediaControllerWrapper::setDefaultWrapper(wrapper);
    }
    void TearDown() override
    {
        // Hand-offs to the main thread that this test started end with it.
        testing_support::runMainThreadUntilIdle();
        ORNXMediaControllerWrapper::setDefaultWrapper(nullptr);
        ORNXSDKFacade::install(nullptr);
    }
    std::shared_ptr<FakeSDKFacade> sdk = FakeSDKFacade::install();
    std::shared_ptr<ORNXMediaControllerWrapper> wrapper = std::make_shared<ORNXMediaControllerWrapper>();
};

TEST_P(DialAlias, OnlyAmazonFireTVsAreOfferedAsRenderers)
{
    const auto& c = GetParam();
    const auto finder = DialFinder::create();
    finder->addDialDevice(dialReport(QStringLiteral("dial-1"), QString::fromLatin1(c.manufacturer),
                                     QString::fromLatin1(c.model)));
    testing_support::runMainThreadUntilIdle();
    const auto device = finder->deviceWithUUID(QStringLiteral("dial-1"));
    ASSERT_TRUE(device);
    EXPECT_EQ(device->alias(), QString::fromLatin1(c.alias));
    const bool fireTV = device->alias() == QLatin1String("FIRETVDIAL");
    EXPECT_EQ(device->isActive(), fireTV);
    EXPECT_EQ(device->mrType(), ORNXRendererKindNativeApp);
    EXPECT_EQ(device->appUrl(), QStringLiteral("http://10.0.0.9:8009/apps/"));
    EXPECT_EQ(device->dialAppName(), QStringLiteral("fake-firetv-dial"));
    EXPECT_EQ(device->ipAddress(), QStringLiteral("10.0.0.9"));
    EXPECT_EQ(wrapper->deviceCount(), fireTV ? 1 : 0);
    EXPECT_EQ(finder->activeDevices().size(), fireTV ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, DialAlias,
                         ::testing::Values(AliasCase{"AmazonFireTV", "Amazon", "AFTMM", "FIRETVDIAL"},
                                           AliasCase{"ManufacturerCaseMatters", "amazon", "AFTMM", "DIAL"},
                                           AliasCase{"AmazonWithoutAFT", "Amazon", "Echo Show", "DIAL"},
                                           AliasCase{"OtherMaker", "Samsung", "AFT", "DIAL"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialAlias, ARepeatedReportReplacesTheEntryAndResetEmptiesTheList)
{
    const auto finder = DialFinder::create();
    finder->addDialDevice(
        dialReport(QStringLiteral("dial-1"), QStringLiteral("Amazon"), QStringLiteral("AFTMM")));
    const auto first = finder->deviceWithUUID(QStringLiteral("dial-1"));
    finder->addDialDevice(
        dialReport(QStringLiteral("dial-1"), QStringLiteral("Amazon"), QStringLiteral("AFTMM")));
    finder->addDialDevice(
        dialReport(QStringLiteral("dial-2"), QStringLiteral("LG"), QStringLiteral("webOS")));
    testing_support::runMainThreadUntilIdle();
    ASSERT_EQ(finder->dialDevices().size(), 2u);
    EXPECT_NE(finder->deviceWithUUID(QStringLiteral("dial-1")), first);
    EXPECT_EQ(wrapper->deviceAtIndex(0), finder->deviceWithUUID(QStringLiteral("dial-1")));
    EXPECT_EQ(wrapper->deviceCount(), 1);

    const auto description = finder->deviceWithUUID(QStringLiteral("dial-2"))->descriptionDict();
    EXPECT_EQ(description.value("isActiveDialDevice"), QStringLiteral("no"));
    EXPECT_EQ(description.value("url"), QStringLiteral("http://10.0.0.9:60000/dd.xml"));
    EXPECT_EQ(description.value("super").toMap().value("alias"), QStringLiteral("DIAL"));

    finder->resetDeviceList();
    EXPECT_TRUE(finder->dialDevices().empty());
    EXPECT_EQ(wrapper->deviceCount(), 0);
}

TEST_F(DialAlias, ResetFromAnotherThreadWaitsForTheMainThread)
{
    const auto finder = DialFinder::create();
    finder->addDialDevice(
        dialReport(QStringLiteral("dial-1"), QStringLiteral("Amazon"), QStringLiteral("AFTMM")));
    testing_support::runMainThreadUntilIdle();
    ASSERT_EQ(wrapper->deviceCount(), 1);
    std::atomic<bool> done{false};
    std::thread discovery([&] {
        finder->resetDeviceList();
        done = true;
    });
    EXPECT_TRUE(testing_support::runUntil([&] { return done.load(); }));
    discovery.join();
    EXPECT_EQ(wrapper->deviceCount(), 0);
}

}  // namespace

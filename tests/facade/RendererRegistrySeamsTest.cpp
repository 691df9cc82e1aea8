#include <gtest/gtest.h>

#include <thread>

#include "ORNXCommon/ORNXCommon.h"
#include "ORNXModel/renderers/ORNXRendererCapabilitiesManager.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererWorkarounds.h"
#include "dlna/ORNXMediaControllerWrapper.h"
#include "dlna/ORNXMediaRenderer.h"
#include "facade/Orvantide_DevicesAndMedia.h"
#include "platform/MainThread.h"
#include "support/RunLoop.h"

namespace {

std::shared_ptr<ORNXRendererDevice> device(const QString& uuid, const QString& name)
{
    auto d = std::make_shared<ORNXRendererDevice>();
    d->setUuid(uuid);
    d->setFriendlyName(name);
    return d;
}

// The registry, with a way to park a device as unsupported (as discovery does with a device
// the capability database refuses); every offer to addMediaRenderer is recorded.
class ParkingRegistry : public ORNXMediaControllerWrapper {
public:
    void park(const DevicePtr& device)
    {
        registry_.with([&](Registry& r) { r.unsupportedDevices.push_back(device); });
    }
    void addMediaRenderer(const DevicePtr& device) override
    {
        offered.push_back(device);
        ORNXMediaControllerWrapper::addMediaRenderer(device);
    }
    std::vector<DevicePtr> offered;  // main thread only
};

class RendererRegistrySeams : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry remembers selections in the settings: a fresh home for each test.
        testing_support::makeTempDir(true);
        // These devices match no capability rule: listed only when every device is shown.
        qputenv("ORNXShowAllDevices", "1");
        registry = std::make_shared<ParkingRegistry>();
        ORNXMediaControllerWrapper::setDefaultWrapper(registry);
    }
    void TearDown() override
    {
        ORNXMediaControllerWrapper::setDefaultWrapper(nullptr);
        qunsetenv("ORNXShowAllDevices");
    }
    std::shared_ptr<ParkingRegistry> registry;
};

TEST_F(RendererRegistrySeams, CurrentDeviceIsNoneForIndexMinusOneOrOutOfRange)
{
    auto tv = device(QStringLiteral("uuid-tv"), QStringLiteral("Living Room"));
    registry->addMediaRenderer(tv);
    EXPECT_EQ(registry->currentDeviceIndex(), -1);
    EXPECT_EQ(registry->currentDevice(), nullptr);
    EXPECT_EQ(registry->currentMediaRenderer(), nullptr);
    for (const int64_t index : {int64_t(-1), int64_t(1), int64_t(7)})
        EXPECT_EQ(registry->deviceAtIndex(index), nullptr) << index;
    ASSERT_TRUE(registry->setCurrentDeviceWithUUID(QStringLiteral("uuid-tv"), false));
    EXPECT_EQ(registry->currentDevice(), tv);
    EXPECT_NE(registry->currentMediaRenderer(), nullptr);

    registry->removeDeviceWithUUID(QStringLiteral("uuid-tv"));  // the current index goes with it
    EXPECT_EQ(registry->currentDevice(), nullptr);
    EXPECT_EQ(registry->currentMediaRenderer(), nullptr);
}

// The layers below renderer control read the installed registry through their own seams.
TEST_F(RendererRegistrySeams, InstallingTheRegistryInstallsItForTheLayersBelow)
{
    EXPECT_EQ(ORNXRendererRegistry::defaultRegistry(), registry);
    EXPECT_TRUE(ORNXCommon::GetShortRendererName().isNull()) << "no current device";
    auto tv = device(QStringLiteral("uuid-tv"), QStringLiteral("Living Room"));
    tv->setHost(QStringLiteral("192.168.50.10"));
    registry->addMediaRenderer(tv);
    ASSERT_TRUE(registry->setCurrentDeviceWithUUID(QStringLiteral("uuid-tv"), false));
    EXPECT_EQ(ORNXRendererDevice::currentDevice(), tv);
    EXPECT_EQ(ORNXRendererRegistry::defaultRegistry()->currentRendererController(),
              registry->currentMediaRenderer());
    EXPECT_EQ(
        ORNXRendererRegistry::defaultRegistry()->rendererDeviceWithHost(QStringLiteral("192.168.50.10")), tv);
    EXPECT_EQ(ORNXCommon::GetShortRendererName(), QStringLiteral("Living"));

    ORNXMediaControllerWrapper::setDefaultWrapper(nullptr);
    EXPECT_EQ(ORNXRendererRegistry::defaultRegistry(), nullptr);
    EXPECT_EQ(ORNXRendererDevice::currentDevice(), nullptr);
    EXPECT_TRUE(ORNXCommon::GetShortRendererName().isNull());
}

TEST_F(RendererRegistrySeams, CurrentMediaRendererOfAnotherDeviceIsReturnedWithAWarning)
{
    registry->addMediaRenderer(device(QStringLiteral("uuid-a"), QStringLiteral("Bedroom TV")));
    ASSERT_TRUE(registry->setCurrentDeviceWithUUID(QStringLiteral("uuid-a"), false));
    const auto renderer = registry->currentMediaRenderer();
    ASSERT_NE(renderer, nullptr);
    // The device registers again under its UUID with another name: the controller made at
    // the selection still drives the earlier record.
    registry->addMediaRenderer(device(QStringLiteral("uuid-a"), QStringLiteral("Kitchen TV")));

    testing::internal::CaptureStderr();
    EXPECT_EQ(registry->currentMediaRenderer(), renderer);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("WARNING"), std::string::npos) << log;
    EXPECT_NE(log.find("Kitchen TV"), std::string::npos) << log;
    EXPECT_NE(log.find("Bedroom TV"), std::string::npos) << log;

    registry->unsetCurrentDevice(false);
    ASSERT_TRUE(registry->setCurrentDeviceWithUUID(QStringLiteral("uuid-a"), false));  // a new controller
    testing::internal::CaptureStderr();
    EXPECT_NE(registry->currentMediaRenderer(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("WARNING"), std::string::npos);
}

TEST_F(RendererRegistrySeams, RecheckOffersParkedDevicesInParkingOrderOnce)
{
    auto first = device(QStringLiteral("uuid-1"), QStringLiteral("First"));
    auto second = device(QStringLiteral("uuid-2"), QStringLiteral("Second"));
    registry->park(first);
    registry->park(second);
    registry->recheckUnsupportedDevices();
    EXPECT_EQ(registry->offered, (std::vector<ORNXMediaControllerWrapper::DevicePtr>{first, second}));
    // The list's own order: a device of the same priority goes in front of the others.
    EXPECT_EQ(registry->rendererDevices(),
              (std::vector<ORNXMediaControllerWrapper::DevicePtr>{second, first}));
    registry->recheckUnsupportedDevices();  // the park was dropped: nothing is offered again
    EXPECT_EQ(registry->offered.size(), 2u);
}

// The controller answers from the capability database for its device, not from a set of its own.
TEST(MediaRendererSeams, WorkaroundsComeFromTheCapabilityDatabase)
{
    testing_support::makeTempDir(true);
    auto& database = ORNXRendererCapabilitiesManager::defaultManager();
    ASSERT_TRUE(database.setDevicesListFromData(ORNXRendererCapabilitiesManager::standardCapabilities()));
    auto philips = std::make_shared<ORNXRendererDevice>();
    philips->setModelName(QStringLiteral("NMR"));  // PhilipsTV in the standard list

    const ORNXMediaRenderer renderer(philips);
    EXPECT_TRUE(renderer.isWorkaroundEnabled(ORNXWorkaroundName::BrokenRelCountPhilipsTV));
    EXPECT_FALSE(
        renderer.isWorkaroundEnabled(QString(ORNXWorkaroundName::BrokenRelCountPhilipsTV).toLower()));
    EXPECT_FALSE(renderer.isWorkaroundEnabled(QStringLiteral("NoSuchWorkaround")));
    EXPECT_FALSE(ORNXMediaRenderer(nullptr).isWorkaroundEnabled(ORNXWorkaroundName::BrokenRelCountPhilipsTV));
}

// The renderer controller reports from its own threads; observers get the state on the main thread.
TEST(DevicesAndMediaSeams, CopyStatePublishesCodePlusOneOnTheMainThread)
{
    auto api = std::make_shared<Orvantide_DevicesAndMedia>();
    std::vector<std::pair<int32_t, bool>> seen;  // state, on the main thread
    QObject::connect(
        api.get(), &Orvantide_DevicesAndMedia::transportStateChanged, api.get(),
        [&](int32_t state) { seen.emplace_back(state, orv::MainThread::isMainThread()); },
        Qt::DirectConnection);
    std::thread renderer([&] {
        api->copyState(0);  // PLAYING
        api->copyState(2);  // STOPPED
    });
    renderer.join();
    ASSERT_TRUE(testing_support::runUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, bool>>{{1, true}, {3, true}}));
    EXPECT_EQ(api->transportState(), ORNXDeviceTransportStateStopped);
}

}  // namespace

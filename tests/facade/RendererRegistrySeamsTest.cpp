#include <gtest/gtest.h>

#include <thread>

#include "ORNXDLNA/ORNXMediaControllerWrapper.h"
#include "ORNXDLNA/ORNXMediaRenderer.h"
#include "ORNXModel/renderers/ORNXRendererCapabilitiesManager.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererWorkarounds.h"
#include "facade/Orvantide_DevicesAndMedia.h"
#include "fakes/FakeMediaControllerWrapper.h"
#include "fakes/FakeMediaRenderer.h"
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

class RendererRegistrySeams : public ::testing::Test {
protected:
    void SetUp() override { registry = FakeMediaControllerWrapper::install(); }
    void TearDown() override { ORNXMediaControllerWrapper::setDefaultWrapper(nullptr); }
    std::shared_ptr<FakeMediaControllerWrapper> registry;
};

TEST_F(RendererRegistrySeams, CurrentDeviceIsNoneForIndexMinusOneOrOutOfRange)
{
    auto tv = device(QStringLiteral("uuid-tv"), QStringLiteral("Living Room"));
    registry->setDevices({tv});
    registry->setCurrentMediaRenderer(std::make_shared<FakeMediaRenderer>(tv));
    for (const int64_t index : {int64_t(-1), int64_t(1), int64_t(7)}) {
        registry->setCurrentIndex(index);
        EXPECT_EQ(registry->currentDevice(), nullptr) << index;
        EXPECT_EQ(registry->currentMediaRenderer(), nullptr) << index;
    }
    registry->setCurrentIndex(0);
    EXPECT_EQ(registry->currentDevice(), tv);
    EXPECT_NE(registry->currentMediaRenderer(), nullptr);
}

TEST_F(RendererRegistrySeams, CurrentMediaRendererOfAnotherDeviceIsReturnedWithAWarning)
{
    auto current = device(QStringLiteral("uuid-a"), QStringLiteral("Kitchen TV"));
    auto other = device(QStringLiteral("uuid-b"), QStringLiteral("Bedroom TV"));
    auto renderer = std::make_shared<FakeMediaRenderer>(other);
    registry->setDevices({current});
    registry->setCurrentIndex(0);
    registry->setCurrentMediaRenderer(renderer);

    testing::internal::CaptureStderr();
    EXPECT_EQ(registry->currentMediaRenderer(), renderer);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("WARNING"), std::string::npos) << log;
    EXPECT_NE(log.find("Kitchen TV"), std::string::npos) << log;
    EXPECT_NE(log.find("Bedroom TV"), std::string::npos) << log;

    registry->setCurrentMediaRenderer(std::make_shared<FakeMediaRenderer>(current));
    testing::internal::CaptureStderr();
    EXPECT_NE(registry->currentMediaRenderer(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("WARNING"), std::string::npos);
}

TEST_F(RendererRegistrySeams, RecheckOffersParkedDevicesInParkingOrderOnce)
{
    auto first = device(QStringLiteral("uuid-1"), QStringLiteral("First"));
    auto second = device(QStringLiteral("uuid-2"), QStringLiteral("Second"));
    registry->parkUnsupported(first);
    registry->parkUnsupported(second);
    registry->recheckUnsupportedDevices();
    EXPECT_EQ(registry->addedDevices(), (std::vector<ORNXMediaControllerWrapper::DevicePtr>{first, second}));
    EXPECT_EQ(registry->rendererDevices(),
              (std::vector<ORNXMediaControllerWrapper::DevicePtr>{first, second}));
    registry->recheckUnsupportedDevices();  // the park was dropped: nothing is offered again
    EXPECT_EQ(registry->addedDevices().size(), 2u);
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
        [&](int32_t state) { seen.emplace_back(state, MainThread::isMainThread()); }, Qt::DirectConnection);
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

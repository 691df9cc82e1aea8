#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "app/core/AppDelegate.h"
#include "app/core/DMRManager.h"
#include "capture/DeviceManager.h"
#include "capture/DevicesAndMedia.h"
#include "facade/Orvantide_DevicesAndMedia.h"
#include "platform/Paths.h"
#include "support/RunLoop.h"

namespace {

class CastDevice : public ORNXRendererDevice {
public:
    int32_t mrType() const override { return ORNXRendererKindCast; }
};

TEST(DMRManagerTest, AnswersForTheCurrentDevice)
{
    DMRManager& manager = DMRManager::sharedInstance();
    manager.setCurrentDevice(nullptr);
    EXPECT_EQ(manager.currentDeviceAlias(), QStringLiteral("SamsungTV"));
    EXPECT_FALSE(manager.isCurrentDeviceCMAF());

    auto dlna = std::make_shared<ORNXRendererDevice>();
    dlna->setAlias(QStringLiteral("SonyTV"));
    manager.setCurrentDevice(dlna);
    EXPECT_EQ(manager.currentDeviceAlias(), QStringLiteral("SonyTV"));
    EXPECT_FALSE(manager.isCurrentDeviceCMAF());

    manager.setCurrentDevice(std::make_shared<CastDevice>());
    EXPECT_TRUE(manager.isCurrentDeviceCMAF());
    EXPECT_FALSE(manager.isCurrentDeviceHLS());
    manager.setCurrentDevice(nullptr);
}

// Creating the device manager installs the pipeline's seams: the device manager itself and
// the SDK's transport state.
TEST(DMRManagerTest, IsThePipelinesDeviceManagerOnceCreated)
{
    DMRManager& manager = DMRManager::sharedInstance();
    EXPECT_EQ(DeviceManager::installed().get(), static_cast<DeviceManager*>(&manager));
    auto dlna = std::make_shared<ORNXRendererDevice>();
    dlna->setAlias(QStringLiteral("SonyTV"));
    manager.setCurrentDevice(dlna);
    EXPECT_EQ(DeviceManager::sessionDeviceAlias(), QStringLiteral("SonyTV"));
    manager.setCurrentDevice(std::make_shared<CastDevice>());
    EXPECT_TRUE(DeviceManager::sessionDeviceIsCMAF());
    manager.setCurrentDevice(nullptr);

    auto api = Orvantide_DevicesAndMedia::sharedInstance();
    const int32_t before = api->transportState();
    api->setTransportState(ORNXDeviceTransportStatePlaying);
    EXPECT_EQ(DevicesAndMedia::transportState(), ORNXDeviceTransportStatePlaying);
    api->setTransportState(before);
}

TEST(AppDelegateTest, ApplicationSupportDirectoryIsCreatedOrRefusedWhenAFileIsInTheWay)
{
    testing_support::makeTempDir(true);
    const QString expected =
        orv::Paths::applicationSupport() + QStringLiteral("/Orvantide/") + QCoreApplication::applicationName();
    EXPECT_EQ(AppDelegate::applicationSupportDirectory(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());

    testing_support::makeTempDir(true);
    const QString blocked = orv::Paths::applicationSupport() + QStringLiteral("/Orvantide");
    ASSERT_TRUE(QFileInfo(orv::Paths::applicationSupport()).isDir() || QDir().mkpath(orv::Paths::applicationSupport()));
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(AppDelegate::applicationSupportDirectory().isNull());
}

}  // namespace

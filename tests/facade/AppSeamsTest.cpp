#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "app/core/AppDelegate.h"
#include "app/core/DMRManager.h"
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

TEST(AppDelegateTest, ApplicationSupportDirectoryIsCreatedOrRefusedWhenAFileIsInTheWay)
{
    testing_support::makeTempDir(true);
    const QString expected =
        Paths::applicationSupport() + QStringLiteral("/Orvantide/") + QCoreApplication::applicationName();
    EXPECT_EQ(AppDelegate::applicationSupportDirectory(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());

    testing_support::makeTempDir(true);
    const QString blocked = Paths::applicationSupport() + QStringLiteral("/Orvantide");
    ASSERT_TRUE(QFileInfo(Paths::applicationSupport()).isDir() || QDir().mkpath(Paths::applicationSupport()));
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(AppDelegate::applicationSupportDirectory().isNull());
}

}  // namespace

// The device manager's list and current device, and the app information it sends.
#include <gtest/gtest.h>

#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "app/core/DMRManager.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"

namespace {

std::shared_ptr<ORNXRendererDevice> device(const QString& name, const QString& host)
{
    auto d = std::make_shared<ORNXRendererDevice>();
    d->setFriendlyName(name);
    d->setHost(host);
    return d;
}

class DMRManagerList : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager.setCurrentDevice(nullptr);
        token = orv::NotificationCenter::defaultCenter().addObserver(
            this, ORNXCurrentDeviceChangedNotification, [this](const orv::Notification&) { ++changes; });
    }
    void TearDown() override
    {
        orv::NotificationCenter::defaultCenter().removeObserver(token);
        manager.setCurrentDevice(nullptr);
        manager.refreshSupportedDeviceListWith({});
    }
    DMRManager& manager = DMRManager::sharedInstance();
    orv::NotificationCenter::Token token = 0;
    int changes = 0;
};

TEST_F(DMRManagerList, SortedByCharacterCodes)
{
    manager.refreshSupportedDeviceListWith(
        {device("apple", "10.0.0.1"), device("Banana", "10.0.0.2"), device("Apple", "10.0.0.3")});
    QStringList names;
    for (const auto& d : manager.supportedDevices()) names << d->friendlyName().value_or(QString());
    EXPECT_EQ(names, (QStringList{"Apple", "Banana", "apple"}));
}

// A refresh that hands over a new object for the current television keeps it current
// without announcing a change to the device clients (a running Cast session survives).
TEST_F(DMRManagerList, ANewObjectForTheSameHostIsNoDeviceChange)
{
    const auto first = device("TV", "10.0.0.5");
    manager.refreshSupportedDeviceListWith({first});
    manager.setCurrentDevice(first);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(first->isCurrentDevice());

    const auto replacement = device("TV", "10.0.0.5");
    manager.refreshSupportedDeviceListWith({replacement});
    EXPECT_EQ(manager.currentDevice(), replacement);
    EXPECT_TRUE(replacement->isCurrentDevice());
    EXPECT_FALSE(first->isCurrentDevice());
    EXPECT_EQ(changes, 1);

    manager.setCurrentDevice(replacement);
    EXPECT_EQ(changes, 1) << "the same object again is no change";
}

TEST_F(DMRManagerList, ALostDeviceIsNoLongerCurrent)
{
    const auto tv = device("TV", "10.0.0.5");
    manager.refreshSupportedDeviceListWith({tv});
    manager.setCurrentDevice(tv);
    manager.refreshSupportedDeviceListWith({device("Other", "10.0.0.6")});
    EXPECT_EQ(manager.currentDevice(), nullptr);
    EXPECT_EQ(changes, 2);
}

TEST_F(DMRManagerList, AnswersWithoutADevice)
{
    EXPECT_EQ(manager.currentDeviceAlias(), QStringLiteral("SamsungTV"));
    EXPECT_FALSE(manager.doesCurrentDeviceSupportCodec(2, 25, 720));
    EXPECT_FALSE(manager.doesCurrentDeviceSupport4KResolution());
    EXPECT_FALSE(manager.isConnectionRequiredForDevice(nullptr));
    EXPECT_FALSE(manager.getDLNAuuidForDevice(nullptr));
    std::vector<bool> answers;
    manager.launchNativePlayerIfRequiredOnDevice(nullptr, [&](bool ok) { answers.push_back(ok); });
    manager.isNativePlayerInstalledOnDevice(nullptr, [&](bool ok) { answers.push_back(ok); });
    EXPECT_EQ(answers, (std::vector<bool>{false, false}));

    // A plain DLNA television has no receiver app: launching it succeeds at once.
    const auto tv = device("TV", "10.0.0.5");
    tv->setUuid(QStringLiteral("uuid:tv"));
    manager.setCurrentDevice(tv);
    manager.launchNativePlayerIfRequiredOnDevice(nullptr, [&](bool ok) { answers.push_back(ok); });
    EXPECT_EQ(answers.back(), true);
    EXPECT_EQ(manager.getDLNAuuidForDevice(nullptr), QStringLiteral("uuid:tv"));
    EXPECT_TRUE(manager.isNativePlayerReadyOnDevice(nullptr));

    tv->setAlias(QStringLiteral("SamsungTV"));
    tv->setProductCap(QStringLiteral("Y2017,UHD_SCREEN"));
    EXPECT_TRUE(manager.doesCurrentDeviceSupport4KResolution());
    EXPECT_TRUE(manager.doesCurrentDeviceSupportFastSearch());
    tv->setAlias(QStringLiteral("ROKU"));
    EXPECT_FALSE(manager.doesCurrentDeviceSupportFastSearch());
}

TEST_F(DMRManagerList, AppInformationTurnsAPortraitFrameForAPlayerThatDoesNotRotate)
{
    auto& settings = orv::Settings::standard();
    settings.setValue(QStringLiteral("aspectRatio"), QStringLiteral("0.5625"));
    const auto tv = device("TV", "10.0.0.5");
    QVariantMap info = manager.appInformationFor(tv);
    EXPECT_EQ(info.value(QStringLiteral("orientation")), QStringLiteral("portrait"));
    EXPECT_EQ(info.value(QStringLiteral("rotateOnDevice")), QStringLiteral("false"));
    EXPECT_EQ(info.value(QStringLiteral("deviceType")), QStringLiteral("MacOS"));
    EXPECT_EQ(info.value(QStringLiteral("aspectRatio")), QStringLiteral("0.5625"));

    settings.setValue(QStringLiteral("orientation"), QStringLiteral("portrait"));
    EXPECT_EQ(manager.appInformationFor(tv).value(QStringLiteral("orientation")),
              QStringLiteral("landscape_left"));
    settings.setValue(QStringLiteral("aspectRatio"), QStringLiteral("1.7778"));
    EXPECT_EQ(manager.appInformationFor(tv).value(QStringLiteral("orientation")), QStringLiteral("portrait"));
    settings.remove(QStringLiteral("aspectRatio"));
    settings.remove(QStringLiteral("orientation"));
    info = manager.appInformationFor(tv);
    EXPECT_EQ(info.value(QStringLiteral("orientation")), QStringLiteral("landscape"));
    EXPECT_FALSE(info.contains(QStringLiteral("aspectRatio")));
}

}  // namespace

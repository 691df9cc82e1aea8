// The renderer registry's list, selection and controller rules, on plain devices (every
// device shown, so the capability database does not decide here).
#include <gtest/gtest.h>

#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXCommon/ORNXNotifications.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "dlna/ORNXMediaController.h"
#include "dlna/ORNXMediaControllerWrapper.h"
#include "dlna/ORNXMediaRenderer.h"
#include "dlna/ORNXUPnPCtrlPoint.h"
#include "fakes/FakeOrvantideDelegate.h"
#include "fakes/FakeSDKFacade.h"
#include "platform/Settings.h"
#include "support/RunLoop.h"

namespace {

using testing_support::runMainThreadUntilIdle;

std::shared_ptr<ORNXRendererDevice> device(const QString& uuid, const QString& name, const QString& host)
{
    auto d = std::make_shared<ORNXRendererDevice>();
    d->setUuid(uuid);
    d->setFriendlyName(name);
    d->setHost(host);
    return d;
}

class RendererRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::makeTempDir(true);
        qputenv("ORNXShowAllDevices", "1");
    }
    void TearDown() override
    {
        ORNXNotifications::UnregisterObserver(this);
        ORNXMediaControllerWrapper::setDefaultWrapper(nullptr);
        ORNXSDKFacade::install(nullptr);
        runMainThreadUntilIdle();
        qunsetenv("ORNXShowAllDevices");
    }
    std::shared_ptr<ORNXMediaControllerWrapper> install(ORNXMediaController* bridge = nullptr)
    {
        auto registry = std::make_shared<ORNXMediaControllerWrapper>(bridge, nullptr);
        ORNXMediaControllerWrapper::setDefaultWrapper(registry);
        return registry;
    }
};

TEST_F(RendererRegistry, TheCurrentDeviceKeepsItsPlaceAndItsRemovalDeselects)
{
    auto registry = install();
    QStringList posted;
    for (const QString& name : {ORNX_DEVICE_CHANGED, ORNX_RENDERER_DEVICES_CHANGED})
        ORNXNotifications::RegisterObserver(
            this, name, [&posted, name](const orv::Notification&) { posted.append(name); });

    const auto a = device(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("10.0.0.1"));
    const auto b = device(QStringLiteral("b"), QStringLiteral("Beta"), QStringLiteral("10.0.0.2"));
    registry->addMediaRenderer(a);
    ASSERT_TRUE(registry->setCurrentDeviceWithUUID(QStringLiteral("a"), false));
    registry->addMediaRenderer(b);  // lands in front of the current device
    EXPECT_EQ(registry->indexOfDeviceWithUUID(QStringLiteral("b")), 0);
    EXPECT_EQ(registry->currentDevice(), a);
    EXPECT_EQ(registry->currentDeviceIndex(), 1);

    EXPECT_TRUE(registry->setCurrentDeviceIndex(5)) << "out of range: accepted, nothing changes";
    EXPECT_EQ(registry->currentDevice(), a);

    const auto controller = registry->currentMediaRenderer();
    runMainThreadUntilIdle();
    posted.clear();
    registry->removeDeviceWithUUID(QStringLiteral("a"));
    runMainThreadUntilIdle();
    EXPECT_EQ(registry->currentDeviceIndex(), -1);
    EXPECT_TRUE(controller->isFinishing());
    EXPECT_EQ(posted, (QStringList{ORNX_DEVICE_CHANGED, ORNX_RENDERER_DEVICES_CHANGED}));
    EXPECT_EQ(registry->lastSelectedDeviceUUID(), QStringLiteral("a"))
        << "a removal keeps the remembered selection";
    EXPECT_EQ(registry->rendererDeviceWithHost(QStringLiteral("10.0.0.1")), nullptr);
}

TEST_F(RendererRegistry, TheRememberedSelectionComesBackWithItsDevice)
{
    orv::Settings::standard().setValue(QStringLiteral("LastSelectedDeviceUUID"), QStringLiteral("b"));
    auto registry = install();
    registry->addMediaRenderer(
        device(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("10.0.0.1")));
    EXPECT_EQ(registry->currentDeviceIndex(), -1);
    registry->addMediaRenderer(
        device(QStringLiteral("b"), QStringLiteral("Beta"), QStringLiteral("10.0.0.2")));
    ASSERT_NE(registry->currentDevice(), nullptr);
    EXPECT_EQ(registry->currentDevice()->uuid(), QStringLiteral("b"));

    registry->unsetCurrentDevice(true);
    EXPECT_FALSE(registry->lastSelectedDeviceUUID());
    EXPECT_FALSE(orv::Settings::standard().contains(QStringLiteral("LastSelectedDeviceUUID")));
    ASSERT_TRUE(registry->setCurrentDeviceWithUUID(QStringLiteral("a"), false));
    EXPECT_EQ(orv::Settings::standard().stringValue(QStringLiteral("LastSelectedDeviceUUID")),
              QStringLiteral("a"))
        << "every selection by the user is remembered";
    EXPECT_FALSE(registry->setCurrentDeviceWithUUID(QStringLiteral("nobody"), false));
}

TEST_F(RendererRegistry, OnlyTheTwoNewestFinishedControllersAreKept)
{
    auto registry = install();
    std::vector<std::shared_ptr<ORNXMediaRenderer>> controllers;
    for (const char* id : {"a", "b", "c"}) {
        registry->addMediaRenderer(device(QLatin1String(id), QLatin1String(id), QLatin1String(id)));
        ASSERT_TRUE(registry->setCurrentDeviceWithUUID(QLatin1String(id), false));
        controllers.push_back(registry->currentMediaRenderer());
        registry->unsetCurrentDevice(false);
        runMainThreadUntilIdle();
    }
    EXPECT_TRUE(registry->mediaRenderers().empty());
    EXPECT_EQ(registry->deadMediaRenderers(),
              (std::vector<std::shared_ptr<ORNXMediaRenderer>>{controllers[1], controllers[2]}));
}

TEST_F(RendererRegistry, ASonyRendererTakesItsNeighbourOnTheSameAddressAlong)
{
    auto registry = install();
    auto sony = device(QStringLiteral("sony"), QStringLiteral("Bravia"), QStringLiteral("10.0.0.9"));
    sony->setAlias(QStringLiteral("SonyTV"));
    registry->addMediaRenderer(sony);
    registry->addMediaRenderer(
        device(QStringLiteral("cast"), QStringLiteral("Bravia Cast"), QStringLiteral("10.0.0.9")));
    registry->addMediaRenderer(
        device(QStringLiteral("other"), QStringLiteral("Other"), QStringLiteral("10.0.0.5")));
    registry->removeDeviceWithUUID(QStringLiteral("sony"));
    ASSERT_EQ(registry->deviceCount(), 1);
    EXPECT_EQ(registry->deviceAtIndex(0)->uuid(), QStringLiteral("other"));
}

TEST_F(RendererRegistry, SelectingARendererTheLibraryForgotAnswersNoAndRemovesIt)
{
    ORNXMediaController bridge(ORNXUPnPCtrlPoint::create(),
                               [](const ORNXUPnPActionCall&, auto) { return true; });
    auto registry = install(&bridge);
    registry->addMediaRenderer(
        device(QStringLiteral("gone"), QStringLiteral("Gone"), QStringLiteral("10.0.0.3")));
    EXPECT_FALSE(registry->setCurrentDeviceWithUUID(QStringLiteral("gone"), false));
    EXPECT_EQ(registry->deviceCount(), 0);
    EXPECT_EQ(registry->currentDevice(), nullptr);
}

TEST_F(RendererRegistry, TheCurrentDeviceLeavingMidSessionIsNoLongerAvailable)
{
    const struct {
        const char* name;
        const char* removed;
        bool finishedFirst;  // the controller was told to finish before (a reload)
        std::vector<FakeOrvantideDelegate::Alert> alerts;
    } cases[] = {
        {"the current device leaves", "a", false, {{"Alpha is no longer available", "", 1}}},
        {"a reload forgets the current device", "a", true, {}},
        {"another device leaves", "b", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sdk = FakeSDKFacade::install();
        const auto host = std::make_shared<FakeOrvantideDelegate>();
        sdk->setDelegate(host);
        auto registry = install();
        registry->addMediaRenderer(
            device(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("10.0.0.1")));
        registry->addMediaRenderer(
            device(QStringLiteral("b"), QStringLiteral("Beta"), QStringLiteral("10.0.0.2")));
        ASSERT_TRUE(registry->setCurrentDeviceWithUUID(QStringLiteral("a"), false));
        if (c.finishedFirst) registry->currentMediaRenderer()->finish();
        registry->removeDeviceWithUUID(QLatin1String(c.removed));
        runMainThreadUntilIdle();
        const auto alerts = host->alerts();
        ASSERT_EQ(alerts.size(), c.alerts.size());
        for (size_t i = 0; i < alerts.size(); ++i) {
            EXPECT_EQ(alerts[i].title, c.alerts[i].title);
            EXPECT_EQ(alerts[i].message, c.alerts[i].message);
        }
        ORNXMediaControllerWrapper::setDefaultWrapper(nullptr);
        runMainThreadUntilIdle();
    }
}

}  // namespace

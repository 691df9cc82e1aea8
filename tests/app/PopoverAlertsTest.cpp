// Alerts inside the popover and the popover's device pop-up, on the offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererKind.h"
#include "app/core/AppDelegate.h"
#include "app/core/AppEndpoints.h"
#include "app/core/ConnectionDeniedNotice.h"
#include "app/core/DMRManager.h"
#include "app/core/DeviceMenuTitles.h"
#include "app/ui/AppImages.h"
#include "app/ui/EmbeddedAlert.h"
#include "app/ui/LaunchWindow.h"
#include "app/ui/MainViewController.h"
#include "app/ui/MirrorIOSViewController.h"
#include "app/ui/PlayFileVC.h"
#include "capture/ScreenCastSource.h"
#include "facade/Orvantide_DevicesAndMedia.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"
#include "support/RunLoop.h"

namespace {

// A device of a given kind (the base class answers DLNA for every device).
class KindDevice : public ORNXRendererDevice {
public:
    explicit KindDevice(int32_t kind) : kind_(kind) {}
    int32_t mrType() const override { return kind_; }

private:
    int32_t kind_;
};

class Popover : public ::testing::Test {
protected:
    void SetUp() override
    {
        DMRManager::sharedInstance().refreshSupportedDeviceListWith({});
        popover = std::make_unique<MainViewController>(DMRManager::sharedInstance());
        testing_support::runMainThreadUntilIdle();
    }
    void TearDown() override
    {
        if (HasFailure()) saveScreenshot();
        popover.reset();
        DMRManager::sharedInstance().setCurrentDevice(nullptr);
        DMRManager::sharedInstance().refreshSupportedDeviceListWith({});
    }
    void saveScreenshot()
    {
        const QString name =
            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        popover->grab().save(testing_support::binaryDir() +
                             QStringLiteral("/Testing/popover-%1.png").arg(name));
    }

    EmbeddedAlert* show(const AlertSpec& spec, const QString& key = {},
                        MainViewController::AlertCompletion done = {})
    {
        popover->showAlert(spec, key, std::move(done));
        testing_support::runMainThreadUntilIdle();
        return popover->currentAlert();
    }

    static AlertSpec spec(const QStringList& buttons = {})
    {
        AlertSpec s;
        s.title = QStringLiteral("Title");
        s.message = QStringLiteral("Message");
        s.buttons = buttons;
        return s;
    }

    std::unique_ptr<MainViewController> popover;
};

TEST_F(Popover, SecondButtonReports1001)
{
    std::vector<int> codes;
    EmbeddedAlert* alert = show(spec({QStringLiteral("Install player"), QStringLiteral("Skip")}), {},
                                [&](int code) { codes.push_back(code); });
    ASSERT_TRUE(alert);
    EXPECT_EQ(popover->currentSubview(), alert);
    EXPECT_TRUE(popover->isVisible()) << "an alert shows the popover";
    QTest::mouseClick(alert->buttons().at(1), Qt::LeftButton);
    EXPECT_EQ(codes, std::vector<int>{1001});
    EXPECT_EQ(popover->currentSubview(), alert)
        << "with a completion, the alert stays until the caller moves on";
}

TEST_F(Popover, WithoutCompletionTheButtonReturnsToTheMainSubview)
{
    EmbeddedAlert* alert = show(spec());
    ASSERT_TRUE(alert);
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().at(0)->text(), QStringLiteral("OK"));
    QTest::mouseClick(alert->buttons().at(0), Qt::LeftButton);
    EXPECT_EQ(popover->currentSubview(), popover->deviceDetectionHelpSubview()) << "no device: the help view";

    auto device = std::make_shared<ORNXRendererDevice>();
    device->setFriendlyName(QStringLiteral("Den"));
    DMRManager::sharedInstance().setCurrentDevice(device);
    alert = show(spec());
    QTest::mouseClick(alert->buttons().at(0), Qt::LeftButton);
    EXPECT_EQ(popover->currentSubview(), popover->mainContentSubview());
}

TEST_F(Popover, SuppressionKeySkipsOrRecordsTheAlert)
{
    const QString key = QStringLiteral("TestSuppressSomething");
    orv::Settings::standard().setValue(key, true);
    bool called = false;
    EXPECT_EQ(show(spec(), key, [&](int) { called = true; }), nullptr);
    EXPECT_FALSE(called);

    orv::Settings::standard().setValue(key, false);
    EmbeddedAlert* alert = show(spec(), key, [&](int) { called = true; });
    ASSERT_TRUE(alert);
    ASSERT_TRUE(alert->suppressionBox());
    alert->suppressionBox()->setChecked(true);
    QTest::mouseClick(alert->buttons().at(0), Qt::LeftButton);
    EXPECT_TRUE(called);
    EXPECT_TRUE(orv::Settings::standard().value(key).toBool());
    EXPECT_EQ(show(spec(), key), nullptr) << "suppressed from now on";
    EXPECT_FALSE(show(spec())->suppressionBox()) << "no key, no box";
    orv::Settings::standard().remove(key);
}

TEST_F(Popover, PinFieldEnablesTheFirstButton)
{
    QString confirmed;
    popover->showPinAlert(spec({QStringLiteral("Connect"), QStringLiteral("Cancel")}), {}, [&](int code) {
        confirmed = code == 1000 ? popover->pinText() : QStringLiteral("cancel");
    });
    testing_support::runMainThreadUntilIdle();
    EmbeddedAlert* alert = popover->currentAlert();
    ASSERT_TRUE(alert && alert->pinField());
    QPushButton* connect = alert->buttons().at(0);
    EXPECT_FALSE(connect->isEnabled());
    QTest::keyClick(alert->pinField(), Qt::Key_4);
    EXPECT_TRUE(connect->isEnabled());
    QTest::keyClick(alert->pinField(), Qt::Key_Backspace);
    EXPECT_FALSE(connect->isEnabled());
    QTest::keyClicks(alert->pinField(), QStringLiteral("1234"));
    QTest::mouseClick(connect, Qt::LeftButton);
    EXPECT_EQ(confirmed, QStringLiteral("1234"));
}

TEST_F(Popover, AReplacedAlertNeverCompletes)
{
    std::vector<QString> completed;
    QPointer<EmbeddedAlert> first =
        show(spec(), {}, [&](int) { completed.push_back(QStringLiteral("first")); });
    ASSERT_TRUE(first);
    QPushButton* firstButton = first->buttons().at(0);
    QPointer<QPushButton> guard(firstButton);
    EmbeddedAlert* second = show(spec(), {}, [&](int) { completed.push_back(QStringLiteral("second")); });
    ASSERT_NE(first.data(), second);
    EXPECT_EQ(popover->currentSubview(), second);
    testing_support::runMainThreadUntilIdle();  // the replaced alert is deleted later
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (guard) QTest::mouseClick(guard, Qt::LeftButton);
    EXPECT_TRUE(completed.empty());
    QTest::mouseClick(second->buttons().at(0), Qt::LeftButton);
    EXPECT_EQ(completed, std::vector<QString>{QStringLiteral("second")});
}

TEST_F(Popover, EngineErrorsAndDeniedNotices)
{
    popover->onMirroringEngineError({});
    testing_support::runMainThreadUntilIdle();
    EXPECT_EQ(popover->currentAlert(), nullptr) << "no code, no alert";
    popover->onMirroringEngineError({{QStringLiteral("ErrorCode"), 107}});
    testing_support::runMainThreadUntilIdle();
    EXPECT_EQ(popover->currentAlert(), nullptr);
    // A failed playback while no file plays (the mirroring tab): no alert, and the file
    // screen says nothing either.
    popover->onMirroringEngineError({{QStringLiteral("ErrorCode"), 105}});
    testing_support::runMainThreadUntilIdle();
    EXPECT_EQ(popover->currentAlert(), nullptr);
    const auto* fileStatus = popover->findChild<QLabel*>(QStringLiteral("mediaPlaybackStatusLabel"));
    ASSERT_TRUE(fileStatus);
    EXPECT_NE(fileStatus->text(), QStringLiteral("Sorry, cannot play the file"));
    popover->onMirroringEngineError({{QStringLiteral("ErrorCode"), 102}});
    testing_support::runMainThreadUntilIdle();
    ASSERT_TRUE(popover->currentAlert());
    EXPECT_EQ(popover->currentAlert()->spec().title, QStringLiteral("Failed playback at <no device>."));

    ConnectionDeniedNotice::resetForTesting();
    const QVariantMap denied{{QStringLiteral("ErrorCode"), 401},
                             {QStringLiteral("DeviceFriendlyName"), QStringLiteral("TV")}};
    popover->onUserDenied({{QStringLiteral("ErrorCode"), 400}});
    testing_support::runMainThreadUntilIdle();
    EXPECT_EQ(popover->currentAlert()->spec().title, QStringLiteral("Failed playback at <no device>."));
    popover->onUserDenied(denied);
    testing_support::runMainThreadUntilIdle();
    EmbeddedAlert* alert = popover->currentAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->spec().title, QStringLiteral("Please give the permission on your TV!"));
    QTest::mouseClick(alert->buttons().at(0), Qt::LeftButton);
    popover->onUserDenied(denied);
    testing_support::runMainThreadUntilIdle();
    EXPECT_EQ(popover->currentAlert(), nullptr) << "the second refusal of the run only logs";
    EXPECT_FALSE(ConnectionDeniedNotice::claim()) << "the mirroring screen sees it as shown too";
    ConnectionDeniedNotice::resetForTesting();
}

// Error 106 means another thing in each kind of session: on X11 the capture itself failed; on
// Wayland the desktop's own share prompt was declined or closed, or the cast ended, and the
// next start asks again; or the desktop shared the screen in a form that cannot be read here,
// which no new try changes.
TEST_F(Popover, TheScreenCaptureErrorSpeaksOfTheSessionsOwnWayToShare)
{
    const QByteArray saved = qgetenv("XDG_SESSION_TYPE");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_SESSION_TYPE");
    struct Case {
        const char* session;
        bool unreadableCast;  // the capture found the shared cast unreadable
        const char* says;
        const char* never;
    };
    for (const Case& c :
         {Case{"x11", false, "logged in to an X11 desktop session", "prompt"},
          Case{"wayland", false, "prompt was declined or closed, or the sharing ended", "X11"},
          Case{"wayland", true, "cannot read on this computer", "prompt"}}) {
        SCOPED_TRACE(c.says);
        qputenv("XDG_SESSION_TYPE", c.session);
        if (c.unreadableCast) ScreenCastSource::shared().noteUnreadableCast();
        popover->onMirroringEngineError({{QStringLiteral("ErrorCode"), 106}});
        ScreenCastSource::shared().reset();
        testing_support::runMainThreadUntilIdle();
        ASSERT_TRUE(popover->currentAlert());
        const QString message = popover->currentAlert()->spec().message;
        EXPECT_TRUE(
            popover->currentAlert()->spec().title.endsWith(QLatin1String("cannot capture your screen")));
        EXPECT_TRUE(message.contains(QLatin1String(c.says))) << message.toStdString();
        EXPECT_FALSE(message.contains(QLatin1String(c.never))) << message.toStdString();
        if (QByteArray(c.session) == "wayland") {
            EXPECT_EQ(message.contains(QLatin1String("ask you again")), !c.unreadableCast)
                << message.toStdString();
        }
    }
    if (wasSet)
        qputenv("XDG_SESSION_TYPE", saved);
    else
        qunsetenv("XDG_SESSION_TYPE");
}

// The device still reports a playback that is not ours (or whose stop it has not confirmed):
// a tab change goes through at once, is remembered, and the status line reads idle.
TEST_F(Popover, TabChangeWhileTheDeviceStillReportsPlayingIsTakenAndReadsIdle)
{
    const auto api = Orvantide_DevicesAndMedia::sharedInstance();
    orv::Settings::standard().setValue(QStringLiteral("lastUsedMainWindowTab"), 0);
    popover->tabView()->setCurrentIndex(0);
    api->setTransportState(ORNXDeviceTransportStatePlaying);
    testing_support::runMainThreadUntilIdle();
    EXPECT_FALSE(popover->isIdle());
    EXPECT_EQ(popover->appStatusText(), QStringLiteral("Currently idle"));
    popover->tabView()->setCurrentIndex(1);
    testing_support::runMainThreadUntilIdle();
    EXPECT_EQ(popover->tabView()->currentIndex(), 1);
    EXPECT_EQ(orv::Settings::standard().value(QStringLiteral("lastUsedMainWindowTab")).toInt(), 1);
    EXPECT_EQ(popover->appStatusText(), QStringLiteral("Currently idle"));
    popover->tabView()->setCurrentIndex(0);
    testing_support::runMainThreadUntilIdle();
    EXPECT_EQ(orv::Settings::standard().value(QStringLiteral("lastUsedMainWindowTab")).toInt(), 0)
        << "the first change was taken, so going back is a change too";
    api->setTransportState(ORNXDeviceTransportStateStopped);
    testing_support::runMainThreadUntilIdle();
}

// A file being checked (or converted) has not reached the device: the status line reads idle,
// with the idle tray icon.
TEST_F(Popover, AFileBeingPreparedLeavesTheStatusLineIdle)
{
    Orvantide_DevicesAndMedia::sharedInstance()->setTransportState(ORNXDeviceTransportStateStopped);
    const QString notes = testing_support::makeTempDir() + QStringLiteral("/notes.mp4");
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a movie\n");
    file.close();
    QSignalSpy status(popover.get(), &MainViewController::appStatusChanged);
    PlayFileVC* files = popover->playFileView();
    files->playFileAt(QUrl::fromLocalFile(notes));
    ASSERT_TRUE(files->isPreparing());
    popover->refreshAppStatus();
    EXPECT_EQ(popover->appStatusText(), QStringLiteral("Currently idle"));
    ASSERT_FALSE(status.isEmpty());
    EXPECT_FALSE(status.last().at(1).toBool()) << "the idle icon";
    PlayFileVC::waitForBackgroundWork();
    testing_support::runMainThreadUntilIdle();
}

TEST_F(Popover, DevicePopupListsTheOfferedDevicesAndFollowsTheChoice)
{
    auto make = [](const char* name, int32_t kind, const char* uuid, const char* host) {
        auto d = std::make_shared<KindDevice>(kind);
        d->setFriendlyName(QString::fromLatin1(name));
        d->setUuid(QString::fromLatin1(uuid));
        d->setHost(QString::fromLatin1(host));
        return d;
    };
    auto& manager = DMRManager::sharedInstance();
    manager.refreshSupportedDeviceListWith({make("Living Room", ORNXRendererKindCast, "c1", "10.0.0.1"),
                                            make("Living Room", ORNXRendererKindDLNA, "d1", "10.0.0.2"),
                                            make("Attic", ORNXRendererKindDLNA, "d2", "10.0.0.3")});
    testing_support::runMainThreadUntilIdle();
    QComboBox* popup = popover->devicePopup();
    QStringList items;
    for (int i = 0; i < popup->count(); ++i) items << popup->itemText(i);
    EXPECT_EQ(items, (QStringList{QStringLiteral("Attic"), QStringLiteral("Living Room (Google Cast)"),
                                  QStringLiteral("Living Room (DLNA)")}));
    ASSERT_TRUE(manager.currentDevice()) << "the first device becomes current when none is";
    EXPECT_EQ(manager.currentDevice()->friendlyName(), QStringLiteral("Attic"));
    EXPECT_EQ(popup->currentIndex(), 0);
    EXPECT_EQ(popover->currentSubview(), popover->mainContentSubview());

    popup->setCurrentIndex(2);
    emit popup->activated(2);
    testing_support::runMainThreadUntilIdle();
    EXPECT_EQ(manager.currentDevice()->uuid(), QStringLiteral("d1"));
    EXPECT_EQ(popover->appStatusText(), QStringLiteral("Currently idle"));
}

TEST_F(Popover, DevicePopupIconsComeFromTheApplicationsImages)
{
    struct Case {
        int32_t kind;
        const char* alias;
        const char* image;
    };
    const std::vector<Case> cases = {
        {ORNXRendererKindDLNA, "", "tv"},
        {ORNXRendererKindRoku, "Roku", "tv"},
        {ORNXRendererKindCast, "", "Cast"},
        {ORNXRendererKindCast, "ANDROIDTV", "Android"},
        {ORNXRendererKindDLNA, "SamsungTVNative", "baseline_receiver"},
        {ORNXRendererKindDLNA, "ANDROIDNative", "baseline_receiver"},
    };
    for (const auto& c : cases) {
        const QString image = DeviceMenuTitles::imageNameFor(c.kind, QString::fromLatin1(c.alias));
        EXPECT_EQ(image, QString::fromLatin1(c.image)) << c.kind << " " << c.alias;
        EXPECT_FALSE(AppImages::resource(image).isNull()) << c.image << " is among the application's images";
    }
    EXPECT_TRUE(AppImages::resource(QStringLiteral("no-such-image")).isNull());

    auto device = std::make_shared<KindDevice>(ORNXRendererKindCast);
    device->setFriendlyName(QStringLiteral("Hall"));
    device->setUuid(QStringLiteral("c9"));
    device->setHost(QStringLiteral("10.0.0.9"));
    DMRManager::sharedInstance().refreshSupportedDeviceListWith({device});
    testing_support::runMainThreadUntilIdle();
    ASSERT_EQ(popover->devicePopup()->count(), 1);
    const QImage shown = popover->devicePopup()->itemIcon(0).pixmap(16).toImage();
    const QImage cast = AppImages::resource(QStringLiteral("Cast")).pixmap(16).toImage();
    EXPECT_FALSE(shown.isNull());
    EXPECT_EQ(shown, cast) << "the Cast device's item shows the Cast image";
}

TEST_F(Popover, PhoneAppPanelShowsItsTextAndTheConfiguredCodeOnly)
{
    const QString key = QString::fromLatin1(AppEndpoints::kMirrorIOSQRCodeImage);
    popover->showPopover();  // the menu is used on the open popover
    QAction* entry = popover->findChild<QAction*>(QStringLiteral("miMirrorIOS"));
    ASSERT_TRUE(entry) << "the menu offers the phone-app panel";
    entry->trigger();
    MirrorIOSViewController* panel = MirrorIOSViewController::existing();
    ASSERT_TRUE(panel);
    EXPECT_EQ(popover->currentSubview(), panel);
    EXPECT_EQ(panel->titleField()->text(), QStringLiteral("For your iPhone or iPad, we recommend Tessaview"));
    EXPECT_TRUE(panel->qrCodeImageView()->pixmap().isNull()) << "no code is configured by default";
    EXPECT_FALSE(panel->qrCodeImageView()->isVisibleTo(panel));

    QTest::mouseClick(panel->findChild<QPushButton*>(QStringLiteral("closeButton")), Qt::LeftButton);
    EXPECT_EQ(popover->currentSubview(), popover->deviceDetectionHelpSubview())
        << "closing returns (no device)";

    // An edition's code: a large image is shown scaled down; the panel is the same one.
    const QString codePath = testing_support::makeTempDir() + QStringLiteral("/code.png");
    QImage code(400, 400, QImage::Format_RGB32);
    code.fill(Qt::black);
    ASSERT_TRUE(code.save(codePath));
    orv::Settings::standard().setValue(key, codePath);
    entry->trigger();
    EXPECT_EQ(MirrorIOSViewController::existing(), panel) << "made once";
    EXPECT_EQ(popover->currentSubview(), panel);
    EXPECT_EQ(panel->qrCodeImageView()->pixmap().size(),
              QSize(MirrorIOSViewController::kQRCodeMaxSide, MirrorIOSViewController::kQRCodeMaxSide));
    EXPECT_TRUE(panel->qrCodeImageView()->isVisibleTo(panel));

    // A path that holds no image: the panel shows its text alone.
    popover->refreshMainSubviewForcingSwitch(true);
    orv::Settings::standard().setValue(key, codePath + QStringLiteral(".missing"));
    entry->trigger();
    EXPECT_TRUE(panel->qrCodeImageView()->pixmap().isNull());
    EXPECT_FALSE(panel->qrCodeImageView()->isVisibleTo(panel));
    orv::Settings::standard().remove(key);
}

// Escape closes the popover, also from the control that has the focus.
TEST_F(Popover, EscapeClosesIt)
{
    popover->showPopover();
    popover->devicePopup()->setFocus();
    QTest::keyClick(popover->devicePopup(), Qt::Key_Escape);
    EXPECT_FALSE(popover->isVisible());
}

// The launch window comes only while the popover is closed, and the popover removes it.
TEST_F(Popover, TheLaunchWindowGoesWhenThePopoverOpens)
{
    popover->showPopover();
    popover->showLaunchWindow();
    EXPECT_FALSE(popover->launchWindow()) << "the popover is up";
    popover->closePopover();
    popover->showLaunchWindow();
    ASSERT_TRUE(popover->launchWindow());
    EXPECT_TRUE(popover->launchWindow()->isVisible());
    EXPECT_EQ(popover->launchWindow()->windowTitle(), AppDelegate::applicationName());
    popover->showPopover();
    EXPECT_FALSE(popover->launchWindow());
}

// Without a usable network the help view says so instead of looking for devices, and changes
// back when the address monitor finds one.
TEST_F(Popover, SaysSoWhenThereIsNoUsableNetwork)
{
    bool available = false;
    popover->setNetworkAvailabilityProvider([&] { return available; });
    auto* help = popover->findChild<QLabel*>(QStringLiteral("deviceDetectionHelpField"));
    ASSERT_TRUE(help);
    const auto flip = [&](bool now) {
        available = now;
        orv::NotificationCenter::defaultCenter().post(ORNXNetworkingWiFiAvailabilityChangedNotification);
        testing_support::runMainThreadUntilIdle();
    };
    flip(false);
    EXPECT_EQ(popover->currentSubview(), popover->deviceDetectionHelpSubview());
    EXPECT_TRUE(help->text().contains(QStringLiteral("No usable network found")))
        << help->text().toStdString();
    flip(true);
    EXPECT_TRUE(help->text().contains(QStringLiteral("Looking for TVs"))) << help->text().toStdString();
}

// The launch window's place: under the tray icon with its right end beyond the icon, above
// an icon at the bottom of the screen, always on the screen.
TEST(LaunchWindowPlace, BesideTheTrayIcon)
{
    const QRect screen(0, 0, 1280, 800);
    const QSize size(320, 80);
    struct Case {
        const char* what;
        QRect icon;
        QPoint origin;
    } cases[] = {
        {"a tray at the top", {600, 4, 24, 24}, {600 - 320 + 56, 28}},
        {"a tray at the bottom", {600, 772, 24, 24}, {600 - 320 + 56, 772 - 80}},
        {"an icon at the top right", {1250, 4, 24, 24}, {1280 - 320, 28}},
        {"an icon at the left edge", {2, 4, 24, 24}, {0, 28}},
        {"no place from the tray", {}, {1280 - 320, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(LaunchWindow::origin(c.icon, size, screen), c.origin) << c.what;
}

}  // namespace

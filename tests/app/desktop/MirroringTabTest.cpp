// The mirroring tab on a private desktop: the window manager's windows as the source list
// shows them, and a display mirrored from the popover to a real renderer (gmediarender in a
// private network) until it plays and its position advances.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>

#include "BareXWindow.h"
#include "DesktopSession.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "RendererHosts.h"
#include "app/core/DMRManager.h"
#include "app/core/MirroringSourceList.h"
#include "app/ui/ApplicationShell.h"
#include "app/ui/MainViewController.h"
#include "app/ui/MirroringScreenVC.h"
#include "app/ui/X11MirroringSources.h"
#include "capture/MirroringEngine.h"
#include "capture/X11DisplayList.h"
#include "capture/X11WindowList.h"
#include "facade/Orvantide.h"
#include "facade/Orvantide_DevicesAndMedia.h"
#include "platform/Settings.h"
#include "support/ChildProcess.h"
#include "support/NetnsHosts.h"
#include "support/RunLoop.h"

extern DesktopSession* desktopSession;

namespace {

constexpr int kWindowTimeoutMs = 10000;
constexpr int kDiscoveryTimeoutMs = 60000;
// The renderer fetches the stream, buffers and reports PLAYING.
constexpr int kPlayingTimeoutMs = 60000;
// Position reports come about once a second.
constexpr int kAdvanceTimeoutMs = 30000;
// The engine waits up to 6 s for the renderer's stop, 4 s more for some.
constexpr int kStopTimeoutMs = 20000;

std::unique_ptr<QWidget> titledWindow(const QString& title, QSize size)
{
    auto w = std::make_unique<QWidget>();
    w->setWindowTitle(title);
    w->resize(size);
    QPixmap icon(32, 32);
    icon.fill(Qt::darkCyan);
    w->setWindowIcon(QIcon(icon));
    return w;
}

QStringList titles(const std::vector<MirroringSourceList::Entry>& entries)
{
    QStringList out;
    for (const auto& e : entries)
        out << (e.kind == MirroringSourceList::Kind::Separator ? QStringLiteral("---") : e.title);
    return out;
}

TEST(MirroringTab, TheWindowManagersWindowsAreListedBackToFront)
{
    if (!desktopSession || !desktopSession->ok())
        GTEST_SKIP() << "no private desktop: "
                     << (desktopSession ? desktopSession->error().toStdString() : "");
    const QString owner = X11WindowList::processName(getpid());
    ASSERT_FALSE(owner.isEmpty());

    auto notes = titledWindow(QStringLiteral("Notes"), {400, 300});
    auto small = titledWindow(QStringLiteral("Small"), {80, 80});
    auto palette = titledWindow(QStringLiteral("Palette"), {300, 200});
    palette->setWindowFlag(Qt::Tool);  // a utility window: above the application windows
    auto report = titledWindow(QStringLiteral("Report"), {500, 300});
    for (QWidget* w : {notes.get(), small.get(), palette.get(), report.get()}) {
        w->show();
        ASSERT_TRUE(testing_support::runUntil([&] { return w->isVisible(); }, kWindowTimeoutMs));
        QCoreApplication::processEvents();
    }
    report->raise();
    report->activateWindow();

    X11MirroringSources sources;
    const auto named = [&](const QString& name) {
        for (const auto& w : sources.windowList())
            if (w.name == name) return std::optional<MirroringWindow>(w);
        return std::optional<MirroringWindow>();
    };
    ASSERT_TRUE(testing_support::runUntil(
        [&] { return named("Notes") && named("Small") && named("Palette") && named("Report"); },
        kWindowTimeoutMs));
    const auto notesEntry = *named("Notes");
    EXPECT_EQ(notesEntry.windowNumber, int64_t(notes->winId())) << "the window the grabber captures";
    EXPECT_EQ(notesEntry.ownerPid, int64_t(getpid()));
    EXPECT_EQ(notesEntry.ownerName, owner);
    EXPECT_EQ(notesEntry.width, 400);
    EXPECT_GE(notesEntry.iconWidth, 15) << "_NET_WM_ICON";
    EXPECT_EQ(notesEntry.iconPixels.size(), size_t(notesEntry.iconWidth * notesEntry.iconHeight));
    EXPECT_EQ(named("Palette")->layer, X11WindowList::kUtilityLayer);

    const auto displays = sources.activeDisplays();
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays.front().displayID, X11DisplayList::activeDisplays().front().displayID);
    // Xvfb's monitor has no product name: its output and size name it.
    const QString displayName =
        X11DisplayList::activeDisplays().front().name + QStringLiteral(" (1280 × 800)");
    EXPECT_EQ(displays.front().name, displayName);

    // Report is in front: listed last; the tray (a dock), the small window and the palette are not.
    ASSERT_TRUE(testing_support::runUntil(
        [&] {
            const auto list = MirroringSourceList::build(displays, sources.windowList(), 0, -1);
            return titles(list.entries) == QStringList{displayName, QStringLiteral("---"),
                                                       owner + QStringLiteral(" - Notes"),
                                                       owner + QStringLiteral(" - Report")};
        },
        kWindowTimeoutMs))
        << titles(MirroringSourceList::build(displays, sources.windowList(), 0, -1).entries)
               .join(", ")
               .toStdString();
}

// A client that tells no process id (_NET_WM_PID), as older and remote X clients (ImageMagick's
// viewer among them) do: its class (WM_CLASS) names the owner, and the window is offered.
TEST(MirroringTab, AWindowWithoutAProcessIdIsListedUnderItsClass)
{
    if (!desktopSession || !desktopSession->ok())
        GTEST_SKIP() << "no private desktop: "
                     << (desktopSession ? desktopSession->error().toStdString() : "");
    const BareXWindow client(desktopSession->display(), QStringLiteral("Logo"), QStringLiteral("logoview"),
                             QStringLiteral("LogoView"), 300, 200);
    ASSERT_TRUE(client.ok());
    X11MirroringSources sources;
    std::optional<MirroringWindow> logo;
    ASSERT_TRUE(testing_support::runUntil(
        [&] {
            for (const auto& w : sources.windowList())
                if (w.name == QLatin1String("Logo")) logo = w;
            return logo.has_value();
        },
        kWindowTimeoutMs))
        << [&] {
               QStringList names;
               for (const auto& w : sources.windowList()) names << w.name;
               return names.join(QStringLiteral(", ")).toStdString();
           }();
    EXPECT_FALSE(logo->ownerPid) << "the client tells no process id";
    EXPECT_EQ(logo->ownerName, QStringLiteral("logoview"));
    const auto list = MirroringSourceList::build(sources.activeDisplays(), sources.windowList(), 0, -1);
    EXPECT_TRUE(titles(list.entries).contains(QStringLiteral("logoview - Logo")))
        << titles(list.entries).join(", ").toStdString();
}

TEST(MirroringTab, StartMirroringFromThePopoverPlaysTheDisplayOnARenderer)
{
    if (!desktopSession || !desktopSession->ok())
        GTEST_SKIP() << "no private desktop: "
                     << (desktopSession ? desktopSession->error().toStdString() : "");
    testing_support::NetnsHosts hosts(2);
    if (!hosts.ok()) GTEST_SKIP() << hosts.error().toStdString();
    ASSERT_TRUE(hosts.waitForSettledAddresses(1));
    ASSERT_TRUE(hosts.waitForSettledAddresses(2));
    // Named as a television this edition offers.
    const QString name = QStringLiteral("Panasonic Mirroring Renderer");
    ASSERT_TRUE(startRendererAndEnterHost(hosts, name));
    orv::Settings::standard().setValue(QStringLiteral("enableAudio"), false);
    orv::Settings::standard().setValue(QStringLiteral("lastUsedMainWindowTab"), 0);
    // As the application's main does: the layers below reach the SDK through its facade.
    Orvantide::installSDKFacade();
    ApplicationShell shell;
    shell.launch();
    MainViewController& popover = shell.mainViewController();
    const QString shots = testing_support::binaryDir() + QStringLiteral("/Testing/mirroring-tab-");
    auto failed = [&](const char* stage) {
        desktopSession->screenshot(shots + QString::fromLatin1(stage) + QStringLiteral(".png"));
        return stage;
    };

    popover.showPopover();
    ASSERT_TRUE(testing_support::runUntil(
        [&] {
            const auto device = DMRManager::sharedInstance().currentDevice();
            return device && device->friendlyName() == name;
        },
        kDiscoveryTimeoutMs))
        << failed("device");
    popover.tabView()->setCurrentIndex(0);
    MirroringScreenVC* screen = popover.mirroringScreen();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(testing_support::runUntil(
        [&] { return screen->isVisible() && screen->sourcePopup()->count() > 0; }, kWindowTimeoutMs))
        << failed("tab");
    EXPECT_EQ(screen->sourcePopup()->currentIndex(), 0) << "the display is the source";
    ASSERT_EQ(screen->startStopButton()->text(), QStringLiteral("Start Mirroring"));
    screen->startStopButton()->click();

    const auto api = Orvantide_DevicesAndMedia::sharedInstance();
    const auto engine = MirroringEngine::sharedInstance();
    ASSERT_TRUE(testing_support::runUntil(
        [&] { return api->transportState() == ORNXDeviceTransportStatePlaying; }, kPlayingTimeoutMs))
        << failed("playing") << ": engine state " << engine->currentState();
    EXPECT_TRUE(testing_support::runUntil([&] { return !popover.isVisible(); }, kWindowTimeoutMs))
        << "the popover closes once the TV plays";
    const double first = api->trackPosition();
    EXPECT_TRUE(
        testing_support::runUntil([&] { return api->trackPosition() >= first + 2; }, kAdvanceTimeoutMs))
        << failed("position") << ": stuck at " << api->trackPosition();
    EXPECT_EQ(engine->currentState(), MirroringEngine::MirroringEngineStateMirroring);

    popover.showPopover();
    ASSERT_TRUE(testing_support::runUntil(
        [&] {
            return screen->startStopButton()->text() == QStringLiteral("Stop Mirroring") &&
                   screen->startStopButton()->isVisible();
        },
        kWindowTimeoutMs))
        << failed("controls");
    EXPECT_TRUE(
        popover.appStatusText().startsWith(QStringLiteral("Mirroring ") + name + QStringLiteral(" (00:")))
        << popover.appStatusText().toStdString();
    screen->startStopButton()->click();
    EXPECT_TRUE(testing_support::runUntil(
        [&] { return engine->currentState() == MirroringEngine::MirroringEngineStateIdle; }, kStopTimeoutMs))
        << failed("stop");
    hosts.leaveOnThisThread();
}

}  // namespace

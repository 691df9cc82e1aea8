// The tray application end to end on a private desktop with a tray: the launch window points
// to the tray icon and Escape closes the popover; with a real DLNA renderer (gmediarender) in
// a private network, the tray icon appears, a click on it opens the popover and the popover's
// device pop-up lists the renderer; a small MP4 dropped on the file tab then plays on the
// renderer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMimeData>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>
#include <cstdlib>

#include "DesktopSession.h"
#include "RendererHosts.h"
#include "app/ui/ApplicationShell.h"
#include "app/ui/FileDropImageView.h"
#include "app/ui/MainViewController.h"
#include "app/ui/PlayFileVC.h"
#include "facade/Orvantide_DevicesAndMedia.h"
#include "support/NetnsHosts.h"
#include "support/RunLoop.h"

extern DesktopSession* desktopSession;

namespace {

constexpr int kTrayTimeoutMs = 20000;
constexpr int kPopoverTimeoutMs = 3000;
constexpr int kClickAttempts = 5;
// Discovery: a few SSDP rounds and the renderer's description fetch.
constexpr int kDiscoveryTimeoutMs = 60000;
// The renderer fetches the file over HTTP and starts its pipeline.
constexpr int kPlaybackTimeoutMs = 60000;

QStringList items(const QComboBox& popup)
{
    QStringList out;
    for (int i = 0; i < popup.count(); ++i) out << popup.itemText(i);
    return out;
}

// Drops a small MP4 on the file tab: it plays on the renderer, its position advances, and
// the stop button stops it.
template <class Failed>
void playFileOnTheFileTab(MainViewController& popover, Failed failed)
{
    QByteArray error;
    const QString movie = makeTestMovie(30, &error);
    ASSERT_FALSE(movie.isEmpty()) << error.constData();
    popover.tabView()->setCurrentIndex(1);
    PlayFileVC* screen = popover.playFileView();
    ASSERT_EQ(popover.tabView()->currentWidget(), screen);
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(movie)});
    ASSERT_TRUE(screen->findChild<FileDropImageView*>()->performDrop(&drop));

    const auto media = Orvantide_DevicesAndMedia::sharedInstance();
    const bool playing = testing_support::runUntil(
        [&] { return screen->phase() == PlayFileVC::Phase::Playing && media->trackPosition() >= 2; },
        kPlaybackTimeoutMs);
    ASSERT_TRUE(playing) << failed("file") << ": phase " << int(screen->phase()) << ", position "
                         << media->trackPosition();
    EXPECT_TRUE(screen->isPlayingFile());
    EXPECT_TRUE(popover.appStatusText().startsWith(QLatin1String("Playing file at ")))
        << popover.appStatusText().toStdString();
    screen->findChild<QToolButton*>(QStringLiteral("stopButton"))->click();
    EXPECT_TRUE(testing_support::runUntil([&] { return screen->phase() == PlayFileVC::Phase::Stopped; },
                                          kPlaybackTimeoutMs))
        << failed("file-stop");
    EXPECT_FALSE(screen->isPlayingFile());
}

// Clicks the tray icon until the popover shows (the tray embeds the icon a moment after it
// appears: a click that comes too early lands on the tray itself).
bool clickTrayIcon(ApplicationShell& shell)
{
    for (int attempt = 0; attempt < kClickAttempts; ++attempt) {
        const QPoint center = shell.statusItem().geometry().center();
        const auto click = testing_support::ChildProcess::run(
            QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(center.x()), QString::number(center.y()),
             QStringLiteral("click"), QStringLiteral("1")});
        if (click.exitCode != 0) return false;
        if (testing_support::runUntil([&] { return shell.mainViewController().isVisible(); },
                                      kPopoverTimeoutMs))
            return true;
    }
    return false;
}

// A second after the start a small window under the tray icon points to it; opening the
// popover removes it, and Escape closes the popover.
TEST(TrayApplicationTest, TheLaunchWindowPointsToTheTrayIconUntilThePopoverOpens)
{
    if (!desktopSession || !desktopSession->ok())
        GTEST_SKIP() << "no private desktop: "
                     << (desktopSession ? desktopSession->error().toStdString() : "");
    ApplicationShell shell;
    QElapsedTimer sinceLaunch;
    sinceLaunch.start();
    shell.launch();
    MainViewController& popover = shell.mainViewController();
    const QString shots = testing_support::binaryDir() + QStringLiteral("/Testing/launch-");
    auto failed = [&](const char* stage) {
        desktopSession->screenshot(shots + QString::fromLatin1(stage) + QStringLiteral(".png"));
        return stage;
    };
    ASSERT_TRUE(testing_support::runUntil(
        [&] { return popover.launchWindow() && popover.launchWindow()->isVisible(); }, kTrayTimeoutMs))
        << failed("shown");
    // Timers may fire a little early.
    EXPECT_GE(sinceLaunch.elapsed(), ApplicationShell::kLaunchWindowDelayMs * 9 / 10);

    ASSERT_TRUE(
        testing_support::runUntil([&] { return !shell.statusItem().geometry().isEmpty(); }, kTrayTimeoutMs))
        << failed("tray");
    // Placed again now that the tray tells where the icon is.
    popover.showLaunchWindow();
    QWidget* launch = popover.launchWindow();
    const QRect icon = shell.statusItem().geometry();
    const bool placed = testing_support::runUntil(
        [&] {
            const QRect at = launch->frameGeometry();
            return std::abs(at.top() - (icon.bottom() + 1)) <= 2 && at.left() <= icon.left() &&
                   at.right() >= icon.right();
        },
        kPopoverTimeoutMs);
    EXPECT_TRUE(placed) << failed("place") << ": icon " << icon.x() << "," << icon.y() << " " << icon.width()
                        << "x" << icon.height() << ", window " << launch->frameGeometry().x() << ","
                        << launch->frameGeometry().y();

    ASSERT_TRUE(clickTrayIcon(shell)) << failed("popover");
    EXPECT_FALSE(popover.launchWindow());
    ASSERT_TRUE(testing_support::runUntil([&] { return popover.isActiveWindow(); }, kPopoverTimeoutMs))
        << failed("focus");
    const auto escape = testing_support::ChildProcess::run(QStringLiteral("xdotool"),
                                                           {QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_EQ(escape.exitCode, 0) << escape.err.constData();
    EXPECT_TRUE(testing_support::runUntil([&] { return !popover.isVisible(); }, kPopoverTimeoutMs))
        << failed("escape");
}

TEST(TrayApplicationTest, ClickOnTheTrayIconShowsTheRendererInThePopover)
{
    if (!desktopSession || !desktopSession->ok())
        GTEST_SKIP() << "no private desktop: "
                     << (desktopSession ? desktopSession->error().toStdString() : "");
    testing_support::NetnsHosts hosts(2);
    if (!hosts.ok()) GTEST_SKIP() << hosts.error().toStdString();
    ASSERT_TRUE(hosts.waitForSettledAddresses(1));
    ASSERT_TRUE(hosts.waitForSettledAddresses(2));
    const QString name = QStringLiteral("Panasonic Test Renderer");
    ASSERT_TRUE(startRendererAndEnterHost(hosts, name));
    ApplicationShell shell;
    shell.launch();
    MainViewController& popover = shell.mainViewController();
    const QString shots = testing_support::binaryDir() + QStringLiteral("/Testing/tray-");
    auto failed = [&](const char* stage) {
        desktopSession->screenshot(shots + QString::fromLatin1(stage) + QStringLiteral(".png"));
        popover.grab().save(shots + QString::fromLatin1(stage) + QStringLiteral("-popover.png"));
        return stage;
    };

    const bool trayShown = testing_support::runUntil(
        [&] {
            const QRect icon = shell.statusItem().geometry();
            return QSystemTrayIcon::isSystemTrayAvailable() && shell.statusItem().isVisible() &&
                   icon.width() > 0 && icon.height() > 0;
        },
        kTrayTimeoutMs);
    ASSERT_TRUE(trayShown) << failed("tray");
    EXPECT_FALSE(popover.isVisible());

    // The tray embeds the icon a moment after it appears: a click that comes too early lands
    // on the tray itself, so the click is repeated until the popover shows.
    bool opened = false;
    for (int attempt = 0; attempt < kClickAttempts && !opened; ++attempt) {
        const QPoint center = shell.statusItem().geometry().center();
        const auto click = testing_support::ChildProcess::run(
            QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(center.x()), QString::number(center.y()),
             QStringLiteral("click"), QStringLiteral("1")});
        ASSERT_EQ(click.exitCode, 0) << click.err.constData();
        opened = testing_support::runUntil([&] { return popover.isVisible(); }, kPopoverTimeoutMs);
    }
    ASSERT_TRUE(opened) << failed("popover");

    const bool listed = testing_support::runUntil(
        [&] { return items(*popover.devicePopup()).contains(name); }, kDiscoveryTimeoutMs);
    EXPECT_TRUE(listed) << failed("devices") << ": "
                        << items(*popover.devicePopup()).join(", ").toStdString();
    EXPECT_EQ(popover.currentSubview(), popover.mainContentSubview())
        << "the renderer became the current device";
    if (listed) playFileOnTheFileTab(popover, failed);
    hosts.leaveOnThisThread();
}

}  // namespace

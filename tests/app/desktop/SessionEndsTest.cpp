// Sessions that end early, driven from the popover against a real renderer (gmediarender in a
// private network) whose own transport state is asked over SOAP: mirroring stopped by a tab
// change while it starts, and a file the television cannot get.
#include <gtest/gtest.h>
#include <signal.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include "DesktopSession.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "RendererHosts.h"
#include "app/core/DMRManager.h"
#include "app/ui/ApplicationShell.h"
#include "app/ui/EmbeddedAlert.h"
#include "app/ui/MainViewController.h"
#include "app/ui/MirroringScreenVC.h"
#include "app/ui/PlayFileVC.h"
#include "capture/MirroringEngine.h"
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
constexpr int kPlayingTimeoutMs = 60000;
// The engine waits up to 6 s for the renderer's stop, 4 s more for some.
constexpr int kStopTimeoutMs = 20000;
// The playback task's start wait (0.8 s) is what the tab change falls into.
constexpr int kTabChangeAfterStartMs = 800;
// A television that took the stream plays within about 3 s; this is well beyond.
constexpr int kWatchAfterStopMs = 8000;

// The private desktop, the two hosts with the renderer, and the application in host 1.
class SessionEnds : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!desktopSession || !desktopSession->ok())
            GTEST_SKIP() << "no private desktop: "
                         << (desktopSession ? desktopSession->error().toStdString() : "");
        hosts_ = std::make_unique<testing_support::NetnsHosts>(2);
        if (!hosts_->ok()) GTEST_SKIP() << hosts_->error().toStdString();
        ASSERT_TRUE(hosts_->waitForSettledAddresses(1));
        ASSERT_TRUE(hosts_->waitForSettledAddresses(2));
        renderer_ = startRendererAndEnterHost(*hosts_, kName);
        ASSERT_TRUE(renderer_);
        orv::Settings::standard().setValue(QStringLiteral("enableAudio"), false);
        orv::Settings::standard().setValue(QStringLiteral("lastUsedMainWindowTab"), 0);
        Orvantide::installSDKFacade();
        shell_ = std::make_unique<ApplicationShell>();
        shell_->launch();
        popover().showPopover();
        ASSERT_TRUE(testing_support::runUntil(
            [&] {
                const auto device = DMRManager::sharedInstance().currentDevice();
                return device && device->friendlyName() == kName;
            },
            kDiscoveryTimeoutMs))
            << failed("device");
        location_ = DMRManager::sharedInstance().currentDevice()->location().value_or(QString());
        ASSERT_FALSE(location_.isEmpty());
    }
    void TearDown() override
    {
        shell_.reset();
        if (hosts_ && hosts_->ok()) hosts_->leaveOnThisThread();
    }

    MainViewController& popover() { return shell_->mainViewController(); }
    QString tvState() { return rendererTransportState(*hosts_, location_); }
    // The television's transport states over kWatchAfterStopMs, each change once.
    QStringList watchTV()
    {
        QElapsedTimer watch;
        watch.start();
        QStringList seen;
        while (watch.elapsed() < kWatchAfterStopMs) {
            const QString state = tvState();
            if (seen.isEmpty() || seen.last() != state) seen << state;
            testing_support::runFor(500);
        }
        return seen;
    }
    const char* failed(const char* stage)
    {
        const QString shots = testing_support::binaryDir() + QStringLiteral("/Testing/session-ends-");
        desktopSession->screenshot(shots + QString::fromLatin1(stage) + QStringLiteral(".png"));
        return stage;
    }

    inline static const QString kName = QStringLiteral("Panasonic Session Renderer");
    std::unique_ptr<testing_support::NetnsHosts> hosts_;
    testing_support::ChildProcess* renderer_ = nullptr;
    std::unique_ptr<ApplicationShell> shell_;
    QString location_;
};

// The tab change stops mirroring while its play command waits to go out: the television must
// not start playing a stream that is gone, and the next start must play (not fail with 104).
TEST_F(SessionEnds, TabChangeWhileMirroringStartsLeavesTheTVStoppedAndTheNextStartPlays)
{
    MirroringScreenVC* screen = popover().mirroringScreen();
    popover().tabView()->setCurrentIndex(0);
    ASSERT_TRUE(testing_support::runUntil(
        [&] { return screen->isVisible() && screen->sourcePopup()->count() > 0; }, kWindowTimeoutMs))
        << failed("tab");
    const QString before = tvState();
    ASSERT_TRUE(before == QLatin1String("STOPPED") || before == QLatin1String("NO_MEDIA_PRESENT"))
        << before.toStdString();
    const auto engine = MirroringEngine::sharedInstance();
    screen->startStopButton()->click();
    ASSERT_EQ(engine->currentState(), MirroringEngine::MirroringEngineStateStarting);
    testing_support::runFor(kTabChangeAfterStartMs);
    popover().tabView()->setCurrentIndex(1);
    ASSERT_TRUE(testing_support::runUntil(
        [&] {
            return engine->currentState() == MirroringEngine::MirroringEngineStateIdle &&
                   popover().tabView()->currentIndex() == 1;
        },
        kStopTimeoutMs))
        << failed("stop") << ": engine state " << engine->currentState();

    const QStringList seen = watchTV();
    EXPECT_FALSE(seen.contains(QStringLiteral("PLAYING")) || seen.contains(QStringLiteral("TRANSITIONING")))
        << "the television after the stop: " << seen.join(QStringLiteral(" > ")).toStdString();
    EXPECT_TRUE(testing_support::runUntil(
        [&] { return popover().appStatusText() == QStringLiteral("Currently idle"); }, kWindowTimeoutMs))
        << failed("status") << ": \"" << popover().appStatusText().toStdString() << "\"";

    popover().tabView()->setCurrentIndex(0);
    ASSERT_TRUE(testing_support::runUntil([&] { return screen->isVisible(); }, kWindowTimeoutMs));
    ASSERT_EQ(screen->startStopButton()->text(), QStringLiteral("Start Mirroring"));
    screen->startStopButton()->click();
    EXPECT_TRUE(testing_support::runUntil(
        [&] { return engine->currentState() == MirroringEngine::MirroringEngineStateMirroring; },
        kPlayingTimeoutMs))
        << failed("restart") << ": engine state " << engine->currentState() << ", TV "
        << tvState().toStdString();
    EXPECT_EQ(tvState(), QStringLiteral("PLAYING"));
    EXPECT_EQ(popover().currentAlert(), nullptr);

    popover().showPopover();
    screen->startStopButton()->click();
    EXPECT_TRUE(testing_support::runUntil(
        [&] { return engine->currentState() == MirroringEngine::MirroringEngineStateIdle; }, kStopTimeoutMs))
        << failed("last-stop");
    EXPECT_TRUE(
        testing_support::runUntil([&] { return tvState() == QLatin1String("STOPPED"); }, kWindowTimeoutMs))
        << tvState().toStdString();
}

// Quit while mirroring starts: the stop reaches the television before the application ends,
// and it does not start playing a stream that is gone.
TEST_F(SessionEnds, QuitWhileMirroringStartsLeavesTheTVStopped)
{
    MirroringScreenVC* screen = popover().mirroringScreen();
    popover().tabView()->setCurrentIndex(0);
    ASSERT_TRUE(testing_support::runUntil(
        [&] { return screen->isVisible() && screen->sourcePopup()->count() > 0; }, kWindowTimeoutMs))
        << failed("quit-tab");
    screen->startStopButton()->click();
    ASSERT_EQ(MirroringEngine::sharedInstance()->currentState(),
              MirroringEngine::MirroringEngineStateStarting);
    testing_support::runFor(kTabChangeAfterStartMs);
    shell_->quit();
    // The application gives the stop this long before it quits all the same.
    testing_support::runFor(ApplicationShell::kQuitFallbackMs);

    const QStringList seen = watchTV();
    EXPECT_FALSE(seen.contains(QStringLiteral("PLAYING")) || seen.contains(QStringLiteral("TRANSITIONING")))
        << "the television after the quit: " << seen.join(QStringLiteral(" > ")).toStdString();
}

// The television went away after it was found (switched off at the wall): the playback task
// fails, and the file screen says so instead of waiting for playback for ever.
TEST_F(SessionEnds, AFileTheTVCannotGetIsReportedOnTheFileScreen)
{
    QByteArray error;
    const QString movie = makeTestMovie(5, &error);
    ASSERT_FALSE(movie.isEmpty()) << error.constData();
    popover().tabView()->setCurrentIndex(1);
    PlayFileVC* screen = popover().playFileView();
    ASSERT_EQ(popover().tabView()->currentWidget(), screen);
    // Gone without a word: no goodbye on the network, the port closed.
    ASSERT_EQ(::kill(renderer_->pid(), SIGKILL), 0);
    ASSERT_TRUE(renderer_->waitForFinished(5000));

    screen->playFileAt(QUrl::fromLocalFile(movie));
    auto* status = screen->findChild<QLabel*>(QStringLiteral("mediaPlaybackStatusLabel"));
    ASSERT_TRUE(status);
    EXPECT_TRUE(testing_support::runUntil(
        [&] {
            return status->text() == QStringLiteral("Sorry, cannot play the file") && !status->isHidden();
        },
        kPlayingTimeoutMs))
        << failed("file") << ": phase " << int(screen->phase()) << ", \"" << status->text().toStdString()
        << "\"";
    EXPECT_FALSE(screen->isPlayingFile());
    EXPECT_FALSE(screen->findChild<QWidget*>(QStringLiteral("mediaPlaybackProgressIndicator"))->isVisible())
        << "no spinner once it is reported";
    EXPECT_EQ(popover().currentAlert(), nullptr) << "reported on the file screen, not as an alert";
}

}  // namespace

// Two televisions (gmediarender in two private hosts, the application in a third), driven
// from the popover: the one used before is switched off (SIGTERM: its SSDP goodbye) while the
// other one mirrors or plays a file. It leaves the device list and nothing else: the session
// on the current television goes on, as the television itself says over SOAP, and stopping it
// still reaches it.
#include <gtest/gtest.h>
#include <signal.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include "DesktopSession.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "RendererHosts.h"
#include "app/core/DMRManager.h"
#include "app/ui/ApplicationShell.h"
#include "app/ui/MainViewController.h"
#include "app/ui/MirroringScreenVC.h"
#include "app/ui/PlayFileVC.h"
#include "capture/MirroringEngine.h"
#include "facade/Orvantide.h"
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
// The goodbye reaches the application at once; a lost one is repeated by gmediarender.
constexpr int kLeaveTimeoutMs = 20000;
// Longer than the engine's stop fallback (6 s) and delayed teardown (4 s) together: a session
// ended by the leaving television would be torn down within this.
constexpr int kWatchAfterLeaveMs = 12000;
constexpr int kSampleMs = 500;
// The film outlasts the whole scenario.
constexpr int kMovieSeconds = 180;

class SecondTelevision : public ::testing::Test {
protected:
    enum Host { kApplication = 1, kBedroom = 2, kLivingRoom = 3 };

    void SetUp() override
    {
        if (!desktopSession || !desktopSession->ok())
            GTEST_SKIP() << "no private desktop: "
                         << (desktopSession ? desktopSession->error().toStdString() : "");
        hosts_ = std::make_unique<testing_support::NetnsHosts>(3);
        if (!hosts_->ok()) GTEST_SKIP() << hosts_->error().toStdString();
        for (int host : {kApplication, kBedroom, kLivingRoom})
            ASSERT_TRUE(hosts_->waitForSettledAddresses(host));
        livingRoom_ = startRenderer(*hosts_, kLivingRoom, kLivingRoomName);
        ASSERT_TRUE(livingRoom_);
        bedroom_ = startRendererAndEnterHost(*hosts_, kBedroomName);
        ASSERT_TRUE(bedroom_);
        orv::Settings::standard().setValue(QStringLiteral("enableAudio"), false);
        orv::Settings::standard().setValue(QStringLiteral("lastUsedMainWindowTab"), 0);
        Orvantide::installSDKFacade();
        shell_ = std::make_unique<ApplicationShell>();
        shell_->launch();
        popover().showPopover();
        ASSERT_TRUE(testing_support::runUntil([&] { return listed(kBedroomName) && listed(kLivingRoomName); },
                                              kDiscoveryTimeoutMs))
            << failed("devices");
        bedroomLocation_ = device(kBedroomName)->location().value_or(QString());
        livingRoomLocation_ = device(kLivingRoomName)->location().value_or(QString());
        ASSERT_FALSE(bedroomLocation_.isEmpty() || livingRoomLocation_.isEmpty());
    }
    void TearDown() override
    {
        shell_.reset();
        if (hosts_ && hosts_->ok()) hosts_->leaveOnThisThread();
    }

    MainViewController& popover() { return shell_->mainViewController(); }
    static std::shared_ptr<ORNXRendererDevice> device(const QString& name)
    {
        for (const auto& d : DMRManager::sharedInstance().supportedDevices())
            if (d->friendlyName() == name) return d;
        return nullptr;
    }
    bool listed(const QString& name) const
    {
        return device(name) && shell_->mainViewController().devicePopup()->findText(name) >= 0;
    }
    // Chooses the television in the popover's device pop-up, as the user does.
    void choose(const QString& name)
    {
        QComboBox* popup = popover().devicePopup();
        const int index = popup->findText(name);
        ASSERT_GE(index, 0) << name.toStdString();
        popup->setCurrentIndex(index);
        emit popup->activated(index);
        ASSERT_TRUE(testing_support::runUntil(
            [&] {
                const auto current = DMRManager::sharedInstance().currentDevice();
                return current && current->friendlyName() == name;
            },
            kWindowTimeoutMs))
            << failed("choose");
    }
    QString bedroomState() { return rendererTransportState(*hosts_, bedroomLocation_); }
    QString livingRoomState() { return rendererTransportState(*hosts_, livingRoomLocation_); }
    // Switches the bedroom television off: gmediarender says goodbye on SIGTERM.
    void switchBedroomOff()
    {
        ASSERT_EQ(::kill(bedroom_->pid(), SIGTERM), 0);
        ASSERT_TRUE(bedroom_->waitForFinished(kWindowTimeoutMs));
        EXPECT_TRUE(testing_support::runUntil([&] { return !listed(kBedroomName); }, kLeaveTimeoutMs))
            << failed("leave") << ": the bedroom television is still listed";
        EXPECT_TRUE(listed(kLivingRoomName));
        const auto current = DMRManager::sharedInstance().currentDevice();
        EXPECT_TRUE(current && current->friendlyName() == kLivingRoomName) << "the current television stays";
    }
    // Samples `ok` (which describes what it found) every kSampleMs for kWatchAfterLeaveMs; the
    // first sample that is not ok is answered.
    QString watch(const std::function<QString()>& sample)
    {
        QElapsedTimer watch;
        watch.start();
        while (watch.elapsed() < kWatchAfterLeaveMs) {
            const QString wrong = sample();
            if (!wrong.isEmpty()) return QStringLiteral("after %1 ms: %2").arg(watch.elapsed()).arg(wrong);
            testing_support::runFor(kSampleMs);
        }
        return {};
    }
    const char* failed(const char* stage)
    {
        const QString shots = testing_support::binaryDir() + QStringLiteral("/Testing/second-television-");
        desktopSession->screenshot(shots + QString::fromLatin1(stage) + QStringLiteral(".png"));
        return stage;
    }

    inline static const QString kBedroomName = QStringLiteral("Panasonic Bedroom");
    inline static const QString kLivingRoomName = QStringLiteral("Panasonic Living Room");
    std::unique_ptr<testing_support::NetnsHosts> hosts_;
    testing_support::ChildProcess* bedroom_ = nullptr;
    testing_support::ChildProcess* livingRoom_ = nullptr;
    std::unique_ptr<ApplicationShell> shell_;
    QString bedroomLocation_;
    QString livingRoomLocation_;
};

TEST_F(SecondTelevision, OneThatLeavesWhileTheOtherMirrorsIsOnlyRemovedFromTheList)
{
    MirroringScreenVC* screen = popover().mirroringScreen();
    const auto engine = MirroringEngine::sharedInstance();
    auto mirrorUntilPlaying = [&](const char* stage, const std::function<QString()>& tvState) {
        popover().showPopover();
        // The screen redraws its controls when the engine's change of state reaches it through
        // the run loop: after a stop, the engine may be idle a moment before the button says so.
        QPushButton* button = screen->startStopButton();
        ASSERT_TRUE(testing_support::runUntil(
            [&] {
                return screen->isVisible() && screen->sourcePopup()->count() > 0 && button->isVisible() &&
                       button->text() == QStringLiteral("Start Mirroring");
            },
            kWindowTimeoutMs))
            << failed(stage) << ": the button reads \"" << button->text().toStdString() << "\""
            << (button->isVisible() ? "" : " (hidden)");
        button->click();
        ASSERT_TRUE(testing_support::runUntil(
            [&] {
                return engine->currentState() == MirroringEngine::MirroringEngineStateMirroring &&
                       tvState() == QLatin1String("PLAYING");
            },
            kPlayingTimeoutMs))
            << failed(stage) << ": engine state " << engine->currentState();
    };
    auto stopMirroring = [&](const char* stage, const std::function<QString()>& tvState) {
        popover().showPopover();
        ASSERT_TRUE(testing_support::runUntil(
            [&] { return screen->startStopButton()->text() == QStringLiteral("Stop Mirroring"); },
            kWindowTimeoutMs))
            << failed(stage);
        screen->startStopButton()->click();
        ASSERT_TRUE(testing_support::runUntil(
            [&] {
                return engine->currentState() == MirroringEngine::MirroringEngineStateIdle &&
                       tvState() == QLatin1String("STOPPED");
            },
            kStopTimeoutMs))
            << failed(stage) << ": engine state " << engine->currentState() << ", TV "
            << tvState().toStdString();
    };
    popover().tabView()->setCurrentIndex(0);
    choose(kBedroomName);
    mirrorUntilPlaying("bedroom", [&] { return bedroomState(); });
    stopMirroring("bedroom-stop", [&] { return bedroomState(); });
    choose(kLivingRoomName);
    mirrorUntilPlaying("living-room", [&] { return livingRoomState(); });

    switchBedroomOff();
    const QString wrong = watch([&]() -> QString {
        if (engine->currentState() != MirroringEngine::MirroringEngineStateMirroring)
            return QStringLiteral("the engine left mirroring (state %1)").arg(engine->currentState());
        if (popover().appStatusText() == QLatin1String("Currently idle"))
            return QStringLiteral("the status line reads idle");
        const QString tv = livingRoomState();
        if (tv != QLatin1String("PLAYING")) return QStringLiteral("the living room television is %1").arg(tv);
        return {};
    });
    EXPECT_TRUE(wrong.isEmpty()) << failed("after-leave") << ": " << wrong.toStdString();

    stopMirroring("living-room-stop", [&] { return livingRoomState(); });
}

TEST_F(SecondTelevision, OneThatLeavesWhileTheOtherPlaysAFileLeavesTheFileToTheOther)
{
    const QString movie = makeTestMovie(kMovieSeconds);
    ASSERT_FALSE(movie.isEmpty());
    popover().tabView()->setCurrentIndex(1);
    PlayFileVC* screen = popover().playFileView();
    ASSERT_EQ(popover().tabView()->currentWidget(), screen);
    auto* stopButton = screen->findChild<QToolButton*>(QStringLiteral("stopButton"));
    ASSERT_TRUE(stopButton);
    auto playUntilPlaying = [&](const char* stage, const std::function<QString()>& tvState) {
        screen->playFileAt(QUrl::fromLocalFile(movie));
        ASSERT_TRUE(testing_support::runUntil(
            [&] {
                return screen->phase() == PlayFileVC::Phase::Playing && tvState() == QLatin1String("PLAYING");
            },
            kPlayingTimeoutMs))
            << failed(stage) << ": phase " << int(screen->phase());
    };

    choose(kBedroomName);
    playUntilPlaying("bedroom-file", [&] { return bedroomState(); });
    stopButton->click();
    ASSERT_TRUE(testing_support::runUntil(
        [&] {
            return screen->phase() == PlayFileVC::Phase::Stopped &&
                   bedroomState() == QLatin1String("STOPPED");
        },
        kStopTimeoutMs))
        << failed("bedroom-file-stop") << ": phase " << int(screen->phase());
    choose(kLivingRoomName);
    playUntilPlaying("living-room-file", [&] { return livingRoomState(); });

    switchBedroomOff();
    const QString wrong = watch([&]() -> QString {
        if (!screen->isPlayingFile() || screen->phase() != PlayFileVC::Phase::Playing)
            return QStringLiteral("the file screen ended the file (phase %1)").arg(int(screen->phase()));
        if (stopButton->isHidden()) return QStringLiteral("the stop button is gone");
        if (!popover().appStatusText().startsWith(QLatin1String("Playing file")))
            return QStringLiteral("the status line reads \"%1\"").arg(popover().appStatusText());
        const QString tv = livingRoomState();
        if (tv != QLatin1String("PLAYING")) return QStringLiteral("the living room television is %1").arg(tv);
        return {};
    });
    EXPECT_TRUE(wrong.isEmpty()) << failed("file-after-leave") << ": " << wrong.toStdString();

    // Quitting stops the file on the television that plays it.
    shell_->quit();
    testing_support::runFor(ApplicationShell::kQuitFallbackMs);
    EXPECT_TRUE(testing_support::runUntil([&] { return livingRoomState() == QLatin1String("STOPPED"); },
                                          kStopTimeoutMs))
        << "the living room television after the quit: " << livingRoomState().toStdString();
}

}  // namespace

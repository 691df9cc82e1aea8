// The mirroring screen's source list and controls with a fake desktop (offscreen platform).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "app/core/AlertSpec.h"
#include "app/core/DMRManager.h"
#include "app/core/MirroringSourceList.h"
#include "app/ui/EmbeddedAlert.h"
#include "app/ui/MainViewController.h"
#include "app/ui/MirroringScreenVC.h"
#include "capture/AudioCaptureRecovery.h"
#include "capture/MirroringEngine.h"
#include "capture/ScreenCastSource.h"
#include "facade/Orvantide_DevicesAndMedia.h"
#include "platform/Clock.h"
#include "platform/Settings.h"
#include "support/FakeTaskRunner.h"
#include "support/RunLoop.h"
#include "support/TimeScale.h"

namespace {

class FakeSources : public MirroringSourceProvider {
public:
    std::vector<MirroringDisplay> activeDisplays() override { return displays; }
    std::vector<MirroringWindow> windowList() override { return windows; }
    std::vector<MirroringDisplay> displays;
    std::vector<MirroringWindow> windows;
};

MirroringWindow window(int64_t number, const QString& owner, const QString& name, int width = 640,
                       int height = 480, int layer = 0, std::optional<int64_t> pid = 100)
{
    MirroringWindow w;
    w.windowNumber = number;
    w.ownerName = owner;
    w.name = name;
    w.width = width;
    w.height = height;
    w.layer = layer;
    w.ownerPid = pid;
    return w;
}

// Two displays and, front to back, three qualifying windows among ones that do not qualify.
std::shared_ptr<FakeSources> desktop()
{
    auto sources = std::make_shared<FakeSources>();
    sources->displays = {{11, QStringLiteral("Left")}, {12, QStringLiteral("Right")}};
    sources->windows = {
        window(1, QStringLiteral("editor"), QStringLiteral("A")),
        window(2, QStringLiteral("narrow"), QStringLiteral("99 wide"), 99, 400),
        window(3, QStringLiteral("flat"), QStringLiteral("99 high"), 400, 99),
        window(4, QStringLiteral("panel"), QStringLiteral("status item"), 400, 400, 25),
        window(5, QStringLiteral("nameless"), QString()),
        window(6, QString(), QStringLiteral("no owner name")),
        // An X client that sets no process id: its owner is its class (WM_CLASS).
        window(7, QStringLiteral("display"), QStringLiteral("D"), 400, 400, 0, std::nullopt),
        window(8, QStringLiteral("viewer"), QStringLiteral("B"), 100, 100),
        window(9, QStringLiteral("term"), QStringLiteral("C")),
    };
    return sources;
}

QStringList titles(const QComboBox& popup)
{
    QStringList out;
    for (int i = 0; i < popup.count(); ++i)
        out << (popup.itemData(i, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator")
                    ? QStringLiteral("---")
                    : popup.itemText(i));
    return out;
}

class MirroringScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        DMRManager::sharedInstance().refreshSupportedDeviceListWith({});
        orv::Settings::standard().setValue(QStringLiteral("enableAudio"), false);
        main = std::make_unique<MainViewController>(DMRManager::sharedInstance());
        // The popover's own mirroring screen (on the desktop's sources) stays hidden.
        main->tabView()->setCurrentIndex(1);
        MirroringStartChecks::Environment environment;
        environment.audioDriverInstalled = [] { return AudioDriverManager::DriverAnswer::Yes; };
        environment.validAudioDriverInstalled = [] { return AudioDriverManager::DriverAnswer::Yes; };
        environment.startEngine = [this] { ++starts; };
        screen =
            std::make_unique<MirroringScreenVC>(DMRManager::sharedInstance(), *main, sources, environment);
        engine->setCapturedWindowNumber(-1);
        engine->setCapturedDisplayID(0);
    }
    void TearDown() override
    {
        screen.reset();
        main->tabView()->setCurrentIndex(0);
        main.reset();
        engine->setCapturedWindowNumber(-1);
        engine->setCapturedDisplayID(0);
        DMRManager::sharedInstance().setCurrentDevice(nullptr);
        orv::Settings::standard().remove(QStringLiteral("enableAudio"));
        orv::Settings::standard().remove(QStringLiteral("fillTvScreen"));
    }
    void showScreen()
    {
        screen->show();
        testing_support::runMainThreadUntilIdle();
    }

    std::shared_ptr<FakeSources> sources = desktop();
    std::shared_ptr<MirroringEngine> engine = MirroringEngine::sharedInstance();
    std::unique_ptr<MainViewController> main;
    std::unique_ptr<MirroringScreenVC> screen;
    int starts = 0;
};

TEST(MirroringSourceListRules, DisplaysThenQualifyingWindowsBackToFront)
{
    const auto sources = desktop();
    const auto list = MirroringSourceList::build(sources->displays, sources->windows, 12, -1);
    QStringList got;
    for (const auto& e : list.entries)
        got << (e.kind == MirroringSourceList::Kind::Separator ? QStringLiteral("---") : e.title);
    EXPECT_EQ(got,
              (QStringList{"Left", "Right", "---", "term - C", "viewer - B", "display - D", "editor - A"}));
    EXPECT_EQ(list.selected, 1u);
    EXPECT_FALSE(list.fallbackDisplayID);

    const auto onWindow = MirroringSourceList::build(sources->displays, sources->windows, 0, 8);
    EXPECT_EQ(onWindow.selected, 4u) << "viewer - B";
}

TEST(MirroringSourceListRules, ASourceThatIsGoneFallsBackToTheFirstDisplay)
{
    const auto sources = desktop();
    struct Case {
        const char* what;
        uint32_t display;
        int64_t window;
    };
    for (const Case& c :
         {Case{"a window that closed", 0, 99}, Case{"a window that no longer qualifies", 0, 4},
          Case{"a display that was unplugged", 13, -1}}) {
        const auto list =
            MirroringSourceList::build(sources->displays, sources->windows, c.display, c.window);
        EXPECT_FALSE(list.selected) << c.what;
        EXPECT_EQ(list.fallbackDisplayID, 11u) << c.what;
    }
    EXPECT_EQ(MirroringSourceList::build({}, {}, 5, -1).fallbackDisplayID, 0u) << "no display at all";
    EXPECT_EQ(MirroringSourceList::displayAfterChange(sources->displays, 13, -1), 11u);
    EXPECT_FALSE(MirroringSourceList::displayAfterChange(sources->displays, 12, -1));
    EXPECT_FALSE(MirroringSourceList::displayAfterChange(sources->displays, 0, 8)) << "a window source stays";
}

TEST_F(MirroringScreen, AppearingListsTheSourcesAndSettlesAStaleWindow)
{
    engine->setCapturedDisplayID(0);
    engine->setCapturedWindowNumber(4242);  // closed since
    showScreen();
    EXPECT_EQ(titles(*screen->sourcePopup()),
              (QStringList{"Left", "Right", "---", "term - C", "viewer - B", "display - D", "editor - A"}));
    EXPECT_EQ(engine->capturedWindowNumber(), -1);
    EXPECT_EQ(engine->capturedDisplayID(), 11u);
    EXPECT_EQ(screen->sourcePopup()->currentIndex(), 0) << "the next rebuild selects the first display";
}

// An icon theme without "video-display" or "application-x-executable": every entry still has
// an icon (the application's own), so the titles line up.
TEST_F(MirroringScreen, EveryEntryHasAnIconWhateverTheIconTheme)
{
    const QString theme = QIcon::themeName();
    const QStringList paths = QIcon::themeSearchPaths();
    QIcon::setThemeSearchPaths({});
    QIcon::setThemeName(QStringLiteral("no-such-theme"));
    sources->windows.push_back(window(10, QStringLiteral("iconless"), QStringLiteral("E")));
    showScreen();
    screen->refreshMirroringSourcePopup();
    const QComboBox& popup = *screen->sourcePopup();
    int entries = 0;
    for (int i = 0; i < popup.count(); ++i) {
        if (popup.itemData(i, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator"))
            continue;
        ++entries;
        EXPECT_FALSE(popup.itemIcon(i).pixmap(16).isNull()) << popup.itemText(i).toStdString();
    }
    EXPECT_EQ(entries, 7);
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(theme);
}

TEST_F(MirroringScreen, ChoosingASourceSetsTheEngines)
{
    showScreen();
    QComboBox& popup = *screen->sourcePopup();
    screen->setSource(popup.findText(QStringLiteral("viewer - B")));
    EXPECT_EQ(engine->capturedWindowNumber(), 8);
    EXPECT_EQ(engine->capturedDisplayID(), 0u);
    testing_support::runMainThreadUntilIdle();
    EXPECT_EQ(popup.currentText(), QStringLiteral("viewer - B"));

    screen->setSource(popup.findText(QStringLiteral("Right")));
    EXPECT_EQ(engine->capturedWindowNumber(), -1);
    EXPECT_EQ(engine->capturedDisplayID(), 12u);

    screen->setSource(2);  // the separator
    EXPECT_EQ(engine->capturedWindowNumber(), -1);
    EXPECT_EQ(engine->capturedDisplayID(), 0u);
}

// A Wayland session's desktop: nothing can be listed, the portal's picker chooses.
class PortalSources : public MirroringSourceProvider {
public:
    std::vector<MirroringDisplay> activeDisplays() override { return {}; }
    std::vector<MirroringWindow> windowList() override { return {}; }
    bool usesPortalPicker() const override { return true; }
};

// A picker whose user chooses a window, or cancels.
class PickerPortal : public ScreenCastPortal {
public:
    Result start(const Request&) override
    {
        Result r;
        r.outcome = cancel ? Outcome::Cancelled : Outcome::Started;
        r.sourceType = Window;
        r.width = 800;
        r.height = 600;
        return r;
    }
    void close() override {}
    void setSessionClosedHandler(std::function<void()>) override {}
    bool cancel = false;
};

TEST_F(MirroringScreen, AWaylandSessionHandsTheChoiceToThePortalsPicker)
{
    auto portal = std::make_shared<PickerPortal>();
    ScreenCastSource::shared().setPortal(portal);
    MirroringStartChecks::Environment environment;
    environment.audioDriverInstalled = [] { return AudioDriverManager::DriverAnswer::Yes; };
    MirroringScreenVC wayland(DMRManager::sharedInstance(), *main, std::make_shared<PortalSources>(),
                              environment);
    wayland.refreshMirroringSourcePopup();
    const QString choose = QStringLiteral("Choose a screen or window…");
    EXPECT_EQ(titles(*wayland.sourcePopup()), (QStringList{"---", choose}));
    EXPECT_EQ(wayland.sourcePopup()->currentText(), choose) << "the box is not empty before a choice";

    // The user cancels: nothing is chosen. Then chooses a window: it is named and selected.
    for (const bool cancel : {true, false}) {
        portal->cancel = cancel;
        wayland.setSource(wayland.sourcePopup()->count() - 1);
        const QString expected = cancel ? QString() : QStringLiteral("Window (800 × 600)");
        EXPECT_FALSE(wayland.progressIndicator()->isHidden());  // while the user chooses
        // The answer comes back to the main thread, which then shows the controls again.
        ASSERT_TRUE(testing_support::runUntil([&] { return wayland.progressIndicator()->isHidden(); }, 5000));
        EXPECT_EQ(ScreenCastSource::shared().chosenSourceName(), expected);
        EXPECT_EQ(wayland.sourcePopup()->currentText(), cancel ? choose : expected);
    }
    EXPECT_EQ(titles(*wayland.sourcePopup()), (QStringList{"Window (800 × 600)", "---", choose}));
    EXPECT_EQ(wayland.sourcePopup()->currentIndex(), 0);
    EXPECT_EQ(engine->capturedWindowNumber(), -1);  // a portal source streams like a display
    ScreenCastSource::shared().reset();
    ScreenCastSource::shared().setPortal(nullptr);
}

// The desktop's share prompt: it stays open until the test answers for the user, or the wait
// is stopped.
class PromptPortal : public ScreenCastPortal {
public:
    Result start(const Request&) override
    {
        std::unique_lock lock(mutex_);
        ++asked_;
        changed_.wait_for(lock, testing_support::scaled(std::chrono::seconds(20)),
                          [this] { return answer_ || cancelled_; });
        Result r;
        r.outcome = cancelled_ ? Outcome::Cancelled : answer_.value_or(Outcome::Failed);
        r.sourceType = Monitor;
        r.width = 1280;
        r.height = 720;
        answer_.reset();
        cancelled_ = false;
        ++answered_;
        return r;
    }
    void close() override {}
    void cancel() override
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        changed_.notify_all();
    }
    void setSessionClosedHandler(std::function<void()>) override {}
    void answer(Outcome outcome)
    {
        std::lock_guard lock(mutex_);
        answer_ = outcome;
        changed_.notify_all();
    }
    int asked()
    {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    int answered()
    {
        std::lock_guard lock(mutex_);
        return answered_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Outcome> answer_;
    bool cancelled_ = false;
    int asked_ = 0;
    int answered_ = 0;
};

// A start in a Wayland session waits for the user's choice in the desktop's prompt without
// holding the window: the screen says that it waits, its Stop ends the wait (the prompt
// closes), a declined prompt ends in error 106's alert, a shared screen starts the session.
TEST_F(MirroringScreen, AWaylandStartWaitsForTheDesktopsPromptWithoutHoldingTheWindow)
{
    auto portal = std::make_shared<PromptPortal>();
    ScreenCastSource::shared().reset();
    ScreenCastSource::shared().setPortal(portal);
    MirroringStartChecks::Environment environment;
    environment.audioDriverInstalled = [] { return AudioDriverManager::DriverAnswer::Yes; };
    environment.validAudioDriverInstalled = [] { return AudioDriverManager::DriverAnswer::Yes; };
    environment.startEngine = [this] { ++starts; };
    MirroringScreenVC wayland(DMRManager::sharedInstance(), *main, std::make_shared<PortalSources>(),
                              environment);
    auto device = std::make_shared<ORNXRendererDevice>();
    device->setFriendlyName(QStringLiteral("Den"));
    DMRManager::sharedInstance().setCurrentDevice(device);
    wayland.show();
    testing_support::runMainThreadUntilIdle();
    QPushButton& button = *wayland.startStopButton();
    auto startAndWaitForThePrompt = [&](int times) {
        button.click();  // returns while the prompt is open
        ASSERT_TRUE(testing_support::runUntil([&] { return portal->asked() == times; }, 5000));
        testing_support::runMainThreadUntilIdle();
        EXPECT_TRUE(wayland.isWaitingForPortalChoice());
        EXPECT_TRUE(wayland.portalWaitLabel()->isVisible());
        EXPECT_TRUE(button.isVisible());
        EXPECT_EQ(button.text(), QStringLiteral("Stop Mirroring"));
        EXPECT_FALSE(wayland.sourcePopup()->isEnabled());
        EXPECT_EQ(starts, 0);
    };

    startAndWaitForThePrompt(1);
    button.click();  // Stop
    ASSERT_TRUE(testing_support::runUntil([&] { return portal->answered() == 1; }, 5000))
        << "the prompt stays open";
    testing_support::runMainThreadUntilIdle();
    EXPECT_FALSE(wayland.isWaitingForPortalChoice());
    EXPECT_FALSE(wayland.portalWaitLabel()->isVisible());
    EXPECT_EQ(button.text(), QStringLiteral("Start Mirroring"));
    EXPECT_EQ(main->currentAlert(), nullptr) << "the user stopped: no error";
    EXPECT_EQ(starts, 0);

    startAndWaitForThePrompt(2);
    portal->answer(ScreenCastPortal::Outcome::Cancelled);  // the user declines in the prompt
    ASSERT_TRUE(testing_support::runUntil([&] { return !wayland.isWaitingForPortalChoice(); }, 5000));
    testing_support::runMainThreadUntilIdle();
    ASSERT_TRUE(main->currentAlert());
    EXPECT_TRUE(main->currentAlert()->spec().title.endsWith(QLatin1String("cannot capture your screen")));
    EXPECT_EQ(starts, 0);

    startAndWaitForThePrompt(3);
    portal->answer(ScreenCastPortal::Outcome::Started);
    ASSERT_TRUE(testing_support::runUntil([&] { return starts == 1; }, 5000));
    EXPECT_FALSE(wayland.isWaitingForPortalChoice());
    EXPECT_FALSE(wayland.portalWaitLabel()->isVisible());
    EXPECT_EQ(ScreenCastSource::shared().chosenSourceName(), QStringLiteral("Screen (1280 × 720)"));
    ScreenCastSource::shared().reset();
    ScreenCastSource::shared().setPortal(nullptr);
}

TEST_F(MirroringScreen, DisplaysThatComeAndGoMoveADisplaySource)
{
    showScreen();
    engine->setCapturedDisplayID(12);
    sources->displays = {{11, QStringLiteral("Left")}};
    screen->detectAvailableDisplays();
    EXPECT_EQ(engine->capturedDisplayID(), 11u);
}

TEST_F(MirroringScreen, StartWithoutDeviceDoesNothingAndAStartTurnsScalingOff)
{
    showScreen();
    screen->startStopButton()->click();
    EXPECT_EQ(starts, 0);
    EXPECT_TRUE(screen->startStopButton()->isVisible());

    auto device = std::make_shared<ORNXRendererDevice>();
    device->setFriendlyName(QStringLiteral("Den"));
    DMRManager::sharedInstance().setCurrentDevice(device);
    orv::Settings::standard().setValue(QStringLiteral("fillTvScreen"), true);
    screen->startStopButton()->click();
    EXPECT_EQ(starts, 1) << "a plain renderer without sound starts at once";
    EXPECT_FALSE(orv::Settings::standard().boolValue(QStringLiteral("fillTvScreen")));
    EXPECT_FALSE(screen->startStopButton()->isVisible()) << "the progress look until the engine reports";
    EXPECT_FALSE(screen->sourcePopup()->isEnabled());
}

// The popover closes when the television plays; an LG receiver app only the first time, until
// it stops.
TEST_F(MirroringScreen, TheTelevisionPlayingClosesThePopover)
{
    auto device = std::make_shared<ORNXRendererDevice>();
    device->setAlias(QStringLiteral("LGTVNative"));
    DMRManager::sharedInstance().setCurrentDevice(device);
    showScreen();
    const auto api = Orvantide_DevicesAndMedia::sharedInstance();
    auto stateIs = [&](int32_t state) {
        api->setTransportState(state);
        testing_support::runMainThreadUntilIdle();
        QTest::qWait(50);
    };
    stateIs(ORNXDeviceTransportStatePaused);
    main->showPopover();
    stateIs(ORNXDeviceTransportStatePlaying);
    EXPECT_FALSE(main->isVisible());
    EXPECT_TRUE(screen->mirroringStarted());

    main->showPopover();
    stateIs(ORNXDeviceTransportStatePaused);
    stateIs(ORNXDeviceTransportStatePlaying);
    EXPECT_TRUE(main->isVisible()) << "not again for the LG receiver app";

    stateIs(ORNXDeviceTransportStateStopped);
    EXPECT_FALSE(screen->mirroringStarted());
    stateIs(ORNXDeviceTransportStatePlaying);
    EXPECT_FALSE(main->isVisible()) << "after a stop it closes again";
    stateIs(ORNXDeviceTransportStateStopped);
}

// Ticking "Enable Sound" without the virtual device offers to install it; once installed,
// sound is on and the box stays ticked, with no second tick.
TEST_F(MirroringScreen, InstallingTheAudioDriverTurnsSoundOn)
{
    std::atomic<bool> installed = false;  // asked and loaded on the capture's sound queue
    MirroringStartChecks::Environment environment;
    using enum AudioDriverManager::DriverAnswer;
    environment.audioDriverInstalled = [&] { return installed.load() ? Yes : No; };
    environment.validAudioDriverInstalled = [&] { return installed.load() ? Yes : No; };
    environment.installAudioDriver = [&] {
        installed = true;
        return Yes;
    };
    environment.startEngine = [this] { ++starts; };
    screen = std::make_unique<MirroringScreenVC>(DMRManager::sharedInstance(), *main, sources, environment);
    showScreen();
    auto* box = screen->findChild<QCheckBox*>(QStringLiteral("enableAudioCheckbox"));
    ASSERT_TRUE(box);
    box->click();
    // The sound server's answer comes from the capture's sound queue.
    EXPECT_TRUE(testing_support::runUntil(
        [&] { return qobject_cast<EmbeddedAlert*>(main->currentSubview()) != nullptr; },
        testing_support::scaledMs(5000)));
    auto* alert = qobject_cast<EmbeddedAlert*>(main->currentSubview());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->spec().title, QStringLiteral("Install the Audio Driver"));
    EXPECT_FALSE(box->isChecked()) << "not before the install";
    alert->buttons().at(0)->click();  // "Install"
    EXPECT_TRUE(testing_support::runUntil([&] { return box->isChecked(); }, testing_support::scaledMs(5000)));
    EXPECT_TRUE(installed);
    EXPECT_TRUE(orv::Settings::standard().boolValue(QStringLiteral("enableAudio")));
    EXPECT_EQ(starts, 0) << "ticking the box starts nothing";
}

// Quick clicks on "Enable Sound" while the sound server gives no answer: each tick's answer
// belongs to its own click, so the last click holds once the server answers, without an alert.
TEST_F(MirroringScreen, TheLastClickOnTheSoundBoxWinsOverASilentServer)
{
    using enum AudioDriverManager::DriverAnswer;
    orv::FakeClock clock;
    orv::ScopedClock clockInstalled(clock);
    orv::FakeTaskRunner runner(clock);  // the window's side and the sound queue, driven here
    bool silent = true;
    MirroringStartChecks::Environment environment;
    environment.audioDriverInstalled = [&] { return silent ? NoAnswer : Yes; };
    environment.validAudioDriverInstalled = [&] { return silent ? NoAnswer : Yes; };
    environment.askSoundServer = [&](std::function<void()> call) { runner.post(std::move(call)); };
    environment.runner = &runner;
    screen = std::make_unique<MirroringScreenVC>(DMRManager::sharedInstance(), *main, sources, environment);
    showScreen();
    QCheckBox* box = screen->enableAudioCheckbox();
    for (const bool on : {true, false, true, false, true}) {
        box->click();
        EXPECT_EQ(box->isChecked(), on);
        runner.advanceMs(220);
        testing_support::runMainThreadUntilIdle();
    }
    runner.advanceMs(4000);
    testing_support::runMainThreadUntilIdle();
    EXPECT_FALSE(screen->isAudioEnabled()) << "nothing is known before the server answers";
    EXPECT_TRUE(box->isChecked()) << "the box keeps the last click meanwhile";
    silent = false;
    runner.advanceMs(AudioCaptureRecovery::kMaxRetryDelayNs / 1'000'000);
    testing_support::runMainThreadUntilIdle();
    EXPECT_TRUE(screen->isAudioEnabled());
    EXPECT_TRUE(box->isChecked());
    EXPECT_FALSE(qobject_cast<EmbeddedAlert*>(main->currentSubview())) << "no alert";
    screen.reset();  // nothing of it stays on the runner
}

TEST(MirroringStatus, ElapsedTimeAndName)
{
    struct Case {
        int32_t state;
        std::optional<QString> name;
        double seconds;
        const char* text;
    };
    for (const Case& c : {
             Case{MirroringEngine::MirroringEngineStateMirroring, QStringLiteral("Den"), 3725.9,
                  "Mirroring Den (01:02:05)"},
             Case{MirroringEngine::MirroringEngineStateStarting, std::nullopt, 0.4, "Starting  (00:00:00)"},
             Case{MirroringEngine::MirroringEngineStateStopping, QString(), 100 * 3600 + 59.99,
                  "Stopping  (00:00:59)"},
         })
        EXPECT_EQ(MirroringScreenVC::statusDescription(c.state, c.name, c.seconds),
                  QString::fromLatin1(c.text));
}

}  // namespace

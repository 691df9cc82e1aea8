// The window never waits for the sound server, and a server that answers late is no missing
// virtual device. The sound server of the test's own (PulseAudio, or PipeWire through
// pipewire-pulse) is stopped (SIGSTOP: it takes connections and answers nothing, as a hung
// server) for longer than a call's time limit around each step, or answers the first calls
// and then holds every new connection: the launch that gives back an output an earlier run left
// owed, the popover's first showing, "Enable Sound" before a session, a start with sound
// against a real renderer (gmediarender in a private network), sound off and on during the
// session, five quick clicks on the box, and the audio driver alert's "Install". Each leaves
// the main thread's event loop turning, and once the server answers again what it asked is
// done: the owed output is back, the session plays with sound, the last click holds, no driver
// alert appears and there is one virtual device. With no server running at all, a start with
// sound says so within seconds, and the owed output comes back once a server runs; a session
// that the server never answers leaves an owed output owed until it does. A stopped server whose
// queue of waiting connections is full, where libpulse finds every connection refused, is one
// that does not answer, never a missing one.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTabWidget>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>

#include "DesktopSession.h"
#include "ORNXCommon/ORNXLogger.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "PrivateSoundServer.h"
#include "RendererHosts.h"
#include "app/core/DMRManager.h"
#include "app/ui/ApplicationShell.h"
#include "app/ui/EmbeddedAlert.h"
#include "app/ui/MainViewController.h"
#include "app/ui/MirroringScreenVC.h"
#include "capture/AudioDriverManager.h"
#include "capture/CaptureEngine.h"
#include "capture/MirroringEngine.h"
#include "capture/PulseAudioConnection.h"
#include "facade/Orvantide.h"
#include "platform/Settings.h"
#include "support/NetnsHosts.h"
#include "support/RunLoop.h"
#include "support/TimeScale.h"
#include "support/WaitingConnections.h"

extern DesktopSession* desktopSession;

namespace {

using Kind = PrivateSoundServer::Kind;

constexpr int kDiscoveryTimeoutMs = 60000;
constexpr int kPlayingTimeoutMs = 60000;
constexpr int kStopTimeoutMs = 20000;
// What a step asked is done this long after the server answers again: the questions left
// unanswered are asked again within 2 s, and a start takes a few seconds more.
constexpr int kAfterOutageMs = 30000;
// A window that waited for a call to the server stood still for the call's time limit. The
// window's own work (its first showing, a session's start) takes a few hundred milliseconds,
// and on a loaded machine (a build beside the tests) up to a second: the stand-stills are
// printed against kStallGoalMs, and fail the test only at this bound, which no wait for the
// server stays under.
constexpr int kFrozenMs = PulseAudioConnection::kDefaultTimeoutMs * 5 / 6;
constexpr int kStallGoalMs = 500;
// Quick clicks on the box, as a user's.
constexpr int kClickGapMs = 220;
// With no sound server running, a start tells the user so within a few seconds: the refusals
// have lasted the start checks' grace by the question asked after it.
constexpr int kNoServerToldMs = 8000;
// A server that does not answer is waited for 30 s from the start's first question: the
// user is told a few seconds after that at the latest.
constexpr int kNoAnswerToldMs = 45000;

// Our device on a server that has just started: a load it did not answer within the program's
// time (on a busy machine a server can be that slow to let a new client in) is made again.
AudioDriverManager::DriverAnswer loadTheDevice()
{
    auto answer = AudioDriverManager::DriverAnswer::NoAnswer;
    for (int attempt = 0; attempt < 5 && answer == AudioDriverManager::DriverAnswer::NoAnswer; ++attempt)
        answer = AudioDriverManager::sharedInstance().loadVirtualDevice();
    return answer;
}

const QString kOwedKey = QStringLiteral("originalAudioDevice");
const char* const kVirtual = AudioDriverManager::kSinkName;

// Whether the application's own log holds `line` (the launch opens it).
bool logged(const char* line)
{
    ORNXLogger& logger = ORNXLogger::instance();
    logger.flush();
    QFile file(logger.currentLogPath());
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(line);
}

enum Step : unsigned {
    Launch = 1 << 0,       // the launch gives back an owed output
    Show = 1 << 1,         // the popover's first showing
    SoundBefore = 1 << 2,  // "Enable Sound" ticked before a session
    Start = 1 << 3,        // a start with sound
    SoundOffOn = 1 << 4,   // sound off, then on, during the session
    QuickClicks = 1 << 5,  // on, off, on, off, on during the session, from off
    Install = 1 << 6,      // the driver alert's "Install"
};

// How the server fails the steps: stopped, or answering the first `passed` connections of the
// step and holding every one after them.
struct Outage {
    enum { Stop, HoldNewConnections } how = Stop;
    int ms = 4000;
    int passed = 0;
};

class SoundServerHang : public ::testing::Test {
protected:
    static constexpr const char* kRendererName = "Panasonic Sound Renderer";

    // The private desktop and the sound server's tools for `kind`, and the renderer on the
    // second of `hosts` with this process on the first; the test is skipped when this machine
    // lacks one of them.
    void enterHostBesideRenderer(Kind kind, testing_support::NetnsHosts& hosts)
    {
        if (!desktopSession || !desktopSession->ok())
            GTEST_SKIP() << "no private desktop: "
                         << (desktopSession ? desktopSession->error().toStdString() : "");
        if (const QString tool = PrivateSoundServer::missingTool(kind); !tool.isEmpty())
            GTEST_SKIP() << tool.toStdString() << " is not installed";
        if (!hosts.ok()) GTEST_SKIP() << hosts.error().toStdString();
        ASSERT_TRUE(hosts.waitForSettledAddresses(1));
        ASSERT_TRUE(hosts.waitForSettledAddresses(2));
        ASSERT_TRUE(startRendererAndEnterHost(hosts, QLatin1String(kRendererName)));
    }
    // Whether the application found the renderer and made it the current device in time.
    static bool rendererIsCurrentDevice()
    {
        return testing_support::runUntil(
            [] {
                const auto device = DMRManager::sharedInstance().currentDevice();
                return device && device->friendlyName() == QLatin1String(kRendererName);
            },
            kDiscoveryTimeoutMs);
    }

    // An earlier run switched away from the user's speakers and ended before it gave them
    // back. The next launch opens the mirroring tab, with sound on or off.
    static void oweTheUsersOutput(bool soundOn)
    {
        auto& settings = orv::Settings::standard();
        settings.setValue(kOwedKey, QStringLiteral("user_speakers"));
        settings.setValue(QStringLiteral("enableAudio"), soundOn);
        settings.setValue(QStringLiteral("lastUsedMainWindowTab"), 0);
        Orvantide::installSDKFacade();
    }

    // Launches `shell` and shows its popover on the mirroring tab; done once the renderer is
    // the current device.
    void launchAndShow(ApplicationShell& shell)
    {
        shell.launch();
        MainViewController& popover = shell.mainViewController();
        popover_ = &popover;
        popover.tabView()->setCurrentIndex(0);
        popover.showPopover();
        ASSERT_TRUE(rendererIsCurrentDevice());
    }

    // Runs `steps` with `outage` around each of them, on a server of `kind`.
    void run(Kind kind, Outage outage, unsigned steps)
    {
        outage_ = outage;
        testing_support::NetnsHosts hosts(2);
        enterHostBesideRenderer(kind, hosts);
        if (IsSkipped() || HasFatalFailure()) return;
        server_ = std::make_unique<PrivateSoundServer>(kind);
        QString error;
        ASSERT_TRUE(server_->start(outage.how == Outage::HoldNewConnections, &error)) << error.toStdString();
        std::printf("sound server %s, %s %d ms\n", PrivateSoundServer::name(kind),
                    outage.how == Outage::Stop ? "stopped" : "holding new connections", outage.ms);
        ASSERT_EQ(loadTheDevice(),
                  AudioDriverManager::DriverAnswer::Yes);  // the driver is installed

        // An earlier run switched away from the user's speakers and ended before it gave them
        // back; the server's default is another output now.
        ASSERT_EQ(
            server_->pactl({QStringLiteral("set-default-sink"), QStringLiteral("other_speakers")}).exitCode,
            0);
        oweTheUsersOutput(false);
        auto& settings = orv::Settings::standard();
        ApplicationShell shell;

        step(
            "the launch", steps & Launch, [&] { shell.launch(); }, [] { return true; });
        expectOwedOutputGivenBack("the owed output at the launch");

        // The popover's first showing looks whether the virtual device is still there.
        MainViewController& popover = shell.mainViewController();
        popover_ = &popover;
        popover.tabView()->setCurrentIndex(0);
        step(
            "the popover's showing", steps & Show, [&] { popover.showPopover(); }, [] { return true; });
        ASSERT_TRUE(rendererIsCurrentDevice());
        const QString location = DMRManager::sharedInstance().currentDevice()->location().value_or(QString());
        MirroringScreenVC* screen = popover.mirroringScreen();
        ASSERT_TRUE(screen);
        QCheckBox* box = screen->enableAudioCheckbox();
        ASSERT_TRUE(testing_support::runUntil(
            [&] { return screen->startStopButton()->isVisible() && box->isVisible() && box->isEnabled(); },
            kAfterOutageMs));
        EXPECT_FALSE(box->isChecked());
        expectNoAlert("the popover's showing");

        step(
            "sound on before the session", steps & SoundBefore, [&] { box->click(); },
            [&] { return screen->isAudioEnabled(); });
        ASSERT_TRUE(screen->isAudioEnabled()) << "sound is not on before the session";

        // A session with sound.
        const auto engine = MirroringEngine::sharedInstance();
        step(
            "the start with sound", steps & Start, [&] { screen->startStopButton()->click(); },
            [&] {
                // Once the television plays, the popover closes.
                return engine->currentState() == MirroringEngine::MirroringEngineStateMirroring &&
                       screen->mirroringStarted();
            });
        ASSERT_EQ(engine->currentState(), MirroringEngine::MirroringEngineStateMirroring);
        expectOutput(kVirtual, "the start with sound");
        EXPECT_EQ(rendererTransportState(hosts, location).toStdString(), "PLAYING");
        popover.showPopover();
        ASSERT_TRUE(testing_support::runUntil([&] { return box->isVisible() && box->isEnabled(); }));
        EXPECT_TRUE(box->isChecked());

        if (steps & SoundOffOn) {
            for (const bool on : {false, true}) {
                const std::string what = on ? "sound on" : "sound off";
                step(
                    what.c_str(), true, [&] { box->click(); },
                    [&] { return screen->isAudioEnabled() == on && box->isChecked() == on; });
                expectOutput(on ? kVirtual : "user_speakers", what.c_str());
            }
        }
        if (steps & QuickClicks) {
            box->click();  // from off, with the server there
            ASSERT_TRUE(testing_support::runUntil([&] { return !screen->isAudioEnabled(); }));
            expectOutput("user_speakers", "sound off before the quick clicks");
            step(
                "five quick clicks", true,
                [&] {
                    for (const bool on : {true, false, true, false, true}) {
                        box->click();
                        EXPECT_EQ(box->isChecked(), on) << "the box does not show the click";
                        testing_support::runFor(kClickGapMs);
                    }
                },
                [&] { return screen->isAudioEnabled() && box->isChecked(); });
            expectOutput(kVirtual, "five quick clicks");
            EXPECT_TRUE(box->isChecked()) << "the last click does not hold";
        }

        screen->startStopButton()->click();
        EXPECT_TRUE(testing_support::runUntil(
            [&] { return engine->currentState() == MirroringEngine::MirroringEngineStateIdle; },
            kStopTimeoutMs));
        // The user's output is given back on the sound queue after the stop.
        expectOutput("user_speakers", "the stop");

        if (steps & Install) {
            // The virtual device is gone: ticking sound on offers to install it, and "Install"
            // loads it.
            ASSERT_TRUE(server_->unloadSink(kVirtual));
            popover.showPopover();
            ASSERT_TRUE(testing_support::runUntil([&] { return box->isVisible() && box->isEnabled(); }));
            if (box->isChecked()) box->click();
            box->click();
            EmbeddedAlert* alert = nullptr;
            ASSERT_TRUE(testing_support::runUntil(
                [&] { return (alert = qobject_cast<EmbeddedAlert*>(popover.currentSubview())) != nullptr; },
                kAfterOutageMs));
            ASSERT_EQ(alert->spec().title.toStdString(), "Install the Audio Driver");
            step(
                "the install", true, [&] { alert->buttons().at(0)->click(); },
                [&] { return screen->isAudioEnabled(); });
            EXPECT_TRUE(server_->hasSink(kVirtual));
            EXPECT_EQ(server_->defaultSink().toStdString(), "user_speakers")
                << "a load outside a session switches nothing";
        }
        EXPECT_EQ(server_->sinkCount(kVirtual), 1) << "virtual devices";
        settings.remove(QStringLiteral("enableAudio"));
        settings.remove(kOwedKey);
        popover_ = nullptr;
        hosts.leaveOnThisThread();
    }

    // Runs the event loop until the questions already put to the sound server have been asked,
    // and those their answers asked in turn: they wait on one serial queue. A relay's count of
    // connections to pass then starts at the next step's own.
    static bool soundQuestionsAsked()
    {
        for (int round = 0; round < 2; ++round) {
            auto asked = std::make_shared<std::atomic<bool>>(false);
            CaptureEngine::runSoundControl([asked] { asked->store(true); });
            if (!testing_support::runUntil([&] { return asked->load(); }, kAfterOutageMs)) return false;
            testing_support::runFor(100);
        }
        return true;
    }

    // Runs `action` with the outage around it when `failing` (plainly otherwise), and the
    // event loop until `done` holds. While the server fails, the loop never stands still for
    // long; once it answers again, the step's own work (a session's start) runs on the window,
    // and no call waits there for the server's time limit. The launch makes the window: its
    // own time is no stall, and it waits for no call either.
    void step(const char* what, bool failing, const std::function<void()>& action,
              const std::function<bool()>& done, bool launch = false)
    {
        if (!failing) {
            action();
            EXPECT_TRUE(testing_support::runUntil(done, kAfterOutageMs)) << what;
            return;
        }
        if (outage_.how == Outage::Stop) {
            server_->hang();
        } else {
            if (!launch) {
                EXPECT_TRUE(soundQuestionsAsked()) << what;
            }
            server_->relay()->holdAfter(outage_.passed);
        }
        std::optional<testing_support::StillWatch> away;
        if (!launch) away.emplace();
        QElapsedTimer actionClock;
        actionClock.start();
        action();
        const qint64 actionMs = actionClock.elapsed();
        if (launch) away.emplace();
        testing_support::runFor(outage_.ms);
        if (outage_.how == Outage::Stop)
            server_->resume();
        else
            server_->relay()->release();
        const qint64 awayMs = away->longestMs();
        testing_support::StillWatch after;
        const bool reached = testing_support::runUntil(done, kAfterOutageMs);
        const qint64 afterMs = after.longestMs();
        std::printf(
            "%s: the window stood still %lld ms at most while the server failed (until %lld ms into "
            "it), %lld ms after%s%s\n",
            what, awayMs, away->longestEndedAtMs(), afterMs,
            launch ? qPrintable(QStringLiteral("; the launch took %1 ms").arg(actionMs)) : "",
            std::max(awayMs, afterMs) > kStallGoalMs ? " (over the goal)" : "");
        EXPECT_TRUE(reached) << what << ": not done once the server answered";
        const int scale = testing_support::timeScale();
        EXPECT_LT(awayMs, kFrozenMs * scale) << what << " waited for the sound server";
        EXPECT_LT(afterMs, kFrozenMs * scale) << what << " waited for the sound server after it answered";
        if (launch) {
            EXPECT_LT(actionMs, kFrozenMs * scale) << "the launch waited for the sound server";
        }
        expectNoAlert(what);
    }
    void expectOutput(const char* sink, const char* what)
    {
        EXPECT_TRUE(testing_support::runUntil([&] { return server_->defaultSink() == QLatin1String(sink); },
                                              kAfterOutageMs))
            << what << ": the default is " << server_->defaultSink().toStdString() << ", not " << sink;
    }
    // The user's speakers are the default again, and the setting no longer holds them.
    void expectOwedOutputGivenBack(const char* what)
    {
        expectOutput("user_speakers", what);
        const auto& settings = orv::Settings::standard();
        EXPECT_TRUE(testing_support::runUntil([&] { return settings.stringValue(kOwedKey).isEmpty(); },
                                              kAfterOutageMs))
            << what << ": still owed: " << settings.stringValue(kOwedKey).toStdString();
    }
    void expectNoAlert(const char* what)
    {
        if (!popover_) return;
        if (auto* alert = qobject_cast<EmbeddedAlert*>(popover_->currentSubview()))
            ADD_FAILURE() << what << ": the alert \"" << alert->spec().title.toStdString() << "\" shows";
    }

    // No sound server runs at the launch, with an output owed by an earlier run (our device
    // was left the default): a start with sound tells the user within seconds that none runs,
    // starts nothing and leaves the output owed. Once a server of `kind` is there, with our
    // device still its default, the launch's give-back brings the user's output back.
    void runWithNoServer(Kind kind)
    {
        testing_support::NetnsHosts hosts(2);
        enterHostBesideRenderer(kind, hosts);
        if (IsSkipped() || HasFatalFailure()) return;
        const QByteArray previousServer = qgetenv("PULSE_SERVER");
        // Nothing listens there until the server comes: then the name leads to its socket, so
        // the environment the program's threads read never changes beside them.
        const QString socketName = QDir(testing_support::makeTempDir()).filePath("none");
        qputenv("PULSE_SERVER", "unix:" + socketName.toUtf8());
        oweTheUsersOutput(true);
        auto& settings = orv::Settings::standard();
        ApplicationShell shell;
        ASSERT_NO_FATAL_FAILURE(launchAndShow(shell));
        MainViewController& popover = shell.mainViewController();
        MirroringScreenVC* screen = popover.mirroringScreen();
        ASSERT_TRUE(screen);
        ASSERT_TRUE(testing_support::runUntil([&] { return screen->startStopButton()->isVisible(); }));
        ASSERT_TRUE(screen->isAudioEnabled());

        QElapsedTimer told;
        told.start();
        screen->startStopButton()->click();
        EmbeddedAlert* alert = nullptr;
        ASSERT_TRUE(testing_support::runUntil(
            [&] { return (alert = qobject_cast<EmbeddedAlert*>(popover.currentSubview())) != nullptr; },
            kAfterOutageMs));
        const qint64 toldMs = told.elapsed();
        std::printf("with no sound server running, the start told the user after %lld ms: \"%s\"\n", toldMs,
                    qPrintable(alert->spec().title));
        EXPECT_EQ(alert->spec().title.toStdString(), "No Sound Server Is Running");
        EXPECT_LT(toldMs, kNoServerToldMs * testing_support::timeScale());
        EXPECT_EQ(MirroringEngine::sharedInstance()->currentState(),
                  MirroringEngine::MirroringEngineStateIdle);
        EXPECT_EQ(settings.stringValue(kOwedKey).toStdString(), "user_speakers");
        alert->buttons().at(0)->click();

        server_ = std::make_unique<PrivateSoundServer>(kind);
        QString error;
        ASSERT_TRUE(server_->start(false, &error, true, false)) << error.toStdString();
        ASSERT_TRUE(QFile::link(server_->socket(), socketName));
        expectOwedOutputGivenBack("the owed output once a sound server runs");
        settings.remove(QStringLiteral("enableAudio"));
        settings.remove(kOwedKey);
        popover_ = nullptr;
        server_.reset();
        if (previousServer.isEmpty())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", previousServer);
        hosts.leaveOnThisThread();
    }

    // An output owed by an earlier run that the launch could not give back (the user's
    // speakers were away): the start's driver check is answered, and then the server of `kind`
    // holds every new connection for the whole session, read by a television. The session's
    // end leaves the output owed; once the server answers and the speakers are back, they are
    // given back.
    void runSessionTheServerNeverAnswers(Kind kind)
    {
        testing_support::NetnsHosts hosts(2);
        enterHostBesideRenderer(kind, hosts);
        if (IsSkipped() || HasFatalFailure()) return;
        server_ = std::make_unique<PrivateSoundServer>(kind);
        QString error;
        ASSERT_TRUE(server_->start(true, &error, true)) << error.toStdString();
        ASSERT_TRUE(server_->unloadSink("user_speakers"));
        oweTheUsersOutput(true);
        auto& settings = orv::Settings::standard();
        ApplicationShell shell;
        ASSERT_NO_FATAL_FAILURE(launchAndShow(shell));
        MainViewController& popover = shell.mainViewController();
        const QString location = DMRManager::sharedInstance().currentDevice()->location().value_or(QString());
        MirroringScreenVC* screen = popover.mirroringScreen();
        ASSERT_TRUE(screen);
        QCheckBox* box = screen->enableAudioCheckbox();
        ASSERT_TRUE(testing_support::runUntil(
            [&] { return screen->startStopButton()->isVisible() && box->isVisible() && box->isEnabled(); },
            kAfterOutageMs));
        ASSERT_TRUE(screen->isAudioEnabled());
        EXPECT_EQ(settings.stringValue(kOwedKey).toStdString(), "user_speakers")
            << "given back at the launch";

        // The launch's give-back asks the server again a moment later, and then gives up; the
        // showing's questions wait on the same serial queue. Only after both is the start's
        // driver check the next connection the server sees.
        EXPECT_TRUE(testing_support::runUntil(
            [] { return logged("The sound server answers but keeps the system sound output"); },
            kAfterOutageMs))
            << "the launch's give-back still asks the server";
        ASSERT_TRUE(soundQuestionsAsked());
        const auto engine = MirroringEngine::sharedInstance();
        server_->relay()->holdAfter(1);  // the driver check's question
        screen->startStopButton()->click();
        ASSERT_TRUE(testing_support::runUntil(
            [&] {
                return engine->currentState() == MirroringEngine::MirroringEngineStateMirroring &&
                       screen->mirroringStarted();
            },
            kPlayingTimeoutMs));
        expectNoAlert("the start");
        EXPECT_EQ(rendererTransportState(hosts, location).toStdString(), "PLAYING");
        testing_support::runFor(3000);  // the television reads the stream
        screen->startStopButton()->click();
        EXPECT_TRUE(testing_support::runUntil(
            [&] { return engine->currentState() == MirroringEngine::MirroringEngineStateIdle; },
            kStopTimeoutMs));
        // The give-back after the stop waits at the server for its time limit, and fails.
        testing_support::runFor(PulseAudioConnection::kDefaultTimeoutMs + 1000);
        EXPECT_EQ(settings.stringValue(kOwedKey).toStdString(), "user_speakers");
        EXPECT_EQ(server_->defaultSink().toStdString(), kVirtual);

        server_->relay()->release();
        ASSERT_EQ(server_
                      ->pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                               QStringLiteral("sink_name=user_speakers"),
                               QStringLiteral("sink_properties=device.description=Speakers")})
                      .exitCode,
                  0);
        expectOwedOutputGivenBack("the owed output once the server answers and the speakers are back");
        settings.remove(QStringLiteral("enableAudio"));
        settings.remove(kOwedKey);
        popover_ = nullptr;
        hosts.leaveOnThisThread();
    }

    // The server of `kind` is stopped from before the launch through a start with sound, and
    // clients waiting on it fill its queue of waiting connections (PulseAudio's has 5 places,
    // pipewire-pulse's 32), so that later connections find no place: libpulse calls that
    // refused. The server is there and does not answer: the start tells the user so once it has
    // waited for the answer, never that no server runs; it starts nothing and switches nothing.
    void runStoppedWithAFullQueue(Kind kind)
    {
        testing_support::NetnsHosts hosts(2);
        enterHostBesideRenderer(kind, hosts);
        if (IsSkipped() || HasFatalFailure()) return;
        server_ = std::make_unique<PrivateSoundServer>(kind);
        QString error;
        ASSERT_TRUE(server_->start(false, &error)) << error.toStdString();
        ASSERT_EQ(loadTheDevice(), AudioDriverManager::DriverAnswer::Yes);
        auto& settings = orv::Settings::standard();
        settings.setValue(QStringLiteral("enableAudio"), true);
        settings.setValue(QStringLiteral("lastUsedMainWindowTab"), 0);
        Orvantide::installSDKFacade();

        server_->hang();
        testing_support::WaitingConnections waiting;
        ASSERT_TRUE(waiting.fill(server_->socket(), &error)) << error.toStdString();
        std::printf("%s stopped; its queue took %d waiting connections\n", PrivateSoundServer::name(kind),
                    waiting.count());
        ApplicationShell shell;
        ASSERT_NO_FATAL_FAILURE(launchAndShow(shell));
        MainViewController& popover = shell.mainViewController();
        MirroringScreenVC* screen = popover.mirroringScreen();
        ASSERT_TRUE(screen);
        ASSERT_TRUE(testing_support::runUntil([&] { return screen->startStopButton()->isVisible(); }));
        ASSERT_TRUE(screen->isAudioEnabled());

        QElapsedTimer told;
        told.start();
        screen->startStopButton()->click();
        EmbeddedAlert* alert = nullptr;
        const bool shown = testing_support::runUntil(
            [&] { return (alert = qobject_cast<EmbeddedAlert*>(popover.currentSubview())) != nullptr; },
            kNoAnswerToldMs * testing_support::timeScale());
        const qint64 toldMs = told.elapsed();
        server_->resume();
        waiting.close();
        ASSERT_TRUE(shown) << "no alert within " << kNoAnswerToldMs << " ms";
        std::printf("with %s stopped and its queue full, the start told the user after %lld ms: \"%s\"\n",
                    PrivateSoundServer::name(kind), toldMs, qPrintable(alert->spec().title));
        EXPECT_EQ(alert->spec().title.toStdString(), "The Sound Server Does Not Answer");
        EXPECT_FALSE(logged("no sound server runs")) << "the full queue was taken for a missing server";
        EXPECT_EQ(MirroringEngine::sharedInstance()->currentState(),
                  MirroringEngine::MirroringEngineStateIdle);
        alert->buttons().at(0)->click();
        expectOutput("user_speakers", "after the start the server did not answer");
        settings.remove(QStringLiteral("enableAudio"));
        popover_ = nullptr;
        hosts.leaveOnThisThread();
    }

    Outage outage_;
    std::unique_ptr<PrivateSoundServer> server_;
    MainViewController* popover_ = nullptr;
};

constexpr unsigned kEveryStep = Launch | Show | SoundBefore | Start | SoundOffOn | QuickClicks | Install;
// A stop of 10 s outlasts several questions asked again, where 4 s outlasts one.
constexpr unsigned kRetriedSteps = Launch | Start | QuickClicks;

TEST_F(SoundServerHang, PulseAudioStoppedFor4sAroundEachStep)
{
    run(Kind::PulseAudio, {Outage::Stop, 4000}, kEveryStep);
}

TEST_F(SoundServerHang, PipeWireStoppedFor4sAroundEachStep)
{
    run(Kind::PipeWire, {Outage::Stop, 4000}, kEveryStep);
}

TEST_F(SoundServerHang, PulseAudioStoppedFor10sAroundTheRetriedSteps)
{
    run(Kind::PulseAudio, {Outage::Stop, 10000}, kRetriedSteps);
}

TEST_F(SoundServerHang, PipeWireStoppedFor10sAroundTheRetriedSteps)
{
    run(Kind::PipeWire, {Outage::Stop, 10000}, kRetriedSteps);
}

// The start's driver check is answered (one connection), then the server holds every new
// connection for 10 s: the session's own calls to the server wait off the window.
TEST_F(SoundServerHang, PulseAudioHoldingNewConnectionsAfterTheDriverCheck)
{
    run(Kind::PulseAudio, {Outage::HoldNewConnections, 10000, 1}, Start);
}

TEST_F(SoundServerHang, PipeWireHoldingNewConnectionsAfterTheDriverCheck)
{
    run(Kind::PipeWire, {Outage::HoldNewConnections, 10000, 1}, Start);
}

TEST_F(SoundServerHang, PulseAudioHoldingNewConnectionsForTheWholeSessionWithAnOwedOutput)
{
    runSessionTheServerNeverAnswers(Kind::PulseAudio);
}

TEST_F(SoundServerHang, PipeWireHoldingNewConnectionsForTheWholeSessionWithAnOwedOutput)
{
    runSessionTheServerNeverAnswers(Kind::PipeWire);
}

TEST_F(SoundServerHang, PulseAudioStoppedWithAFullQueueThroughTheStart)
{
    runStoppedWithAFullQueue(Kind::PulseAudio);
}

TEST_F(SoundServerHang, PipeWireStoppedWithAFullQueueThroughTheStart)
{
    runStoppedWithAFullQueue(Kind::PipeWire);
}

TEST_F(SoundServerHang, PulseAudioNotRunningAtTheStart)
{
    runWithNoServer(Kind::PulseAudio);
}

TEST_F(SoundServerHang, PipeWireNotRunningAtTheStart)
{
    runWithNoServer(Kind::PipeWire);
}

}  // namespace

// The window never waits for the sound server. With a private PulseAudio server stopped
// (SIGSTOP: it takes connections and answers nothing, as a hung server), the launch, which
// gives back an output an earlier run left owed, the popover's first showing, a start with sound
// on against a real renderer (gmediarender in a private network), ticking "Enable Sound" off and
// on during the session, and the audio driver alert's "Install" leave the main thread's event
// loop turning; what they asked of the server is done once it answers again.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <thread>

#include "DesktopSession.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "RendererHosts.h"
#include "app/core/DMRManager.h"
#include "app/ui/ApplicationShell.h"
#include "app/ui/EmbeddedAlert.h"
#include "app/ui/MainViewController.h"
#include "app/ui/MirroringScreenVC.h"
#include "capture/AudioDriverManager.h"
#include "capture/MirroringEngine.h"
#include "capture/PulseAudioConnection.h"
#include "facade/Orvantide.h"
#include "facade/Orvantide_DevicesAndMedia.h"
#include "platform/Settings.h"
#include "support/ChildProcess.h"
#include "support/NetnsHosts.h"
#include "support/RunLoop.h"
#include "support/TimeScale.h"

extern DesktopSession* desktopSession;

namespace {

using testing_support::ChildProcess;

constexpr int kDiscoveryTimeoutMs = 60000;
constexpr int kPlayingTimeoutMs = 60000;
constexpr int kStopTimeoutMs = 20000;
constexpr int kSoundTimeoutMs = 20000;
// How long the server stays stopped after each action: well within the time limit of a call to
// the server, so that the calls the action made succeed once it goes on.
constexpr int kHungMs = 1000;
// A main thread that waited for a call to the stopped server stood still for the call's time
// limit; one that did not is never held that long, even in a slow build.
constexpr int kFrozenMs = PulseAudioConnection::kDefaultTimeoutMs * 5 / 6;

const QString kOwedKey = QStringLiteral("originalAudioDevice");

// A PulseAudio server of the test's own with the user's speakers and another output; every
// client of this process reaches it (PULSE_SERVER) until it goes.
class PrivateSoundServer {
public:
    bool start(QString* error)
    {
        runtime_ = testing_support::makeTempDir();
        const QString socket = runtime_ + QStringLiteral("/native");
        previousServer_ = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", (QStringLiteral("unix:") + socket).toUtf8());
        if (!daemon_.start(QStringLiteral("env"),
                           {QStringLiteral("XDG_RUNTIME_DIR=") + runtime_, QStringLiteral("pulseaudio"),
                            QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                            QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
                            QStringLiteral("--disable-shm=yes"), QStringLiteral("-L"),
                            QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket,
                            QStringLiteral("-L"),
                            QStringLiteral("module-null-sink sink_name=user_speakers "
                                           "sink_properties=device.description=Speakers"),
                            QStringLiteral("-L"),
                            QStringLiteral("module-null-sink sink_name=other_speakers "
                                           "sink_properties=device.description=Other")})) {
            *error = QStringLiteral("pulseaudio cannot be started");
            return false;
        }
        for (int i = 0; i < 400 * testing_support::timeScale(); ++i) {
            if (pactl({QStringLiteral("info")}).exitCode == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        *error = QStringLiteral("pulseaudio did not answer");
        return false;
    }
    ~PrivateSoundServer()
    {
        resume();
        daemon_.terminate();
        if (previousServer_.isEmpty())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", previousServer_);
    }
    ChildProcess::Result pactl(const QStringList& args) const
    {
        return ChildProcess::run(
            QStringLiteral("env"),
            QStringList{QStringLiteral("XDG_RUNTIME_DIR=") + runtime_, QStringLiteral("pactl")} + args);
    }
    QString defaultSink() const
    {
        return QString::fromUtf8(pactl({QStringLiteral("get-default-sink")}).out).trimmed();
    }
    bool hasSink(const char* name) const
    {
        const QByteArray sinks =
            pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")}).out;
        for (const QByteArray& line : sinks.split('\n'))
            if (line.split('\t').value(1) == name) return true;
        return false;
    }
    // Unloads the module that made the sink `name`.
    bool unloadSink(const char* name) const
    {
        const QByteArray modules =
            pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")}).out;
        for (const QByteArray& line : modules.split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() > 2 && fields.at(2).contains(QByteArray("sink_name=") + name))
                return pactl({QStringLiteral("unload-module"), QString::fromLatin1(fields.at(0))}).exitCode ==
                       0;
        }
        return false;
    }
    void hang() { ::kill(daemon_.pid(), SIGSTOP); }
    void resume() { ::kill(daemon_.pid(), SIGCONT); }

private:
    ChildProcess daemon_;
    QString runtime_;
    QByteArray previousServer_;
};

// The longest the main thread's event loop stood still while `action` ran and the loop turned
// for `ms` afterwards (a timer of 10 ms measures the gaps between its turns).
qint64 longestStillMs(const std::function<void()>& action, int ms)
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    tick.start(10);
    clock.start();
    action();
    testing_support::runFor(ms);
    longest = std::max(longest, clock.elapsed() - last);
    return longest;
}

TEST(SoundServerHang, TheWindowTurnsOnWhileTheLaunchAndTheSoundSwitchWaitForTheServer)
{
    if (!desktopSession || !desktopSession->ok())
        GTEST_SKIP() << "no private desktop: "
                     << (desktopSession ? desktopSession->error().toStdString() : "");
    for (const char* tool : {"pulseaudio", "pactl"})
        if (ChildProcess::run(QStringLiteral("which"), {QLatin1String(tool)}).exitCode != 0)
            GTEST_SKIP() << tool << " is not installed";
    testing_support::NetnsHosts hosts(2);
    if (!hosts.ok()) GTEST_SKIP() << hosts.error().toStdString();
    ASSERT_TRUE(hosts.waitForSettledAddresses(1));
    ASSERT_TRUE(hosts.waitForSettledAddresses(2));
    const QString name = QStringLiteral("Panasonic Sound Renderer");
    ASSERT_TRUE(startRendererAndEnterHost(hosts, name));
    PrivateSoundServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    ASSERT_EQ(AudioDriverManager::sharedInstance().loadVirtualDevice(),
              AudioDriverManager::DriverAnswer::Yes);  // the driver is installed

    // An earlier run switched away from the user's speakers and ended before it gave them
    // back; the server's default is another output now.
    ASSERT_EQ(server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("other_speakers")}).exitCode,
              0);
    auto& settings = orv::Settings::standard();
    settings.setValue(kOwedKey, QStringLiteral("user_speakers"));
    settings.setValue(QStringLiteral("enableAudio"), false);
    settings.setValue(QStringLiteral("lastUsedMainWindowTab"), 0);
    Orvantide::installSDKFacade();
    ApplicationShell shell;

    server.hang();
    const qint64 launchStillMs = longestStillMs([&] { shell.launch(); }, kHungMs);
    server.resume();
    EXPECT_LT(launchStillMs, kFrozenMs) << "the launch waited for the sound server";
    std::printf("the launch held the window %lld ms with the sound server stopped\n", launchStillMs);
    EXPECT_TRUE(testing_support::runUntil(
        [&] { return server.defaultSink() == QLatin1String("user_speakers"); }, kSoundTimeoutMs))
        << "the owed output was not given back; the default is " << server.defaultSink().toStdString();
    EXPECT_TRUE(
        testing_support::runUntil([&] { return settings.stringValue(kOwedKey).isEmpty(); }, kSoundTimeoutMs))
        << "still owed: " << settings.stringValue(kOwedKey).toStdString();

    // The popover's first showing looks whether the virtual device is still there.
    MainViewController& popover = shell.mainViewController();
    popover.tabView()->setCurrentIndex(0);
    server.hang();
    const qint64 showStillMs = longestStillMs([&] { popover.showPopover(); }, kHungMs);
    server.resume();
    EXPECT_LT(showStillMs, kFrozenMs) << "the popover's showing waited for the sound server";
    std::printf("the popover's showing held the window %lld ms with the sound server stopped\n", showStillMs);
    ASSERT_TRUE(testing_support::runUntil(
        [&] {
            const auto device = DMRManager::sharedInstance().currentDevice();
            return device && device->friendlyName() == name;
        },
        kDiscoveryTimeoutMs));
    MirroringScreenVC* screen = popover.mirroringScreen();
    ASSERT_TRUE(screen);
    QCheckBox* box = screen->enableAudioCheckbox();
    ASSERT_TRUE(testing_support::runUntil(
        [&] { return screen->startStopButton()->isVisible() && box->isVisible() && box->isEnabled(); }));
    ASSERT_FALSE(box->isChecked());
    box->click();
    ASSERT_TRUE(testing_support::runUntil([&] { return screen->isAudioEnabled(); }, kSoundTimeoutMs))
        << "sound is not on before the session";

    // A session with sound, started while the server hangs.
    server.hang();
    const qint64 startStillMs = longestStillMs([&] { screen->startStopButton()->click(); }, kHungMs);
    server.resume();
    EXPECT_LT(startStillMs, kFrozenMs) << "the start with sound waited for the sound server";
    std::printf("the start with sound held the window %lld ms with the sound server stopped\n", startStillMs);
    const auto engine = MirroringEngine::sharedInstance();
    ASSERT_TRUE(testing_support::runUntil(
        [&] {
            // Once the television plays, the popover closes; it is shown again after that.
            return engine->currentState() == MirroringEngine::MirroringEngineStateMirroring &&
                   screen->mirroringStarted() &&
                   server.defaultSink() == QLatin1String(AudioDriverManager::kSinkName);
        },
        kPlayingTimeoutMs))
        << "engine state " << engine->currentState() << ", the default is "
        << server.defaultSink().toStdString();
    popover.showPopover();
    ASSERT_TRUE(testing_support::runUntil([&] { return box->isVisible() && box->isEnabled(); }));
    ASSERT_TRUE(box->isChecked());

    // Sound off, then on, each ticked while the server hangs.
    struct Tick {
        bool on;
        const char* output;  // the default output once the server answers again
    };
    for (const Tick tick : {Tick{false, "user_speakers"}, Tick{true, AudioDriverManager::kSinkName}}) {
        server.hang();
        const qint64 stillMs = longestStillMs([&] { box->click(); }, kHungMs);
        EXPECT_EQ(box->isChecked(), tick.on) << "the box does not show the click";
        server.resume();
        EXPECT_LT(stillMs, kFrozenMs)
            << "sound " << (tick.on ? "on" : "off") << " waited for the sound server";
        std::printf("sound %s held the window %lld ms with the sound server stopped\n",
                    tick.on ? "on" : "off", stillMs);
        EXPECT_TRUE(testing_support::runUntil(
            [&] {
                return screen->isAudioEnabled() == tick.on &&
                       server.defaultSink() == QLatin1String(tick.output);
            },
            kSoundTimeoutMs))
            << "sound " << (tick.on ? "on" : "off") << ": the default is "
            << server.defaultSink().toStdString() << ", sound " << (screen->isAudioEnabled() ? "on" : "off");
        EXPECT_EQ(box->isChecked(), tick.on);
    }

    screen->startStopButton()->click();
    EXPECT_TRUE(testing_support::runUntil(
        [&] { return engine->currentState() == MirroringEngine::MirroringEngineStateIdle; }, kStopTimeoutMs));
    EXPECT_EQ(server.defaultSink().toStdString(), "user_speakers");

    // The virtual device is gone: ticking sound on offers to install it, and "Install" loads it
    // while the server hangs.
    ASSERT_TRUE(server.unloadSink(AudioDriverManager::kSinkName));
    popover.showPopover();
    ASSERT_TRUE(testing_support::runUntil([&] { return box->isVisible() && box->isEnabled(); }));
    if (box->isChecked()) box->click();
    box->click();
    EmbeddedAlert* alert = nullptr;
    ASSERT_TRUE(testing_support::runUntil(
        [&] { return (alert = qobject_cast<EmbeddedAlert*>(popover.currentSubview())) != nullptr; },
        kSoundTimeoutMs));
    ASSERT_EQ(alert->spec().title.toStdString(), "Install the Audio Driver");
    server.hang();
    const qint64 installStillMs = longestStillMs([&] { alert->buttons().at(0)->click(); }, kHungMs);
    server.resume();
    EXPECT_LT(installStillMs, kFrozenMs) << "the install waited for the sound server";
    std::printf("the install held the window %lld ms with the sound server stopped\n", installStillMs);
    EXPECT_TRUE(testing_support::runUntil(
        [&] { return screen->isAudioEnabled() && server.hasSink(AudioDriverManager::kSinkName); },
        kSoundTimeoutMs))
        << "sound " << (screen->isAudioEnabled() ? "on" : "off") << ", the virtual device "
        << (server.hasSink(AudioDriverManager::kSinkName) ? "loaded" : "missing");
    EXPECT_EQ(server.defaultSink().toStdString(), "user_speakers")
        << "a load outside a session switches nothing";
    settings.remove(QStringLiteral("enableAudio"));
    settings.remove(kOwedKey);
    hosts.leaveOnThisThread();
}

}  // namespace

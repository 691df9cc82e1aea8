// The checks between the mirroring start click and the engine's start, with fake devices,
// a fake permission and the popover's real alerts (offscreen platform).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include "ORNXCommon/ORNXLogger.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererKind.h"
#include "app/core/AudioDeviceAccess.h"
#include "app/core/ConnectionDeniedNotice.h"
#include "app/core/DMRManager.h"
#include "app/core/DeviceAlertTexts.h"
#include "app/ui/EmbeddedAlert.h"
#include "app/ui/MainViewController.h"
#include "app/ui/MirroringStartChecks.h"
#include "capture/AudioCaptureRecovery.h"
#include "platform/Clock.h"
#include "platform/Settings.h"
#include "support/FakeTaskRunner.h"
#include "support/RunLoop.h"

namespace {

// A television with a receiver app, answering as told.
class TV : public ORNXRendererDevice {
public:
    int32_t mrType() const override { return kind; }
    std::optional<bool> doesSupportNativePlayerForDevice() override { return hasApp; }
    std::optional<bool> isNativePlayerRequiredForDevice() override { return appRequired; }
    std::optional<bool> isConnecting() override { return connecting; }
    std::optional<bool> isConnected() override { return connected; }
    std::optional<bool> isNativeAppConnected() override { return appConnected; }
    std::optional<bool> isNativePlayerReady() override { return ready; }
    std::optional<bool> isConnectionRequired() override { return connectionRequired; }
    bool isNativePlayerInstalled(BoolCompletion completion) override
    {
        completion(installed);
        return true;
    }
    bool launchNativePlayerIfRequired(BoolCompletion completion) override
    {
        ++launches;
        completion(launchSucceeds);
        return true;
    }
    bool sendPin(const QString& pin, BoolCompletion completion) override
    {
        sentPins << pin;
        if (completion) completion(true);
        return true;
    }
    void setSupportsNativePlayer(bool supports) override { hasApp = supports; }
    bool requestNativePlayerInstallation() override { return true; }  // nothing goes out

    int32_t kind = ORNXRendererKindDLNA;
    std::optional<bool> hasApp, appRequired, connecting, connected, appConnected, ready, connectionRequired;
    bool installed = false;
    bool launchSucceeds = true;
    int launches = 0;
    QStringList sentPins;
};

class FakeAccess : public AudioDeviceAccess {
public:
    Status status() const override { return current; }
    void requestAccess(std::function<void(bool)> completion) override
    {
        ++requests;
        current = grant ? Authorized : Denied;
        completion(grant);
    }
    void openSettings() override { ++settingsOpened; }
    Status current = NotDetermined;
    bool grant = true;
    int requests = 0;
    int settingsOpened = 0;
};

class StartChecks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ConnectionDeniedNotice::resetForTesting();
        DMRManager::sharedInstance().refreshSupportedDeviceListWith({});
        main = std::make_unique<MainViewController>(DMRManager::sharedInstance());
        MirroringStartChecks::Environment env;
        env.isAudioEnabled = [this] { return sound; };
        env.setAudioEnabled = [this](bool on) { sound = on; };
        env.audioDriverInstalled = [this] { return serverAnswer(driverInstalled); };
        env.validAudioDriverInstalled = [this] { return serverAnswer(driverValid); };
        env.installAudioDriver = [this] {
            if (serverSilent) return DriverAnswer::NoAnswer;
            if (serverAbsent) return DriverAnswer::NoServer;
            ++loads;
            return serverAnswer(driverValid = driverInstalled = installWorks);
        };
        env.askSoundServer = [this](std::function<void()> call) { runner.post(std::move(call)); };
        env.audioDriverDownloadURL = [this] { return downloadURL; };
        env.openURL = [this](const QUrl& url) { opened << url.toString(); };
        env.copyToClipboard = [this](const QString& text) { copied << text; };
        env.startEngine = [this] { ++starts; };
        env.access = access;
        env.runner = &runner;
        checks = std::make_unique<MirroringStartChecks>(*main, DMRManager::sharedInstance(), env);
    }
    void TearDown() override
    {
        checks.reset();
        main.reset();
        DMRManager::sharedInstance().setCurrentDevice(nullptr);
        orv::Settings::standard().remove(QString::fromLatin1(MirroringStartChecks::kWebsiteHostSetting));
    }
    void settle()
    {
        for (int i = 0; i < 5; ++i) {
            runner.runUntilIdle();
            testing_support::runMainThreadUntilIdle();
        }
    }
    std::shared_ptr<TV> tv(const QString& alias)
    {
        auto d = std::make_shared<TV>();
        d->setAlias(alias);
        d->setFriendlyName(QStringLiteral("Living Room"));
        DMRManager::sharedInstance().setCurrentDevice(d);
        return d;
    }
    void start(const std::shared_ptr<TV>& device)
    {
        checks->checkPlayerAndStartMirroringOnDevice(device);
        settle();
    }
    EmbeddedAlert* alert() const { return qobject_cast<EmbeddedAlert*>(main->currentSubview()); }
    QString alertTitle() const { return alert() ? alert()->spec().title : QString(); }
    void answer(int index)
    {
        ASSERT_TRUE(alert());
        alert()->buttons().at(index)->click();
        settle();
    }

    using DriverAnswer = AudioDriverManager::DriverAnswer;
    // What the sound server answers of the virtual device (no answer while it is silent).
    DriverAnswer serverAnswer(bool yes) const
    {
        if (serverSilent) return DriverAnswer::NoAnswer;
        if (serverAbsent) return DriverAnswer::NoServer;
        return yes ? DriverAnswer::Yes : DriverAnswer::No;
    }

    orv::FakeClock clock;
    orv::ScopedClock clockInstalled{clock};
    orv::FakeTaskRunner runner{clock};
    std::shared_ptr<FakeAccess> access = std::make_shared<FakeAccess>();
    std::unique_ptr<MainViewController> main;
    std::unique_ptr<MirroringStartChecks> checks;
    bool sound = false, driverInstalled = true, driverValid = true, installWorks = true;
    bool serverSilent = false;
    bool serverAbsent = false;  // nothing listens where the server would be
    int loads = 0;              // loads of the virtual device the server answered
    QString downloadURL = QStringLiteral("https://downloads.example/driver");
    QStringList opened, copied;
    int starts = 0;
};

// Receiver apps: which devices go straight on, which wait for their app.
TEST_F(StartChecks, ReceiverAppRoads)
{
    struct Case {
        const char* what;
        int32_t kind;
        std::optional<bool> hasApp, required;
        bool installed;
        std::optional<bool> ready;
        int starts;
        const char* alert;  // the alert left up, "" for none
    };
    const QByteArray instructions =
        DeviceAlertTexts::installationInstructions(QStringLiteral("ROKU"), std::nullopt).title.toUtf8();
    for (const Case& c : {
             Case{"a Roku player with its channel", ORNXRendererKindRoku, {}, {}, true, {}, 1, ""},
             Case{"a Roku player without the channel",
                  ORNXRendererKindRoku,
                  {},
                  {},
                  false,
                  {},
                  0,
                  instructions},
             Case{"a Cast device", ORNXRendererKindCast, {}, {}, false, {}, 1, ""},
             Case{"a plain DLNA television", ORNXRendererKindDLNA, false, {}, false, {}, 1, ""},
             Case{"an optional app that is missing",
                  ORNXRendererKindDLNA,
                  true,
                  false,
                  false,
                  {},
                  0,
                  "Install player on TV"},
             Case{"an installed app that is launched first", ORNXRendererKindDLNA, true, false, true, false,
                  1, ""},
         }) {
        SCOPED_TRACE(c.what);
        starts = 0;
        main->refreshMainSubviewForcingSwitch(true);
        auto device =
            tv(c.kind == ORNXRendererKindRoku ? QStringLiteral("ROKU") : QStringLiteral("LGTVNative"));
        device->kind = c.kind;
        device->hasApp = c.hasApp;
        device->appRequired = c.required;
        device->installed = c.installed;
        device->ready = c.ready;
        start(device);
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(alertTitle(), QString::fromUtf8(c.alert));
        EXPECT_EQ(device->launches, c.ready == false ? 1 : 0);
    }
}

TEST_F(StartChecks, SkippingTheOptionalAppStartsWithoutIt)
{
    auto device = tv(QStringLiteral("LGTVNative"));
    device->hasApp = true;
    device->appRequired = false;
    start(device);
    ASSERT_EQ(alertTitle(), QStringLiteral("Install player on TV"));
    answer(1);  // "Skip"
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(device->hasApp, false) << "not offered again for this device";
}

TEST_F(StartChecks, AnAppThatDoesNotComeUpEndsTheStart)
{
    auto device = tv(QStringLiteral("FireTV"));
    device->hasApp = true;
    device->installed = true;
    device->ready = false;
    device->launchSucceeds = false;
    start(device);
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(alertTitle(), QString());
}

TEST_F(StartChecks, PairingPinGoesToTheTelevisionAndNeverIntoTheLog)
{
    auto device = tv(QStringLiteral("LGTVNative"));
    device->hasApp = true;
    device->connecting = true;
    device->installed = true;
    device->ready = true;
    device->connectionRequired = true;
    start(device);
    EXPECT_TRUE(checks->showingConnectionRequest());
    ASSERT_EQ(alertTitle(), QStringLiteral("Enter pairing pin"));
    const QString pin = QStringLiteral("730519");
    alert()->pinField()->setText(pin);
    // The log goes to standard error here: catch it while the PIN is sent.
    const QString caught = testing_support::makeTempDir() + QStringLiteral("/stderr.txt");
    ORNXLogger::instance().flush();
    fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int file = ::open(caught.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, STDERR_FILENO);
    answer(0);
    ORNXLogger::instance().flush();
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(file);
    EXPECT_EQ(device->sentPins, QStringList{pin});
    QFile log(caught);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("SendPinToDevice status : true")) << text.constData();
    EXPECT_FALSE(text.contains(pin.toUtf8()));
}

TEST_F(StartChecks, SamsungWaitsForTheTelevisionsPermission)
{
    auto device = tv(QStringLiteral("SamsungTV"));
    device->setProductCap(QStringLiteral("Y2016,UHD"));
    device->connected = false;
    start(device);
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(alertTitle(), QString()) << "the prompt comes after 2 s";
    runner.advanceMs(2000);
    settle();
    EXPECT_EQ(alertTitle(), QStringLiteral("Allow Connection with TV"));
    EXPECT_EQ(checks->samsungConnectProductCap(), QStringLiteral("Y2016,UHD"));

    device->connected = true;  // allowed on the television
    start(device);
    EXPECT_EQ(starts, 1);
}

TEST_F(StartChecks, DeniedAlertOncePerAllowConnectionPrompt)
{
    const QVariantMap denied{{QStringLiteral("ErrorCode"), 401},
                             {QStringLiteral("DeviceFriendlyName"), "Den"}};
    checks->showUserDeniedAlertInfo({{QStringLiteral("ErrorCode"), 705}});
    settle();
    EXPECT_EQ(alertTitle(), QString());
    checks->showUserDeniedAlertInfo(denied);
    settle();
    EXPECT_EQ(alertTitle(), QStringLiteral("Please give the permission on your TV!"));
    EXPECT_TRUE(alert()->spec().message.contains(QStringLiteral("\u2018Settings > \u2019")))
        << "no Samsung television seen: an empty menu path";
    answer(0);
    checks->showUserDeniedAlertInfo(denied);
    settle();
    EXPECT_EQ(alertTitle(), QString()) << "once";
    checks->showAllowConnectionAlert();
    settle();
    checks->showUserDeniedAlertInfo(denied);
    settle();
    EXPECT_EQ(alertTitle(), QStringLiteral("Please give the permission on your TV!"))
        << "again after the prompt";
}

// Sound: the driver and the permission to record.
TEST_F(StartChecks, SoundRoads)
{
    struct Case {
        const char* what;
        bool sound, installed, valid;
        AudioDeviceAccess::Status status;
        std::optional<int> answer;  // the button chosen in the alert that comes up
        int starts;
        bool soundAfter;
        const char* alert;
    };
    using A = AudioDeviceAccess;
    for (const Case& c : {
             Case{"sound off starts without any check", false, false, false, A::Denied, {}, 1, false, ""},
             Case{"an authorized valid driver", true, true, true, A::Authorized, {}, 1, true, ""},
             Case{"an outdated driver",
                  true,
                  true,
                  false,
                  A::Authorized,
                  {},
                  0,
                  true,
                  "Upgrade your Audio Driver"},
             Case{"a missing driver",
                  true,
                  false,
                  false,
                  A::Authorized,
                  {},
                  0,
                  true,
                  "Install the Audio Driver"},
             Case{"permission granted", true, true, true, A::NotDetermined, 0, 1, true, ""},
             Case{"More Info instead", true, true, true, A::NotDetermined, 1, 0, false, ""},
             Case{"permission denied before", true, true, true, A::Denied, 0, 0, false, ""},
         }) {
        SCOPED_TRACE(c.what);
        starts = 0;
        sound = c.sound;
        driverInstalled = c.installed;
        driverValid = c.valid;
        access->current = c.status;
        main->refreshMainSubviewForcingSwitch(true);
        auto device = tv(QStringLiteral("CAST"));
        checks->checkAudioAndStartMirroringOnDevice(device);
        settle();
        if (c.answer) answer(*c.answer);
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(sound, c.soundAfter);
        EXPECT_EQ(alertTitle(), QString::fromUtf8(c.alert));
    }
    EXPECT_EQ(access->settingsOpened, 1);
}

TEST_F(StartChecks, DriverAlertAnswers)
{
    orv::Settings::standard().setValue(QString::fromLatin1(MirroringStartChecks::kWebsiteHostSetting),
                                       QStringLiteral("www.example.net"));
    sound = true;
    driverInstalled = true;
    driverValid = false;
    checks->showEnableAudioHelp();
    settle();
    ASSERT_EQ(alertTitle(), QStringLiteral("Upgrade your Audio Driver"));
    EXPECT_TRUE(alert()->spec().message.contains(QStringLiteral("www.example.net")));
    answer(0);  // "Open the website"
    EXPECT_EQ(opened, QStringList{downloadURL});
    EXPECT_FALSE(main->isVisible()) << "closes the popover";

    downloadURL = QStringLiteral("http://downloads.example/driver");
    checks->showEnableAudioHelp();
    settle();
    answer(0);
    checks->showEnableAudioHelp();
    settle();
    answer(1);
    EXPECT_EQ(opened.size(), 1) << "an address that is not https is neither opened";
    EXPECT_TRUE(copied.isEmpty()) << "nor copied";

    // A missing driver: "Install" loads the virtual device; when that fails, the download road.
    driverInstalled = false;
    installWorks = false;
    checks->showEnableAudioHelp();
    settle();
    ASSERT_EQ(alertTitle(), QStringLiteral("Install the Audio Driver"));
    answer(0);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->buttons().at(0)->text(), QStringLiteral("Open the website"));
    answer(2);  // "Cancel"
    installWorks = true;
    checks->showEnableAudioHelp();
    settle();
    answer(0);
    EXPECT_TRUE(driverValid);
    access->current = AudioDeviceAccess::Authorized;
    checks->checkAudioAndStartMirroringOnDevice(tv(QStringLiteral("CAST")));
    settle();
    EXPECT_EQ(starts, 1);
}

// A sound server that gives no answer (stopped, hung, restarting) is asked again until it
// answers, and what asked acts on that answer; past kDriverAnswerWaitNs the user is told that
// the server does not answer: no driver alert, nothing loaded, nothing started.
TEST_F(StartChecks, ASilentSoundServerIsAskedAgainUntilItAnswers)
{
    enum Step { Start, Install };
    constexpr int kPastTheBound = -1;
    const QString silentAlert = QStringLiteral("The Sound Server Does Not Answer");
    struct Case {
        const char* what;
        Step step;
        int silentMs;    // how long the server gives no answer
        bool installed;  // the virtual device, once it answers
        int starts, loads;
        bool soundAfter;
        QString alert;
    };
    for (const Case& c : {
             Case{"a start waits out a stop of 10 s and starts", Start, 10000, true, 1, 0, true, {}},
             Case{"a start acts on the answer that comes", Start, 4000, false, 0, 0, true,
                  QStringLiteral("Install the Audio Driver")},
             Case{"a start past the bound", Start, kPastTheBound, true, 0, 0, true, silentAlert},
             Case{"Install waits and loads once", Install, 10000, false, 0, 1, true, {}},
             Case{"Install past the bound", Install, kPastTheBound, false, 0, 0, false, silentAlert},
         }) {
        SCOPED_TRACE(c.what);
        starts = loads = 0;
        serverSilent = false;
        access->current = AudioDeviceAccess::Authorized;
        main->refreshMainSubviewForcingSwitch(true);
        if (c.step == Start) {
            sound = true;
            driverInstalled = driverValid = c.installed;
            serverSilent = true;
            checks->checkAudioAndStartMirroringOnDevice(tv(QStringLiteral("CAST")));
        } else {
            sound = false;
            driverInstalled = driverValid = false;
            checks->showEnableAudioHelp();
            settle();
            ASSERT_EQ(alertTitle(), QStringLiteral("Install the Audio Driver"));
            serverSilent = true;
            alert()->buttons().at(0)->click();  // "Install"
        }
        settle();
        const int64_t silentMs = c.silentMs == kPastTheBound
                                     ? MirroringStartChecks::kDriverAnswerWaitNs / 1'000'000 + 3000
                                     : c.silentMs;
        runner.advanceMs(silentMs);
        settle();
        if (c.silentMs == kPastTheBound) {
            ASSERT_TRUE(alert());
            EXPECT_EQ(alert()->spec().buttons, QStringList{QStringLiteral("OK")}) << "nothing to install";
            EXPECT_FALSE(alert()->spec().message.contains(QStringLiteral("driver"), Qt::CaseInsensitive));
        } else {
            EXPECT_EQ(alertTitle(), QString()) << "nothing is said while the server is asked again";
            EXPECT_EQ(starts, 0);
        }
        serverSilent = false;
        // The questions come at growing intervals, never further apart than the recovery's.
        runner.advanceMs(AudioCaptureRecovery::kMaxRetryDelayNs / 1'000'000);
        settle();
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(loads, c.loads);
        EXPECT_EQ(sound, c.soundAfter);
        EXPECT_EQ(alertTitle(), c.alert);
        runner.advanceMs(MirroringStartChecks::kDriverAnswerWaitNs / 1'000'000);
        settle();
        EXPECT_EQ(starts, c.starts) << "one answer, acted on once";
        EXPECT_EQ(loads, c.loads);
    }
}

// Nothing listening where the sound server would be is told apart from a server that does
// not answer: refusals that last kNoServerGraceNs tell the user within seconds that no sound
// server runs, while a server that refuses for a moment as it restarts, or that then takes the
// connection and answers nothing, is waited for as before.
TEST_F(StartChecks, NoSoundServerRunningIsToldWithinSeconds)
{
    const int graceMs = int(MirroringStartChecks::kNoServerGraceNs / 1'000'000);
    const int maxRetryMs = int(AudioCaptureRecovery::kMaxRetryDelayNs / 1'000'000);
    struct Case {
        const char* what;
        int absentMs;  // how long nothing listens (-1: for good)
        int silentMs;  // then how long the server takes connections and answers nothing
        int starts;
        QString alert;
    };
    for (const Case& c : {
             Case{"no sound server runs", -1, 0, 0, QStringLiteral("No Sound Server Is Running")},
             Case{"a restart refusing for 2 s", 2000, 0, 1, {}},
             Case{"a refusal, then a server standing still for 10 s", 1000, 10000, 1, {}},
         }) {
        SCOPED_TRACE(c.what);
        starts = 0;
        serverSilent = false;
        serverAbsent = true;
        sound = true;
        driverInstalled = driverValid = true;
        access->current = AudioDeviceAccess::Authorized;
        main->refreshMainSubviewForcingSwitch(true);
        checks->checkAudioAndStartMirroringOnDevice(tv(QStringLiteral("CAST")));
        settle();
        if (c.absentMs < 0) {
            runner.advanceMs(graceMs - 100);
            settle();
            EXPECT_EQ(alertTitle(), QString()) << "told before the grace ran out";
            runner.advanceMs(maxRetryMs + 100);
            settle();
            ASSERT_EQ(alertTitle(), c.alert);
            EXPECT_EQ(alert()->spec().buttons, QStringList{QStringLiteral("OK")});
            EXPECT_FALSE(alert()->spec().message.contains(QStringLiteral("moment")));
        } else {
            runner.advanceMs(c.absentMs);
            serverAbsent = false;
            serverSilent = c.silentMs > 0;
            runner.advanceMs(c.silentMs);
            settle();
            EXPECT_EQ(alertTitle(), QString()) << "nothing is said while the server is asked again";
            serverSilent = false;
            runner.advanceMs(maxRetryMs);
            settle();
        }
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(alertTitle(), c.alert);
        runner.advanceMs(MirroringStartChecks::kDriverAnswerWaitNs / 1'000'000);
        settle();
        EXPECT_EQ(starts, c.starts) << "one answer, acted on once";
    }
}

}  // namespace

// The virtual audio device against a real sound server (a private PulseAudio): the null sink
// is loaded when missing, the default output is switched to it and restored (also at the next
// start after a crash or after a restore that failed), it is made audible, a tone played into
// it is captured from its monitor; and the driver list's rules.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "DesktopPeers.h"
#include "capture/AudioDriverManager.h"
#include "capture/PulseAudioCapture.h"
#include "capture/PulseAudioControl.h"
#include "platform/QtPrinters.h"
#include "platform/Settings.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/RowName.h"
#include "support/RunLoop.h"
#include "support/TimeScale.h"
#include "support/WaitingConnections.h"

namespace {

using capture_test::PulseServer;

#define START_PULSE(server)                        \
    QString pulseError;                            \
    testing_support::makeTempDir(true);            \
    auto server = PulseServer::start(&pulseError); \
    if (!server) GTEST_SKIP() << "no sound server for the test: " << pulseError.toStdString()

QString kSink = QString::fromLatin1(AudioDriverManager::kSinkName);
using DriverAnswer = AudioDriverManager::DriverAnswer;

std::optional<PulseAudioControl::Sink> sinkNamed(const QString& name)
{
    auto control = PulseAudioControl::connect();
    const auto sinks = control ? control->sinks() : std::nullopt;
    if (sinks)
        for (const auto& s : *sinks)
            if (s.name == name) return s;
    return std::nullopt;
}

std::unique_ptr<AudioDriverManager> manager()
{
    auto m = std::make_unique<AudioDriverManager>();
    m->loadAudioDriversListFromCache();  // the built-in list
    return m;
}

// The switch as a capture makes it: one the server did not answer (on a busy machine a server
// just started can take longer than the program's time limit to let a client in) is made
// again, as the capture's recovery does once the server answers.
bool switchOutput(AudioDriverManager& m,
                  AudioDriverManager::OutputSwitch kind = AudioDriverManager::OutputSwitch::AtStart)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        bool unanswered = false;
        if (m.configureSystemAudioOutputDevice(kind, &unanswered)) return true;
        if (!unanswered) return false;
    }
    return false;
}

TEST(AudioDriverManagerPulseTest, SwitchesToTheVirtualDeviceAndBack)
{
    START_PULSE(pulse);
    auto m = manager();
    EXPECT_FALSE(m->isAudioDriverInstalled());
    EXPECT_FALSE(m->isSystemAudioEnabled());  // sound is off: nothing is loaded
    EXPECT_FALSE(sinkNamed(kSink));

    ASSERT_TRUE(switchOutput(*m));  // loads the missing sink
    const auto sink = sinkNamed(kSink);
    ASSERT_TRUE(sink);
    EXPECT_EQ(sink->description, QStringLiteral("Orvantide Audio"));
    EXPECT_EQ(pulse->defaultSink(), kSink);
    EXPECT_EQ(m->originalAudioDevice(), QStringLiteral("user_speakers"));
    EXPECT_EQ(orv::Settings::standard().stringValue(QStringLiteral("originalAudioDevice")),
              QStringLiteral("user_speakers"));
    EXPECT_TRUE(m->isValidAudioDriverInstalled());
    EXPECT_EQ(m->currentAVCaptureDevice(), kSink + QStringLiteral(".monitor"));
    for (auto [major, minor, installed] :
         {std::tuple{0, 0, true}, {2, 3, true}, {-1, 7, true}, {2, 2, false}, {1, 0, false}, {3, 0, false}})
        EXPECT_EQ(m->isInstalledAudioDriverVersion(major, minor), installed) << major << "." << minor;

    m->restoreSystemAudioOutputDevice();
    EXPECT_EQ(pulse->defaultSink(), QStringLiteral("user_speakers"));
    EXPECT_TRUE(orv::Settings::standard().stringValue(QStringLiteral("originalAudioDevice")).isEmpty());
}

TEST(AudioDriverManagerPulseTest, SoundOnLoadsTheDeviceBeforeAnswering)
{
    START_PULSE(pulse);
    orv::Settings::standard().setValue(QStringLiteral("enableAudio"), true);
    auto m = manager();
    EXPECT_TRUE(m->isSystemAudioEnabled());
    EXPECT_TRUE(sinkNamed(kSink));
    EXPECT_FALSE(m->isGeneratingSilentAudioStream());
}

TEST(AudioDriverManagerPulseTest, UsersOutputSurvivesACrash)
{
    START_PULSE(pulse);
    {
        auto first = manager();
        ASSERT_TRUE(switchOutput(*first));
        // The process ends here without restoring.
    }
    ASSERT_EQ(pulse->defaultSink(), kSink);
    auto next = manager();
    EXPECT_EQ(next->getPreviousAudioDriverID(), QStringLiteral("user_speakers"));
    next->changeAudioDriverToPreviousStart();
    EXPECT_EQ(pulse->defaultSink(), QStringLiteral("user_speakers"));
    EXPECT_TRUE(next->getPreviousAudioDriverID().isEmpty());
    // Nothing stored: the next start leaves the output alone.
    pulse->pactl({QStringLiteral("set-default-sink"), kSink});
    manager()->changeAudioDriverToPreviousStart();
    EXPECT_EQ(pulse->defaultSink(), kSink);
}

// A restore that the server does not take (it is away) forgets nothing: the manager and the
// setting keep the user's output, a launch meanwhile keeps it too, and the next start (of
// this run or a later one) finds it again and gives it back at its stop.
TEST(AudioDriverManagerPulseTest, ARestoreThatFailsKeepsTheUsersOutputForALaterOne)
{
    START_PULSE(pulse);
    auto proxy = capture_test::PulseProxy::start(pulse->socket(), &pulseError);
    ASSERT_TRUE(proxy) << pulseError.toStdString();
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + proxy->socket()).toUtf8());
    auto m = manager();
    ASSERT_TRUE(switchOutput(*m));

    proxy->setUpstream(QDir(testing_support::makeTempDir()).filePath(QStringLiteral("gone")));
    EXPECT_EQ(m->restoreSystemAudioOutputDevice(), AudioDriverManager::RestoreResult::Failed);
    EXPECT_EQ(m->originalAudioDevice(), QStringLiteral("user_speakers"));
    EXPECT_EQ(m->getPreviousAudioDriverID(), QStringLiteral("user_speakers"));
    manager()->changeAudioDriverToPreviousStart();  // a launch while the server is away
    EXPECT_EQ(m->getPreviousAudioDriverID(), QStringLiteral("user_speakers"));

    proxy->setUpstream(pulse->socket());
    ASSERT_EQ(pulse->defaultSink(), kSink);
    auto next = manager();
    ASSERT_TRUE(switchOutput(*next));  // the virtual device is selected already
    EXPECT_EQ(next->originalAudioDevice(), QStringLiteral("user_speakers"));
    EXPECT_EQ(next->restoreSystemAudioOutputDevice(), AudioDriverManager::RestoreResult::Restored);
    EXPECT_EQ(pulse->defaultSink(), QStringLiteral("user_speakers"));
    EXPECT_TRUE(next->getPreviousAudioDriverID().isEmpty());
}

TEST(AudioDriverManagerPulseTest, AlreadySelectedDeviceIsNotRestoredAway)
{
    START_PULSE(pulse);
    auto m = manager();
    ASSERT_EQ(m->loadVirtualDevice(), AudioDriverManager::DriverAnswer::Yes);
    pulse->pactl({QStringLiteral("set-default-sink"), kSink});
    ASSERT_TRUE(switchOutput(*m));
    EXPECT_TRUE(m->originalAudioDevice().isEmpty());
    testing_support::LogCapture log;
    m->restoreSystemAudioOutputDevice();
    EXPECT_EQ(pulse->defaultSink(), kSink);
    // Said for the switch that found our device selected, and for no stop after it.
    m->restoreSystemAudioOutputDevice();
    EXPECT_EQ(log.text().count("Don't restore the system sound output, because \"Orvantide Audio\" was "
                               "originally selected"),
              1)
        << log.text().toStdString();
}

struct AudibleCase {
    const char* name;
    const char* volume;
    bool muted;
    double expectedVolume;
};
void PrintTo(const AudibleCase& c, std::ostream* os)
{
    *os << c.name;
}

class MakeAudibleTest : public ::testing::TestWithParam<AudibleCase> {};

TEST_P(MakeAudibleTest, RaisesOnlyAQuieterDeviceAndUnmutesIt)
{
    START_PULSE(pulse);
    auto m = manager();
    ASSERT_EQ(m->loadVirtualDevice(), AudioDriverManager::DriverAnswer::Yes);
    const auto& c = GetParam();
    pulse->pactl({QStringLiteral("set-sink-volume"), kSink, QLatin1String(c.volume)});
    pulse->pactl(
        {QStringLiteral("set-sink-mute"), kSink, c.muted ? QStringLiteral("1") : QStringLiteral("0")});
    pulse->pactl(
        {QStringLiteral("set-source-mute"), kSink + QStringLiteral(".monitor"), QStringLiteral("1")});
    ASSERT_TRUE(switchOutput(*m));
    const auto sink = sinkNamed(kSink);
    ASSERT_TRUE(sink);
    EXPECT_FALSE(sink->mute);
    EXPECT_NEAR(sink->volume, c.expectedVolume, 0.01);
    EXPECT_TRUE(
        pulse->pactl({QStringLiteral("get-source-mute"), kSink + QStringLiteral(".monitor")}).contains("no"));
}

INSTANTIATE_TEST_SUITE_P(Table, MakeAudibleTest,
                         ::testing::Values(AudibleCase{"QuietAndMuted", "20%", true, 0.5},
                                           AudibleCase{"LoudStaysLoud", "80%", false, 0.8},
                                           AudibleCase{"ExactlyHalf", "50%", true, 0.5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AudioDriverManagerPulseTest, ToneIntoTheDeviceIsCapturedFromItsMonitor)
{
    START_PULSE(pulse);
    auto m = manager();
    ASSERT_TRUE(switchOutput(*m));
    const auto source = m->currentAVCaptureDevice();
    ASSERT_TRUE(source);
    std::mutex mutex;
    std::vector<AudioSampleBuffer> buffers;
    auto capture = PulseAudioCapture::start(*source, [&](const AudioSampleBuffer& b) {
        std::lock_guard lock(mutex);
        buffers.push_back(b);
    });
    ASSERT_TRUE(capture);
    const QString tone = QDir(testing_support::makeTempDir()).filePath(QStringLiteral("tone.wav"));
    ASSERT_EQ(
        testing_support::ChildProcess::run(
            QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                    QStringLiteral("-c"), QStringLiteral("2"), tone, QStringLiteral("synth"),
                                    QStringLiteral("1"), QStringLiteral("sine"), QStringLiteral("440")})
            .exitCode,
        0);
    // Played to the default output, which is now the virtual device.
    const auto played = testing_support::ChildProcess::run(
        QStringLiteral("paplay"), {QStringLiteral("--server=unix:") + pulse->socket(), tone});
    ASSERT_EQ(played.exitCode, 0) << played.err.toStdString();
    capture.reset();  // no buffer comes after this
    std::lock_guard lock(mutex);
    ASSERT_FALSE(buffers.empty());
    double sumSquares = 0;
    size_t samples = 0;
    uint64_t previousEnd = 0;
    for (const auto& b : buffers) {
        EXPECT_EQ(b.description.sampleRate, 44100.0);
        EXPECT_EQ(b.description.channelsPerFrame, 2u);
        EXPECT_TRUE(b.description.isPCM16());
        EXPECT_GE(b.presentationTimeNs + 1'000'000, previousEnd);  // the time line runs forward
        const auto* pcm = reinterpret_cast<const int16_t*>(b.data.constData());
        const size_t n = size_t(b.data.size()) / 2;
        for (size_t i = 0; i < n; ++i) sumSquares += double(pcm[i]) * pcm[i];
        samples += n;
        previousEnd = b.presentationTimeNs + uint64_t(n / 2) * 1'000'000'000ull / 44100;
    }
    const double rms = std::sqrt(sumSquares / double(samples));
    EXPECT_GT(rms, 1000.0);                   // a full-scale tone at half volume, not silence
    EXPECT_GT(samples / 2, 44100u * 8 / 10);  // most of the second of tone arrived
    m->restoreSystemAudioOutputDevice();
}

// The recording reports, once, that the sound server went away; its own stop is no loss.
TEST(AudioDriverManagerPulseTest, CaptureReportsTheServersEndOnceAndNeverItsOwnStop)
{
    START_PULSE(pulse);
    auto m = manager();
    ASSERT_TRUE(switchOutput(*m));
    const auto source = m->currentAVCaptureDevice();
    ASSERT_TRUE(source);
    std::mutex mutex;
    QStringList reasons;
    auto onLost = [&](const QString& reason) {
        std::lock_guard lock(mutex);
        reasons << reason;
    };
    PulseAudioCapture::start(*source, {}, onLost).reset();
    auto capture = PulseAudioCapture::start(*source, {}, onLost);
    ASSERT_TRUE(capture);
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(reasons.isEmpty()) << "a stop of our own is no loss";
    }
    pulse->kill();
    for (int i = 0; i < 500 * testing_support::timeScale(); ++i) {
        {
            std::lock_guard lock(mutex);
            if (!reasons.isEmpty()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    capture.reset();
    std::lock_guard lock(mutex);
    ASSERT_EQ(reasons.size(), 1) << reasons.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(reasons[0].startsWith(QLatin1String("the sound server went away (")))
        << reasons[0].toStdString();
}

// A server that goes away just as the recording has started (its stream was ready, the
// capture's first request after that is cut) is reported as lost, once, by the start itself.
TEST(AudioDriverManagerPulseTest, ServerThatGoesAwayAsTheRecordingStartsIsReportedOnce)
{
    START_PULSE(pulse);
    auto m = manager();
    ASSERT_TRUE(switchOutput(*m));
    const auto source = m->currentAVCaptureDevice();
    ASSERT_TRUE(source);
    auto proxy = capture_test::PulseProxy::start(pulse->socket(), &pulseError);
    ASSERT_TRUE(proxy) << pulseError.toStdString();
    // The native protocol's PA_COMMAND_GET_SERVER_INFO: the capture asks which server it
    // records from once its stream is ready.
    constexpr uint32_t kGetServerInfo = 20;
    proxy->cutAtCommand(kGetServerInfo);
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + proxy->socket()).toUtf8());
    std::mutex mutex;
    QStringList reasons;
    auto capture = PulseAudioCapture::start(*source, {}, [&](const QString& reason) {
        std::lock_guard lock(mutex);
        reasons << reason;
    });
    EXPECT_EQ(proxy->cuts(), 1);
    capture.reset();
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + pulse->socket()).toUtf8());
    std::lock_guard lock(mutex);
    ASSERT_EQ(reasons.size(), 1) << reasons.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(reasons[0].startsWith(QLatin1String("the sound server went away (")))
        << reasons[0].toStdString();
}

// --- The user's output across a restart of the sound server

using OutputSwitch = AudioDriverManager::OutputSwitch;
using RestoreResult = AudioDriverManager::RestoreResult;
const QString kUsers = QStringLiteral("user_speakers");
const QString kOther = QStringLiteral("other_speakers");

QString owedOutput()
{
    return orv::Settings::standard().stringValue(QStringLiteral("originalAudioDevice"));
}

void addSpeakers(const PulseServer& pulse, const QString& name)
{
    pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                 QStringLiteral("sink_name=") + name,
                 QStringLiteral("sink_properties=device.description=") + name});
}

void removeSpeakers(const PulseServer& pulse, const QString& name)
{
    const auto sink = sinkNamed(name);
    ASSERT_TRUE(sink) << name.toStdString();
    pulse.pactl({QStringLiteral("unload-module"), QString::number(sink->ownerModule)});
}

// The server as it is when it has just come back: our device and the user's outputs are gone,
// and it plays into its placeholder, "auto_null" (PulseAudio's module-always-sink makes it, as
// pipewire-pulse does, while there is no other sink).
void comeBackWithThePlaceholder(const PulseServer& pulse)
{
    pulse.pactl({QStringLiteral("unload-module"), QStringLiteral("module-null-sink")});
    pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-always-sink")});
    ASSERT_EQ(pulse.defaultSink(), QStringLiteral("auto_null"));
}

struct StartCase {
    const char* name;
    const char* owed;      // the setting an earlier run left ("": none)
    bool placeholder;      // the server plays into its placeholder only
    const char* other;     // another output ("": none)
    bool otherIsDefault;   // and it is the default
    const char* replaced;  // the output to give back
};
void PrintTo(const StartCase& c, std::ostream* os)
{
    *os << c.name;
}

class UsersOutputAtAStartTest : public ::testing::TestWithParam<StartCase> {};

// A start takes the default for the user's output, except a placeholder (the remembered
// output, if any, stays the user's) and except when an output still owed is not there now.
TEST_P(UsersOutputAtAStartTest, IsNeverAPlaceholderNorReplacesAnOwedOneThatIsAway)
{
    const auto& c = GetParam();
    START_PULSE(pulse);
    if (c.placeholder) comeBackWithThePlaceholder(*pulse);
    if (*c.other) {
        addSpeakers(*pulse, QLatin1String(c.other));
        if (c.otherIsDefault) pulse->pactl({QStringLiteral("set-default-sink"), QLatin1String(c.other)});
    }
    orv::Settings::standard().setValue(QStringLiteral("originalAudioDevice"), QLatin1String(c.owed));
    auto m = manager();
    ASSERT_TRUE(switchOutput(*m));
    EXPECT_EQ(pulse->defaultSink(), kSink);
    EXPECT_EQ(m->originalAudioDevice(), QLatin1String(c.replaced));
    EXPECT_EQ(owedOutput(), QLatin1String(c.replaced));
}

INSTANTIATE_TEST_SUITE_P(
    Table, UsersOutputAtAStartTest,
    ::testing::Values(StartCase{"PlaceholderNothingOwed", "", true, "", false, ""},
                      StartCase{"PlaceholderOwed", "user_speakers", true, "", false, "user_speakers"},
                      StartCase{"OwedOutputAway", "gone_speakers", false, "", false, "gone_speakers"},
                      StartCase{"OwedOutputAwayAnotherChosen", "user_speakers", true, "other_speakers", true,
                                "user_speakers"},
                      // An owed output that is there is not the user's choice any more: the default is.
                      StartCase{"OwedOutputThere", "other_speakers", false, "other_speakers", false,
                                "user_speakers"},
                      StartCase{"NothingOwed", "", false, "", false, "user_speakers"}),
    [](const auto& info) { return std::string(info.param.name); });

struct NoOutputCase {
    const char* name;
    bool loadedFirst;    // our device is loaded before the start (the server makes it the default)
    bool speakersCome;   // the user's speakers come during the session
    const char* output;  // the default output after the session
};
void PrintTo(const NoOutputCase& c, std::ostream* os)
{
    *os << c.name;
}

class StartOnNoOutputTest : public ::testing::TestWithParam<NoOutputCase> {};

// A session that starts while the server has only its placeholder and nothing is owed replaced
// no output of the user's: its end leaves the output to the server's choice (the user's
// speakers, when they came meanwhile) instead of keeping it on our device.
TEST_P(StartOnNoOutputTest, TheEndLeavesTheOutputToTheServer)
{
    const auto& c = GetParam();
    START_PULSE(pulse);
    comeBackWithThePlaceholder(*pulse);
    orv::Settings::standard().setValue(QStringLiteral("originalAudioDevice"), QString());
    auto m = manager();
    if (c.loadedFirst) {
        ASSERT_EQ(m->loadVirtualDevice(), AudioDriverManager::DriverAnswer::Yes);
    }
    ASSERT_TRUE(switchOutput(*m));
    ASSERT_EQ(pulse->defaultSink(), kSink);
    if (c.speakersCome) addSpeakers(*pulse, kUsers);
    EXPECT_EQ(m->restoreSystemAudioOutputDevice(), RestoreResult::Restored);
    EXPECT_EQ(pulse->defaultSink().toStdString(), c.output);
    EXPECT_TRUE(sinkNamed(kSink)) << "our device is there again";
    EXPECT_TRUE(owedOutput().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartOnNoOutputTest,
    ::testing::Values(NoOutputCase{"SpeakersCame", false, true, "user_speakers"},
                      NoOutputCase{"LoadedFirstSpeakersCame", true, true, "user_speakers"},
                      NoOutputCase{"NoOutputCame", false, false, AudioDriverManager::kSinkName}),
    [](const auto& info) { return std::string(info.param.name); });

// A give-back of the owed output at a start that the server did not answer in time (it stood
// still for a moment): the switch that follows keeps that output as the one to give back,
// although it is there and another is the default, and the end gives it back.
TEST(AudioDriverManagerPulseTest, AnOwedOutputWhoseGiveBackFailedStaysOwed)
{
    START_PULSE(pulse);
    addSpeakers(*pulse, kOther);
    pulse->pactl({QStringLiteral("set-default-sink"), kOther});
    orv::Settings::standard().setValue(QStringLiteral("originalAudioDevice"), kUsers);
    auto m = manager();
    ::kill(pulse->pid(), SIGSTOP);
    m->changeAudioDriverToPreviousStart();  // gives up at the connection's time limit
    ::kill(pulse->pid(), SIGCONT);
    EXPECT_EQ(owedOutput(), kUsers);
    ASSERT_TRUE(switchOutput(*m));
    EXPECT_EQ(pulse->defaultSink(), kSink);
    EXPECT_EQ(m->originalAudioDevice().toStdString(), "user_speakers");
    EXPECT_EQ(owedOutput().toStdString(), "user_speakers");
    EXPECT_EQ(m->restoreSystemAudioOutputDevice(), RestoreResult::Restored);
    EXPECT_EQ(pulse->defaultSink().toStdString(), "user_speakers");
    EXPECT_TRUE(owedOutput().isEmpty());
}

// An output owed by a run that crashed (our device the default, the setting naming the user's)
// outlives a capture whose start the server never answered (nothing listening, then a server
// that stands still): its stop switched nothing, and gives the owed output back once the
// server answers, clearing the setting only then. Nothing listening is told from a server
// that does not answer.
TEST(AudioDriverManagerPulseTest, AnOwedOutputOutlivesACaptureTheServerNeverAnswered)
{
    START_PULSE(pulse);
    auto m = manager();
    ASSERT_EQ(m->loadVirtualDevice(), DriverAnswer::Yes);
    pulse->pactl({QStringLiteral("set-default-sink"), kSink});
    orv::Settings::standard().setValue(QStringLiteral("originalAudioDevice"), kUsers);
    const QByteArray server = qgetenv("PULSE_SERVER");
    testing_support::LogCapture log;

    qputenv("PULSE_SERVER",
            "unix:" + QDir(testing_support::makeTempDir()).filePath(QStringLiteral("none")).toUtf8());
    EXPECT_EQ(m->audioDriverInstalled(), DriverAnswer::NoServer);
    EXPECT_EQ(m->restoreSystemAudioOutputDevice(), RestoreResult::Failed);  // nothing listens
    EXPECT_EQ(owedOutput(), kUsers);
    qputenv("PULSE_SERVER", server);
    ::kill(pulse->pid(), SIGSTOP);
    EXPECT_EQ(m->audioDriverInstalled(), DriverAnswer::NoAnswer);
    EXPECT_EQ(m->restoreSystemAudioOutputDevice(), RestoreResult::Failed);  // a server standing still
    ::kill(pulse->pid(), SIGCONT);
    EXPECT_EQ(owedOutput(), kUsers);
    EXPECT_EQ(pulse->defaultSink(), kSink);
    EXPECT_FALSE(log.text().contains("Don't restore")) << log.text().toStdString();

    EXPECT_EQ(m->restoreSystemAudioOutputDevice(), RestoreResult::Restored);  // the server answers
    EXPECT_EQ(pulse->defaultSink(), kUsers);
    EXPECT_TRUE(owedOutput().isEmpty());
    EXPECT_EQ(m->restoreSystemAudioOutputDevice(), RestoreResult::Restored);  // nothing owed: untouched
    EXPECT_EQ(pulse->defaultSink(), kUsers);

    // A setting that names our own device owes nothing: it is cleared, and the default stays.
    orv::Settings::standard().setValue(QStringLiteral("originalAudioDevice"), kSink);
    pulse->pactl({QStringLiteral("set-default-sink"), kSink});
    EXPECT_TRUE(m->changeAudioDriverToPreviousStart());
    EXPECT_TRUE(owedOutput().isEmpty());
    EXPECT_EQ(pulse->defaultSink(), kSink);
}

// A listening unix socket whose server never accepts, its queue of waiting connections full.
struct FullSocket {
    int fd = -1;
    testing_support::WaitingConnections waiting;
    ~FullSocket()
    {
        waiting.close();
        if (fd >= 0) ::close(fd);
    }
};

// A unix socket at `path`: listening with a full queue (`listening`), or bound and never
// listening (nobody takes a connection there).
bool makeSocket(const QString& path, bool listening, FullSocket& socket, QString* error)
{
    socket.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = path.toUtf8();
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    if (socket.fd < 0 ||
        ::bind(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        *error = QStringLiteral("cannot bind %1").arg(path);
        return false;
    }
    if (!listening) return true;
    if (::listen(socket.fd, 0) != 0) {
        *error = QStringLiteral("cannot listen on %1").arg(path);
        return false;
    }
    return socket.waiting.fill(path, error);
}

// A TCP port on loopback where nothing listens (a socket bound there, not listening, keeps it
// so): a connection there is refused.
struct RefusingPort {
    int fd = -1;
    quint16 port = 0;
    RefusingPort()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
    }
    ~RefusingPort()
    {
        if (fd >= 0) ::close(fd);
    }
};

// libpulse reports every connect() that fails as a refused connection, a socket whose queue of
// waiting connections is full too. That is a server that is there and does not answer; only a
// missing socket, one nobody listens on, or a TCP server that refuses means that none runs.
TEST(AudioDriverManagerSocketTest, OnlyNothingListeningIsNoServerAFullQueueIsNoAnswer)
{
    const QDir dir(testing_support::makeTempDir());
    QString error;
    FullSocket full, nobody;
    ASSERT_TRUE(makeSocket(dir.filePath(QStringLiteral("full")), true, full, &error)) << error.toStdString();
    ASSERT_TRUE(makeSocket(dir.filePath(QStringLiteral("nobody")), false, nobody, &error))
        << error.toStdString();
    const RefusingPort refusing;
    ASSERT_NE(refusing.port, 0);
    const QString tcp = QStringLiteral("tcp:127.0.0.1:%1").arg(refusing.port);
    const QString unixFull = QStringLiteral("unix:") + dir.filePath(QStringLiteral("full"));
    const struct {
        const char* name;
        QString server;
        DriverAnswer answer;
        bool toldFull;
    } cases[] = {
        {"MissingSocket", QStringLiteral("unix:") + dir.filePath(QStringLiteral("none")),
         DriverAnswer::NoServer, false},
        {"NobodyListens", QStringLiteral("unix:") + dir.filePath(QStringLiteral("nobody")),
         DriverAnswer::NoServer, false},
        {"RefusedTcp", tcp, DriverAnswer::NoServer, false},
        {"FullQueue", unixFull, DriverAnswer::NoAnswer, true},
        {"FullQueueAsAPlainPath", dir.filePath(QStringLiteral("full")), DriverAnswer::NoAnswer, true},
        {"RefusedTcpThenAFullQueue", tcp + QStringLiteral(" ") + unixFull, DriverAnswer::NoAnswer, true},
    };
    const QByteArray server = qgetenv("PULSE_SERVER");
    auto m = manager();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qputenv("PULSE_SERVER", c.server.toUtf8());
        testing_support::LogCapture log;
        EXPECT_EQ(m->audioDriverInstalled(), c.answer);
        EXPECT_EQ(log.text().contains("queue of waiting connections is full"), c.toldFull)
            << log.text().toStdString();
    }
    qputenv("PULSE_SERVER", server);
}

// A PulseAudio stopped while clients wait on it: once they fill its queue (5 places), the next
// connection finds none. The server does not answer, which is no missing server; once it goes
// on, it answers again.
TEST(AudioDriverManagerPulseTest, AStoppedServerWithAFullQueueDoesNotAnswer)
{
    START_PULSE(pulse);
    auto m = manager();
    ASSERT_EQ(m->loadVirtualDevice(), DriverAnswer::Yes);
    ::kill(pulse->pid(), SIGSTOP);
    testing_support::WaitingConnections waiting;
    QString error;
    const bool filled = waiting.fill(pulse->socket(), &error);
    const DriverAnswer stopped = m->audioDriverInstalled();
    ::kill(pulse->pid(), SIGCONT);
    ASSERT_TRUE(filled) << error.toStdString();
    std::printf("the stopped server's queue took %d waiting connections\n", waiting.count());
    EXPECT_EQ(stopped, DriverAnswer::NoAnswer);
    waiting.close();
    // Gone on, it takes the connections that waited, and then new ones.
    EXPECT_TRUE(
        testing_support::runUntil([&] { return m->audioDriverInstalled() == DriverAnswer::Yes; }, 10000));
}

// The sinks of our device there, "orvantide_audio" and any second one the server named after it.
int virtualDevices(const PulseServer& pulse)
{
    int count = 0;
    const QByteArray sinks =
        pulse.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
    for (const QByteArray& line : sinks.split('\n'))
        if (line.split('\t').value(1).startsWith(AudioDriverManager::kSinkName)) ++count;
    return count;
}

// A server that stood still (stopped) longer than a call's time limit, and then went on: the
// question it did not answer is no "missing", so nothing is loaded, neither meanwhile nor once
// it answers; with the device there from an earlier session, no second one comes.
TEST(AudioDriverManagerPulseTest, AServerThatDoesNotAnswerGetsNoDeviceLoaded)
{
    START_PULSE(pulse);
    orv::Settings::standard().setValue(QStringLiteral("enableAudio"), true);
    auto m = manager();
    for (const bool loadedBefore : {false, true}) {
        SCOPED_TRACE(loadedBefore ? "the device is there" : "no device");
        if (loadedBefore) {
            ASSERT_EQ(m->loadVirtualDevice(), DriverAnswer::Yes);
        }
        ::kill(pulse->pid(), SIGSTOP);
        // It goes on after the first call's time limit (3 s), while a call after it may still wait.
        std::thread resume([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(4000));
            ::kill(pulse->pid(), SIGCONT);
        });
        const DriverAnswer answer = m->systemAudioEnabled();
        resume.join();
        EXPECT_EQ(answer, DriverAnswer::NoAnswer);
        EXPECT_EQ(virtualDevices(*pulse), loadedBefore ? 1 : 0);
        EXPECT_EQ(m->systemAudioEnabled(), DriverAnswer::Yes);  // loaded now, when still missing
        EXPECT_EQ(virtualDevices(*pulse), 1);
    }
}

// A load whose answer ran out of time (the server stopped as it got it) is carried out once the
// server goes on: the next load finds the device there and makes no second one.
TEST(AudioDriverManagerPulseTest, ALoadThatRanOutOfTimeIsNotMadeTwice)
{
    START_PULSE(pulse);
    QString error;
    auto proxy = capture_test::PulseProxy::start(pulse->socket(), &error);
    ASSERT_TRUE(proxy) << error.toStdString();
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + proxy->socket()).toUtf8());
    auto m = manager();
    constexpr uint32_t kLoadModule = 51;  // the native protocol's PA_COMMAND_LOAD_MODULE
    proxy->stopServerAtCommand(kLoadModule, pulse->pid());
    EXPECT_EQ(m->loadVirtualDevice(), DriverAnswer::NoAnswer);
    ASSERT_TRUE(proxy->serverStopped());
    ::kill(pulse->pid(), SIGCONT);
    ASSERT_TRUE(testing_support::runUntil([&] { return virtualDevices(*pulse) == 1; }, 5000));
    EXPECT_EQ(m->loadVirtualDevice(), DriverAnswer::Yes);
    EXPECT_EQ(virtualDevices(*pulse), 1);
}

struct ReconnectCase {
    const char* name;
    const char* other;  // the server comes back with this output instead ("": its placeholder)
};
void PrintTo(const ReconnectCase& c, std::ostream* os)
{
    *os << c.name;
}

class UsersOutputAtAReconnectTest : public ::testing::TestWithParam<ReconnectCase> {};

// The server comes back during a session without the user's output (its placeholder, or
// another output, is the default): the reconnect's switch keeps the output the start replaced,
// and the stop gives it back once it is there.
TEST_P(UsersOutputAtAReconnectTest, KeepsTheOutputTheStartReplaced)
{
    const auto& c = GetParam();
    START_PULSE(pulse);
    auto m = manager();
    ASSERT_TRUE(switchOutput(*m));
    ASSERT_EQ(m->originalAudioDevice(), kUsers);
    comeBackWithThePlaceholder(*pulse);
    if (*c.other) addSpeakers(*pulse, QLatin1String(c.other));
    ASSERT_TRUE(switchOutput(*m, OutputSwitch::AtReconnect));
    EXPECT_EQ(pulse->defaultSink(), kSink);
    EXPECT_EQ(m->originalAudioDevice(), kUsers);
    EXPECT_EQ(owedOutput(), kUsers);

    EXPECT_EQ(m->restoreSystemAudioOutputDevice(), RestoreResult::OutputMissing);  // not back yet
    EXPECT_FALSE(m->isOriginalAudioDeviceThere());
    EXPECT_EQ(owedOutput(), kUsers);
    addSpeakers(*pulse, kUsers);
    EXPECT_TRUE(m->isOriginalAudioDeviceThere());
    EXPECT_EQ(m->restoreSystemAudioOutputDevice(), RestoreResult::Restored);
    EXPECT_EQ(pulse->defaultSink(), kUsers);
    EXPECT_TRUE(owedOutput().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Table, UsersOutputAtAReconnectTest,
                         ::testing::Values(ReconnectCase{"Placeholder", ""},
                                           ReconnectCase{"AnotherOutput", "other_speakers"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LeaveCase {
    const char* name;
    bool other;  // another output exists when the user's never comes
};
void PrintTo(const LeaveCase& c, std::ostream* os)
{
    *os << c.name;
}

class LeaveToServerTest : public ::testing::TestWithParam<LeaveCase> {};

// The user's output never comes: the server's own choice among the other outputs takes the
// system's output from our device, which is there again afterwards without taking it back;
// the user's output stays owed, and a later start (the application's launch here) gives it
// back once it is there. With no other output, the output stays on our device.
TEST_P(LeaveToServerTest, TheServersChoiceTakesTheOutputAndTheUsersStaysOwed)
{
    const auto& c = GetParam();
    START_PULSE(pulse);
    auto m = manager();
    ASSERT_TRUE(switchOutput(*m));
    if (c.other) addSpeakers(*pulse, kOther);
    removeSpeakers(*pulse, kUsers);
    EXPECT_EQ(m->restoreSystemAudioOutputDevice(), RestoreResult::OutputMissing);

    EXPECT_EQ(m->leaveSystemAudioOutputToServer(), c.other);
    EXPECT_EQ(pulse->defaultSink(), c.other ? kOther : kSink);
    EXPECT_TRUE(sinkNamed(kSink)) << "our device is there again";
    EXPECT_EQ(owedOutput(), kUsers);

    addSpeakers(*pulse, kUsers);
    EXPECT_EQ(pulse->defaultSink(), c.other ? kOther : kSink) << "the server's choice stays";
    manager()->changeAudioDriverToPreviousStart();
    EXPECT_EQ(pulse->defaultSink(), kUsers);
    EXPECT_TRUE(owedOutput().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Table, LeaveToServerTest,
                         ::testing::Values(LeaveCase{"AnotherOutput", true},
                                           LeaveCase{"NoOtherOutput", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The driver list

class DriverListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = testing_support::makeTempDir(true);
        AudioDriverManager::setApplicationSupportDirectoryProvider([this] { return folder_; });
    }
    void TearDown() override { AudioDriverManager::setApplicationSupportDirectoryProvider({}); }
    static QByteArray list(const QString& entries)
    {
        return (QStringLiteral("{\"audiodrivers\": [") + entries + "]}").toUtf8();
    }
    QString folder_;
};

struct VersionCase {
    const char* os;
    const char* min;
    const char* max;
    bool valid;
};
void PrintTo(const VersionCase& c, std::ostream* os)
{
    *os << c.os << " " << (c.min ? c.min : "-") << ".." << (c.max ? c.max : "-");
}

class OSVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(OSVersionTest, BoundsAreInclusiveAndLooseWhenMalformed)
{
    AudioDriverManager m;
    const auto& c = GetParam();
    m.setCurrentOSVersion(QLatin1String(c.os));
    QVariantMap entry{{QStringLiteral("uniqueID"), QStringLiteral("x")},
                      {QStringLiteral("audiodriverID"), 1}};
    if (c.min) entry[QStringLiteral("minOSversion")] = QLatin1String(c.min);
    if (c.max) entry[QStringLiteral("maxOSversion")] = QLatin1String(c.max);
    m.setDriversList(QVariantList{entry});
    EXPECT_EQ(m.validDrivers().has_value(), c.valid);
}

INSTANTIATE_TEST_SUITE_P(Table, OSVersionTest,
                         ::testing::Values(VersionCase{"10.15.7", nullptr, "10.15", true},
                                           VersionCase{"10.14.5", "10.14.6", nullptr, false},
                                           VersionCase{"10.14.6", "10.14.6", "10.14.6", true},
                                           VersionCase{"12", "11", nullptr, true},
                                           VersionCase{"9.1", "11", nullptr, true},  // one number: no bound
                                           VersionCase{"12.4", nullptr, "12.3.9", false},
                                           VersionCase{"12.4", "1.2.3.4", nullptr, true}),
                         testing_support::RowName());

TEST_F(DriverListTest, BestDriverAndSupportPage)
{
    AudioDriverManager m;
    auto parsed = AudioDriverManager::driversListFromJSONData(list(QStringLiteral(
        "{\"uniqueID\":\"a\",\"audiodriverID\":3,\"supportURL\":\"https://example.invalid/a\"},"
        "{\"uniqueID\":\"b\",\"audiodriverID\":7,\"supportURL\":\"https://example.invalid/b\"},"
        "{\"uniqueID\":\"c\",\"audiodriverID\":5}")));
    ASSERT_TRUE(parsed);
    m.setDriversList(parsed);
    EXPECT_EQ(m.bestDriver()->value(QStringLiteral("uniqueID")).toString(), QStringLiteral("b"));
    EXPECT_EQ(m.supportPageURLBestAudioDriver(), QStringLiteral("https://example.invalid/b"));
    // Too short, or not https: the download page of the settings (none set: empty).
    for (const char* url : {"https", "http://example.invalid/b", "file:///etc/passwd"}) {
        m.setDriversList(QVariantList{QVariantMap{{QStringLiteral("uniqueID"), QStringLiteral("b")},
                                                  {QStringLiteral("supportURL"), QLatin1String(url)}}});
        EXPECT_TRUE(m.supportPageURLBestAudioDriver().isEmpty()) << url;
    }
    orv::Settings::standard().setValue(QLatin1String(AudioDriverManager::kDriverDownloadURLSetting),
                                       QStringLiteral("https://maker.invalid/"));
    EXPECT_EQ(m.supportPageURLBestAudioDriver(),
              QStringLiteral("https://maker.invalid/download-audio-driver/"));
}

TEST_F(DriverListTest, ParsingComparingAndTheCache)
{
    EXPECT_FALSE(AudioDriverManager::driversListFromJSONData("not json"));
    EXPECT_FALSE(AudioDriverManager::driversListFromJSONData("[1, 2]"));
    EXPECT_FALSE(AudioDriverManager::driversListFromJSONData("{\"other\": []}"));
    const auto ab = AudioDriverManager::driversListFromJSONData(
        list(QStringLiteral("{\"uniqueID\":\"a\"},{\"uniqueID\":\"b\"}")));
    const auto ba = AudioDriverManager::driversListFromJSONData(
        list(QStringLiteral("{\"uniqueID\":\"b\"},{\"uniqueID\":\"a\"}")));
    EXPECT_TRUE(AudioDriverManager::driverlistIsEqualTo(ab, ab));
    EXPECT_FALSE(AudioDriverManager::driverlistIsEqualTo(ab, ba));  // order matters
    EXPECT_FALSE(AudioDriverManager::driverlistIsEqualTo(ab, std::nullopt));

    AudioDriverManager m;
    m.loadAudioDriversListFromCache();  // no cache yet: the built-in list
    ASSERT_TRUE(m.driversList());
    EXPECT_EQ(m.driversList()->first().toMap().value(QStringLiteral("uniqueID")).toString(),
              QLatin1String(AudioDriverManager::kUniqueIDv2_3));
    ASSERT_TRUE(m.writeToCacheWithJsonFileData(list(QStringLiteral("{\"uniqueID\":\"cached\"}"))));
    EXPECT_FALSE(QFile::exists(m.tmpAudioDriversListPath()));
    AudioDriverManager fresh;
    fresh.loadAudioDriversListFromCache();  // the cache wins over the built-in list
    EXPECT_EQ(fresh.driversList()->first().toMap().value(QStringLiteral("uniqueID")).toString(),
              QStringLiteral("cached"));
    // A cache that does not parse leaves the list in memory as it was.
    QFile broken(m.audioDriversListPath());
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("{");
    broken.close();
    fresh.loadAudioDriversListFromCache();
    EXPECT_EQ(fresh.driversList()->first().toMap().value(QStringLiteral("uniqueID")).toString(),
              QStringLiteral("cached"));
    // No download location: nothing is fetched, the completion says so.
    bool called = false;
    m.downloadAudioDriversListWithCompletionBlock([&](std::optional<QByteArray> data) {
        called = true;
        EXPECT_FALSE(data);
    });
    EXPECT_TRUE(called);
}

}  // namespace

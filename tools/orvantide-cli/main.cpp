// orvantide-cli: a development host over the SDK facade. It starts the SDK as the desktop
// application does (the mirroring engine as host delegate, the application's feature set),
// finds devices and drives them:
//
//   orvantide-cli list [--timeout S] [--interface NAME]
//   orvantide-cli mirror --device NAME [--display :N | --window ID] [--no-sound]
//   orvantide-cli play --device NAME FILE
//   orvantide-cli pause --device NAME
//   orvantide-cli seek --device NAME SECONDS
//   orvantide-cli stop --device NAME
//
// `list` prints the devices found within the time-out (default 5 s), one a line: name, kind
// and address separated by tabs. --interface names the network interface to work on (the
// setting "ORNXNetworkInterfaces"; by default wired and wireless ones). A device is named by its friendly
// name or its UUID. `mirror` and `play` run until playback ends, the device stops, or the process is
// interrupted (which stops the device). Progress and state changes go to standard error.
//
// Exit codes: 0 done; 1 playback failed or did not start; 2 usage; 3 no such device (or,
// for list, none found); 4 the file cannot be read.
//
// The HTTP server listens on every interface: devices fetch the stream from it. Run it in a
// private network namespace when testing.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>

#include "ORNXDLNA/ORNXMediaControllerWrapper.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererKind.h"
#include "app/core/DMRManager.h"
#include "capture/MirroringEngine.h"
#include "facade/ORNXServiceManager.h"
#include "facade/Orvantide.h"
#include "facade/Orvantide_DevicesAndMedia.h"
#include "platform/Settings.h"

namespace {

enum ExitCode : int { kDone = 0, kFailed = 1, kUsage = 2, kNoDevice = 3, kUnreadableFile = 4 };

constexpr int kPollMs = 100;              // a signal or a new device is noticed within this
constexpr double kDefaultTimeoutS = 5.0;  // SSDP answers within the 3 s MX of our searches
constexpr int kStartTimeoutMs = 30'000;   // a television takes a few seconds to start a stream
constexpr int kCommandWaitMs = 5'000;     // a pause, seek or stop answer

std::atomic<bool> interrupted{false};

void say(const QString& text)
{
    std::fprintf(stderr, "orvantide-cli: %s\n", qPrintable(text));
}

QString kindName(int32_t kind)
{
    switch (kind) {
        case ORNXRendererKindDLNA:
            return QStringLiteral("dlna");
        case ORNXRendererKindCast:
            return QStringLiteral("cast");
        case ORNXRendererKindRoku:
            return QStringLiteral("roku");
        case ORNXRendererKindNativeApp:
            return QStringLiteral("receiver-app");
        case ORNXRendererKindRelay:
            return QStringLiteral("relay");
        default:
            return QStringLiteral("other");
    }
}

QString stateName(int32_t state)
{
    static const char* const names[] = {"UNDEFINED",     "PLAYING",          "PAUSED",   "STOPPED",
                                        "TRANSITIONING", "NO_MEDIA_PRESENT", "BUFFERING"};
    return state >= 0 && state < 7 ? QString::fromLatin1(names[state]) : QString::number(state);
}

std::vector<std::shared_ptr<ORNXRendererDevice>> devices()
{
    const auto registry = ORNXMediaControllerWrapper::defaultWrapper();
    return registry ? registry->rendererDevices() : std::vector<std::shared_ptr<ORNXRendererDevice>>{};
}

std::shared_ptr<ORNXRendererDevice> deviceNamed(const QString& name)
{
    for (const auto& device : devices())
        if (device->friendlyName().value_or(QString()) == name || device->uuid().value_or(QString()) == name)
            return device;
    return nullptr;
}

// Runs the event loop until `done` answers true, `timeoutMs` passed (-1: no limit) or the
// process is interrupted. True when `done` answered true.
bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!interrupted.load()) {
        if (done()) return true;
        if (timeoutMs >= 0 && clock.elapsed() >= timeoutMs) return false;
        QEventLoop pause;
        QTimer::singleShot(kPollMs, &pause, &QEventLoop::quit);
        pause.exec();
    }
    return false;
}

std::shared_ptr<ORNXRendererDevice> findDevice(const QString& name, double timeoutS)
{
    std::shared_ptr<ORNXRendererDevice> device;
    runUntil([&] { return (device = deviceNamed(name)) != nullptr; }, int(timeoutS * 1000));
    if (!device) say(QStringLiteral("no device \"%1\" found within %2 s").arg(name).arg(timeoutS));
    return device;
}

int listDevices(double timeoutS)
{
    runUntil([] { return false; }, int(timeoutS * 1000));
    const auto found = devices();
    for (const auto& device : found)
        std::printf("%s\t%s\t%s\n", qPrintable(device->friendlyName().value_or(QString())),
                    qPrintable(kindName(device->mrType())), qPrintable(device->host().value_or(QString())));
    std::fflush(stdout);
    return found.empty() ? kNoDevice : kDone;
}

// Makes `device` the current one of the registry and of the device manager.
bool select(const std::shared_ptr<ORNXRendererDevice>& device)
{
    DMRManager::sharedInstance().setCurrentDevice(device);
    const auto registry = ORNXMediaControllerWrapper::defaultWrapper();
    return registry && registry->setCurrentDeviceWithUUID(device->uuid().value_or(QString()), true);
}

// Follows the published state until the device plays and then stops (or is interrupted).
int followPlayback(const std::shared_ptr<ORNXRendererDevice>& device)
{
    const auto media = Orvantide_DevicesAndMedia::sharedInstance();
    QObject::connect(media.get(), &Orvantide_DevicesAndMedia::transportStateChanged, media.get(),
                     [](int32_t state) { say(QStringLiteral("state %1").arg(stateName(state))); });
    const auto playing = [&] { return media->transportState() == ORNXDeviceTransportStatePlaying; };
    if (!runUntil(playing, kStartTimeoutMs)) {
        if (interrupted.load()) {
            Orvantide_DevicesAndMedia::stopMediaOnDevice(device);
            return kDone;
        }
        say(QStringLiteral("the device did not start playing within %1 s").arg(kStartTimeoutMs / 1000));
        Orvantide_DevicesAndMedia::stopMediaOnDevice(device);
        return kFailed;
    }
    double lastReported = -1;
    runUntil(
        [&] {
            const double position = media->trackPosition();
            if (position >= lastReported + 5) {
                lastReported = position;
                say(QStringLiteral("position %1 s of %2 s")
                        .arg(position, 0, 'f', 0)
                        .arg(media->duration(), 0, 'f', 0));
            }
            const int32_t state = media->transportState();
            return state == ORNXDeviceTransportStateStopped ||
                   state == ORNXDeviceTransportStateNoMediaPresent;
        },
        -1);
    if (interrupted.load()) {
        say(QStringLiteral("stopping"));
        Orvantide_DevicesAndMedia::stopMediaOnDevice(device);
        runUntil([&] { return media->transportState() == ORNXDeviceTransportStateStopped; }, kCommandWaitMs);
    }
    return kDone;
}

int play(const std::shared_ptr<ORNXRendererDevice>& device, const QString& path)
{
    const QUrl url =
        ORNXServiceManager::defaultManager().URLForFileToPlay(QFileInfo(path).absoluteFilePath());
    if (!url.isValid()) {
        say(QStringLiteral("the server cannot offer \"%1\" (no local network address?)").arg(path));
        return kFailed;
    }
    if (!select(device)) return kNoDevice;
    say(QStringLiteral("playing %1 on \"%2\"")
            .arg(url.toString(), device->friendlyName().value_or(QString())));
    Orvantide_DevicesAndMedia::playMedia(url, device, false);
    return followPlayback(device);
}

int mirror(const std::shared_ptr<ORNXRendererDevice>& device, std::optional<int64_t> window, bool sound)
{
    const auto engine = MirroringEngine::sharedInstance();
    if (window) engine->setCapturedWindowNumber(*window);
    orv::Settings::standard().setValue(QStringLiteral("enableAudio"), sound);
    if (!select(device)) return kNoDevice;
    say(QStringLiteral("mirroring to \"%1\"").arg(device->friendlyName().value_or(QString())));
    Orvantide_DevicesAndMedia::playMedia(QUrl(QStringLiteral("mirror://OurScreen")), device, false);
    return followPlayback(device);
}

int control(const QString& command, const std::shared_ptr<ORNXRendererDevice>& device, double seconds)
{
    if (!select(device)) return kNoDevice;
    const auto registry = ORNXMediaControllerWrapper::defaultWrapper();
    const auto media = Orvantide_DevicesAndMedia::sharedInstance();
    int32_t awaited = ORNXDeviceTransportStateStopped;
    if (command == QLatin1String("pause")) {
        registry->togglePause();
        awaited = ORNXDeviceTransportStatePaused;
    } else if (command == QLatin1String("seek")) {
        registry->seek(seconds);
        awaited = ORNXDeviceTransportStatePlaying;
    } else {
        Orvantide_DevicesAndMedia::stopMediaOnDevice(device);
    }
    // The renderer's task queue answers asynchronously; give it time to carry the command out.
    runUntil([&] { return media->transportState() == awaited; }, kCommandWaitMs);
    say(QStringLiteral("%1 sent; state %2").arg(command, stateName(media->transportState())));
    return kDone;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvantide-cli"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Finds devices and mirrors or plays on them."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("list, mirror, play, pause, seek or stop"));
    parser.addOption(
        {QStringLiteral("device"), QStringLiteral("Device name or UUID."), QStringLiteral("NAME")});
    parser.addOption({QStringLiteral("timeout"), QStringLiteral("Seconds to look for devices."),
                      QStringLiteral("S"), QString::number(kDefaultTimeoutS)});
    parser.addOption(
        {QStringLiteral("display"), QStringLiteral("X display to mirror."), QStringLiteral(":N")});
    parser.addOption({QStringLiteral("window"), QStringLiteral("X window to mirror."), QStringLiteral("ID")});
    parser.addOption({QStringLiteral("no-sound"), QStringLiteral("Mirror without sound.")});
    parser.addOption(
        {QStringLiteral("interface"), QStringLiteral("Network interface to use."), QStringLiteral("NAME")});
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    const QString command = args.value(0);
    bool timeoutOk = false;
    const double timeout = parser.value(QStringLiteral("timeout")).toDouble(&timeoutOk);
    const QString deviceName = parser.value(QStringLiteral("device"));
    const auto usage = [&](const QString& problem) {
        say(problem);
        std::fprintf(stderr, "%s", qPrintable(parser.helpText()));
        return int(kUsage);
    };
    static const QStringList commands = {QStringLiteral("list"), QStringLiteral("mirror"),
                                         QStringLiteral("play"), QStringLiteral("pause"),
                                         QStringLiteral("seek"), QStringLiteral("stop")};
    if (!commands.contains(command)) return usage(QStringLiteral("unknown command \"%1\"").arg(command));
    if (!timeoutOk || timeout <= 0)
        return usage(QStringLiteral("--timeout needs a positive number of seconds"));
    if (command != QLatin1String("list") && deviceName.isEmpty())
        return usage(QStringLiteral("%1 needs --device NAME").arg(command));
    if (parser.isSet(QStringLiteral("display")) && parser.isSet(QStringLiteral("window")))
        return usage(QStringLiteral("--display and --window exclude each other"));
    std::optional<int64_t> window;
    if (parser.isSet(QStringLiteral("window"))) {
        bool ok = false;
        window = parser.value(QStringLiteral("window")).toLongLong(&ok, 0);
        if (!ok || *window < 0) return usage(QStringLiteral("--window needs a window id"));
    }
    double seekTo = 0;
    if (command == QLatin1String("seek")) {
        bool ok = false;
        seekTo = args.value(1).toDouble(&ok);
        if (!ok || seekTo < 0) return usage(QStringLiteral("seek needs a position in seconds"));
    }
    QString file;
    if (command == QLatin1String("play")) {
        file = args.value(1);
        if (file.isEmpty()) return usage(QStringLiteral("play needs a FILE"));
        const QFileInfo info(file);
        if (!info.isFile() || !info.isReadable()) {
            say(QStringLiteral("cannot read \"%1\"").arg(file));
            return kUnreadableFile;
        }
    }
    if (parser.isSet(QStringLiteral("interface")))
        orv::Settings::standard().registerDefaults(  // for this run only: nothing is stored
            {{QStringLiteral("ORNXNetworkInterfaces"), parser.value(QStringLiteral("interface"))}});
    if (parser.isSet(QStringLiteral("display")))
        qputenv("DISPLAY", parser.value(QStringLiteral("display")).toLocal8Bit());

    std::signal(SIGINT, [](int) { interrupted.store(true); });
    std::signal(SIGTERM, [](int) { interrupted.store(true); });
    std::signal(SIGPIPE, SIG_IGN);

    Orvantide::installSDKFacade();
    DMRManager::sharedInstance().start();
    say(QStringLiteral("looking for devices"));
    if (command == QLatin1String("list")) return listDevices(timeout);

    const auto device = findDevice(deviceName, timeout);
    if (!device) return interrupted.load() ? kDone : kNoDevice;
    say(QStringLiteral("found \"%1\" (%2, %3)")
            .arg(device->friendlyName().value_or(QString()), kindName(device->mrType()),
                 device->host().value_or(QString())));
    if (command == QLatin1String("play")) return play(device, file);
    if (command == QLatin1String("mirror"))
        return mirror(device, window, !parser.isSet(QStringLiteral("no-sound")));
    return control(command, device, seekTo);
}

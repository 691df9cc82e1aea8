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
// and address separated by tabs. Each device is exactly one line of exactly three fields: the
// name and the address are escaped as the log escapes text (a line break as \n), and a tab
// inside a field is written as \t, so a name holding tabs cannot make columns of its own.
// --interface names the network interface to work on (the
// setting "ORNXNetworkInterfaces"; by default the default route's, then wired and wireless
// ones). A device is named by its friendly name or its UUID. `mirror` and `play` run until
// playback ends, the device stops, or the process is
// interrupted (which stops the device); `mirror` runs a session of the mirroring engine on the
// device, as the application does. An interrupt (Ctrl-C, SIGTERM) sends the device a Stop and
// waits until the device itself confirms it, 15 s at most; an unconfirmed Stop is said and
// ends with status 1, at once when the device refused the Stop or when the Stop's time-out ran
// out (its controller is then dropped, which confirms nothing). A failure the SDK reports (an alert
// with the device's reason, a failed playback, a device that refuses control) ends `play` and
// `mirror` within a second: the Stop is sent then, not waited for. The device's own answer is
// printed as the SDK logs it: a refusal (a 401 as SOAP fault or bare HTTP status, to any
// action) as "task error (code: 401): Unauthorized", an error code of the playback beside the
// alert's text. `pause`, `seek` and `stop` go through the device-and-media API
// to whatever the device plays (a `play` or `mirror` of another process, for one) and wait
// until the device carried them out (a failure of the command ends the wait at once); a Cast
// device takes them only from the sender whose session plays on it, so for one they fail at
// once. Progress and state changes go to standard error.
//
// Exit codes: 0 done; 1 playback failed or did not start, or a command was not carried out;
// 2 usage; 3 no such device (or, for list, none found); 4 the file cannot be read.
//
// In a Wayland session `mirror` first waits for the choice in the desktop's screen sharing
// prompt; an interrupt meanwhile closes the prompt and ends at once with status 0 (the device
// was not asked to play).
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
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "ExitWithoutTeardown.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXCommon/OrvantideDelegateForwarder.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererDeviceState.h"
#include "ORNXModel/renderers/ORNXRendererKind.h"
#include "app/core/DMRManager.h"
#include "capture/CaptureEngine.h"
#include "capture/DesktopSession.h"
#include "capture/MirroringEngine.h"
#include "capture/ScreenCastSource.h"
#include "dlna/ORNXMediaControllerWrapper.h"
#include "dlna/ORNXMediaRenderer.h"
#include "dlna/ORNXMediaRendererTask.h"
#include "dlna/ORNXTaskManager.h"
#include "facade/ORNXServiceManager.h"
#include "facade/Orvantide.h"
#include "facade/Orvantide_DevicesAndMedia.h"
#include "platform/DetachedWork.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"

namespace {

enum ExitCode : int { kDone = 0, kFailed = 1, kUsage = 2, kNoDevice = 3, kUnreadableFile = 4 };

constexpr int kPollMs = 100;              // a signal or a new device is noticed within this
constexpr double kDefaultTimeoutS = 5.0;  // SSDP answers within the 3 s MX of our searches
constexpr int kStartTimeoutMs = 30'000;   // a television takes a few seconds to start a stream
// A pause, seek or stop is carried out, then seen by the renderer's next poll (5 s apart while idle).
constexpr int kCommandWaitMs = 15'000;
// After a failure the Stop is only sent: this long is enough for it to leave on a LAN, and the
// tool ends within a second of the failure.
constexpr int kStopSendMs = 500;
// The failure code and the alert with the device's reason are reported one after the other.
constexpr int kReasonWaitMs = 300;
// Closing the desktop's prompt is two calls to the local portal; one that hangs does not hold
// the exit longer.
constexpr int kPromptCloseMs = 5000;

std::atomic<bool> interrupted{false};

// A device that refuses this computer control, with the line the SDK logs for its answer
// when there is one.
QString refusalText(const QString& deviceName, const QString& logLine)
{
    QString text = QStringLiteral("\"%1\" refused control (401 Unauthorized)").arg(deviceName);
    if (!logLine.isEmpty()) text += QStringLiteral(": ") + logLine;
    return text + QStringLiteral("; allow this computer on the device");
}

// The SDK's host delegate: the mirroring engine, as in the application, with the failures it
// reports noted for the tool (on the thread that reports them).
class FailureNotingHost : public OrvantideDelegateForwarder {
public:
    using OrvantideDelegateForwarder::OrvantideDelegateForwarder;

    // The failure reported since the start: a refusal of the device, else the first one
    // that says why (an alert), else the bare failure code, with the device's own answer to
    // the playback beside it when it gave one; empty when none.
    QString failure() const
    {
        std::lock_guard lock(mutex_);
        if (!refusal_.isEmpty()) return refusal_;
        QString text = reason_.isEmpty() ? code_ : reason_;
        if (!text.isEmpty() && !playbackAnswer_.isEmpty())
            text += QStringLiteral(" (the device answered: %1)").arg(playbackAnswer_);
        return text;
    }
    bool hasReason() const
    {
        std::lock_guard lock(mutex_);
        return !reason_.isEmpty() || !refusal_.isEmpty();
    }

    bool alertFromSDK(const QString& title, const QString& message, int32_t errorType) override
    {
        noteReason(message.isEmpty() ? title : title + QStringLiteral(": ") + message);
        return OrvantideDelegateForwarder::alertFromSDK(title, message, errorType);
    }
    bool playbackFailedWithError(int32_t code) override
    {
        {
            std::lock_guard lock(mutex_);
            if (code_.isEmpty()) code_ = QStringLiteral("playback failed (error %1)").arg(code);
        }
        return OrvantideDelegateForwarder::playbackFailedWithError(code);
    }
    bool failed() const
    {
        std::lock_guard lock(mutex_);
        return !reason_.isEmpty() || !code_.isEmpty() || !refusal_.isEmpty();
    }
    void noteReason(const QString& what)
    {
        std::lock_guard lock(mutex_);
        if (reason_.isEmpty()) reason_ = what;
    }
    void noteRefusal(const QString& what)
    {
        std::lock_guard lock(mutex_);
        if (refusal_.isEmpty()) refusal_ = what;
    }

    // A failed task of a device's controller (on the thread that reports it): a 401 is the
    // device's refusal; a playback the device answered with an error code keeps that answer;
    // each kind of task keeps its first failure for the wait of the command that queued it.
    void noteTaskError(const ORNXTaskManager::TaskError& error)
    {
        const QString line = error.logLine();
        if (error.code == 401) noteRefusal(refusalText(error.deviceName, line));
        std::lock_guard lock(mutex_);
        if (error.code != 0 && error.taskType == ORNXMediaRendererTask::kTaskTypePlayback &&
            playbackAnswer_.isEmpty())
            playbackAnswer_ = line;
        taskErrors_.try_emplace(error.taskType, line);
    }
    // The first failure of a task of that type since forgetTaskError, as logged.
    std::optional<QString> taskError(int taskType) const
    {
        std::lock_guard lock(mutex_);
        const auto it = taskErrors_.find(taskType);
        return it == taskErrors_.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    void forgetTaskError(int taskType)
    {
        std::lock_guard lock(mutex_);
        taskErrors_.erase(taskType);
    }

private:
    mutable std::mutex mutex_;
    QString reason_;
    QString code_;
    QString refusal_;
    QString playbackAnswer_;
    std::map<int, QString> taskErrors_;
};

std::shared_ptr<FailureNotingHost> host;

// What the tool prints holds names, addresses and answers that devices sent: their control
// characters reach the terminal as escapes, as in the log.
void say(const QString& text)
{
    std::fprintf(stderr, "orvantide-cli: %s\n", ORNXLogEscaped(text).toUtf8().constData());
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
// process is interrupted (unless `evenIfInterrupted`: the stop after an interrupt must run).
// True when `done` answered true.
bool runUntil(const std::function<bool()>& done, int timeoutMs, bool evenIfInterrupted = false)
{
    QElapsedTimer clock;
    clock.start();
    while (evenIfInterrupted || !interrupted.load()) {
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
    if (!device)
        say(QStringLiteral("no device \"%1\" found within %2 s")
                .arg(name, QString::number(timeoutS, 'g', QLocale::FloatingPointShortest)));
    return device;
}

// A field of a `list` line: one line (as the log writes text) without a tab of its own.
QByteArray listField(const QString& text)
{
    return ORNXLogEscaped(text).replace(QLatin1Char('\t'), QStringLiteral("\\t")).toUtf8();
}

int listDevices(double timeoutS)
{
    runUntil([] { return false; }, int(timeoutS * 1000));
    const auto found = devices();
    for (const auto& device : found)
        std::printf("%s\t%s\t%s\n", listField(device->friendlyName().value_or(QString())).constData(),
                    listField(kindName(device->mrType())).constData(),
                    listField(device->host().value_or(QString())).constData());
    std::fflush(stdout);
    return found.empty() ? kNoDevice : kDone;
}

// Makes `device` the current one of the registry (its controller starts without alerts).
bool select(const std::shared_ptr<ORNXRendererDevice>& device)
{
    const auto registry = ORNXMediaControllerWrapper::defaultWrapper();
    return registry && registry->setCurrentDeviceWithUUID(device->uuid().value_or(QString()), true);
}

std::shared_ptr<ORNXMediaRenderer> currentRenderer()
{
    const auto registry = ORNXMediaControllerWrapper::defaultWrapper();
    return registry ? registry->currentMediaRenderer() : nullptr;
}

// The renderer's own view of its transport state (ORNXRendererTransportState).
int32_t rendererState()
{
    const auto renderer = currentRenderer();
    return renderer ? renderer->state()->transportState() : ORNXRendererTransportStateNoMediaPresent;
}

// Whether the current renderer has carried out every command queued for it.
bool rendererIdle()
{
    const auto renderer = currentRenderer();
    if (!renderer) return true;
    if (renderer->initializing()) return false;
    const auto tasks = renderer->taskManager();
    return !tasks || (!tasks->currentTask() && tasks->tasks().empty());
}

// Whether `device` has confirmed that it stopped: a DLNA renderer's own answer to a state
// query (asked again until it says so); other kinds through the state they publish (a Cast
// receiver's status, for one), which has left playing.
bool stopConfirmed(const std::shared_ptr<ORNXRendererDevice>& device)
{
    if (device->mrType() != ORNXRendererKindDLNA) {
        const int32_t published = Orvantide_DevicesAndMedia::sharedInstance()->transportState();
        return published != ORNXDeviceTransportStatePlaying && published != ORNXDeviceTransportStatePaused &&
               published != ORNXDeviceTransportStateTransitioning &&
               published != ORNXDeviceTransportStateBuffering;
    }
    if (!rendererIdle()) return false;
    const int32_t state = rendererState();
    if (state == ORNXRendererTransportStateStopped || state == ORNXRendererTransportStateNoMediaPresent)
        return true;
    if (const auto renderer = currentRenderer(); renderer && renderer->taskManager())
        renderer->taskManager()->addUpdateTask();  // no second query while one runs
    return false;
}

// Whether the controller a command went out through is gone: none, or no longer the current
// one, or ending (the device stopped answering and was dropped).
bool controllerGone(const std::shared_ptr<ORNXMediaRenderer>& renderer)
{
    return !renderer || renderer != currentRenderer() || renderer->isFinishing();
}

// Waits until `device` confirms the Stop sent to it through `renderer` (its controller when
// the Stop went out; none for the kinds without one), 15 s at most, and answers whether it
// did. Only the device's own answer counts: a Stop that failed (refused, or not answered in
// time) and a controller that is gone (the device stopped answering and was dropped) end the
// wait at once; every way but the confirmation is said.
bool awaitStopConfirmation(const std::shared_ptr<ORNXRendererDevice>& device,
                           const std::shared_ptr<ORNXMediaRenderer>& renderer)
{
    const QString name = device->friendlyName().value_or(QString());
    const bool controlled = device->mrType() == ORNXRendererKindDLNA;
    std::optional<QString> failure;
    bool gone = false;
    const bool ended = runUntil(
        [&] {
            if ((failure = host->taskError(ORNXMediaRendererTask::kTaskTypeStop))) return true;
            gone = controlled && controllerGone(renderer);
            return gone || stopConfirmed(device);
        },
        kCommandWaitMs, true);
    if (failure)
        say(QStringLiteral("\"%1\" did not carry out the stop (%2): it may still be playing")
                .arg(name, *failure));
    else if (gone)
        say(QStringLiteral("\"%1\" is no longer under control (it stopped answering): the stop is not "
                           "confirmed and it may still be playing")
                .arg(name));
    else if (!ended)
        say(QStringLiteral("the device did not confirm the stop within %1 s: it may still be playing")
                .arg(kCommandWaitMs / 1000));
    return ended && !failure && !gone;
}

// How a playback ends: `confirmed` waits until the device confirmed the Stop (15 s at most)
// and answers whether it did (saying why not); otherwise the Stop is only sent.
using StopFunction = std::function<bool(bool confirmed)>;

// After an interrupt: the Stop, confirmed or said not to be.
int stopAfterInterrupt(const StopFunction& stop)
{
    say(QStringLiteral("stopping"));
    return stop(true) ? kDone : kFailed;
}

// After a failure: its reason (which the SDK reports a moment after the failure code), then
// the Stop, sent and not waited for.
int endAfterFailure(const StopFunction& stop)
{
    runUntil([] { return host->hasReason(); }, kReasonWaitMs, true);
    if (const QString failure = host->failure(); !failure.isEmpty())
        say(QStringLiteral("failed: %1").arg(failure));
    stop(false);
    return kFailed;
}

// Follows the published state until the device plays and then stops (or is interrupted);
// `stop` ends the playback when the process is interrupted or fails, `failed` tells of a
// failure that ends it early.
int followPlayback(const StopFunction& stop, const std::function<bool()>& failed)
{
    const auto media = Orvantide_DevicesAndMedia::sharedInstance();
    QObject::connect(media.get(), &Orvantide_DevicesAndMedia::transportStateChanged, media.get(),
                     [](int32_t state) { say(QStringLiteral("state %1").arg(stateName(state))); });
    const auto playing = [&] {
        return failed() || media->transportState() == ORNXDeviceTransportStatePlaying;
    };
    if (!runUntil(playing, kStartTimeoutMs) || failed()) {
        if (failed()) return endAfterFailure(stop);
        if (interrupted.load()) return stopAfterInterrupt(stop);
        say(QStringLiteral("the device did not start playing within %1 s").arg(kStartTimeoutMs / 1000));
        stop(false);
        return kFailed;
    }
    double lastReported = -1;
    runUntil(
        [&] {
            if (failed()) return true;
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
    if (failed()) return endAfterFailure(stop);
    if (interrupted.load()) return stopAfterInterrupt(stop);
    return kDone;
}

int play(const std::shared_ptr<ORNXRendererDevice>& device, const QString& path)
{
    const QFileInfo file(path);
    if (!ORNXServiceManager::defaultManager().httpServer()) {
        say(QStringLiteral("the server cannot offer \"%1\": it did not start (%2)")
                .arg(path, ORNXServiceManager::defaultManager().httpServerError()));
        return kFailed;
    }
    DMRManager::sharedInstance().setCurrentDevice(device);
    say(QStringLiteral("playing \"%1\" on \"%2\"")
            .arg(file.absoluteFilePath(), device->friendlyName().value_or(QString())));
    // The movie-player path registers this one file with the server, as the application does.
    if (!Orvantide_DevicesAndMedia::playMedia(QUrl::fromLocalFile(file.absoluteFilePath()), device,
                                              file.absolutePath()))
        return kNoDevice;
    const auto stop = [device](bool confirmed) {
        const auto renderer = currentRenderer();
        host->forgetTaskError(ORNXMediaRendererTask::kTaskTypeStop);
        Orvantide_DevicesAndMedia::stopMediaOnDevice(device, false);
        if (!confirmed) return runUntil(rendererIdle, kStopSendMs, true) && false;
        return awaitStopConfirmation(device, renderer);
    };
    return followPlayback(stop, [] { return host->failed(); });
}

// A Wayland session shares its screen through the desktop's prompt, which may stay open for
// minutes: it is asked off the main thread, as the application does, so that an interrupt ends
// the wait at once and closes the prompt (its request and session). A cast shared meanwhile is
// kept for the session's start. The exit code when mirroring does not go on.
std::optional<int> waitForScreenShare()
{
    struct Answer {
        std::mutex mutex;
        bool given = false;
        ScreenCastPortal::Result result;
    };
    auto answer = std::make_shared<Answer>();
    say(QStringLiteral("waiting for the choice in the desktop's screen sharing prompt"));
    // Announced here, so that an interrupt that comes before the thread asks the portal ends
    // the wait all the same.
    const uint64_t wait = ScreenCastSource::shared().announceWait();
    std::thread([answer, wait] {
        auto result = ScreenCastSource::shared().prepare(wait);
        std::lock_guard lock(answer->mutex);
        answer->result = std::move(result);
        answer->given = true;
    }).detach();
    const auto given = [answer] {
        std::lock_guard lock(answer->mutex);
        return answer->given;
    };
    runUntil(given, -1);
    if (interrupted.load()) {
        say(QStringLiteral("stopping: the desktop's prompt is closed"));
        ScreenCastSource::shared().cancel();
        // A cast shared all the same is ended; a portal that does not answer is left behind.
        if (runUntil(given, kPromptCloseMs, true)) ScreenCastSource::shared().discard();
        return kDone;
    }
    std::lock_guard lock(answer->mutex);
    if (answer->result.outcome == ScreenCastPortal::Outcome::Started) return std::nullopt;
    say(QStringLiteral("the desktop did not share a screen: %1").arg(answer->result.error));
    say(QStringLiteral("mirroring ended with error %1")
            .arg(MirroringEngine::MirroringErrorScreenCaptureFailed));
    return kFailed;
}

int mirror(const std::shared_ptr<ORNXRendererDevice>& device, std::optional<int64_t> window, bool sound)
{
    const auto engine = MirroringEngine::sharedInstance();
    if (window) engine->setCapturedWindowNumber(*window);
    orv::Settings::standard().setValue(QStringLiteral("enableAudio"), sound);
    std::atomic<int32_t> error{0};
    orv::NotificationCenter::defaultCenter().addObserver(
        &error, MirroringEngineErrorNotification, [&error](const orv::Notification& n) {
            error.store(n.userInfo.value(QStringLiteral("ErrorCode")).toInt());
        });
    // The session engine mirrors to the device manager's current device, as in the application.
    DMRManager::sharedInstance().setCurrentDevice(device);
    say(QStringLiteral("mirroring to \"%1\"").arg(device->friendlyName().value_or(QString())));
    if (!window && DesktopSession::isWayland()) {
        if (const auto rc = waitForScreenShare()) {
            orv::NotificationCenter::defaultCenter().removeObserver(&error);
            return *rc;
        }
    }
    engine->startMirroring();
    if (engine->currentState() == MirroringEngine::MirroringEngineStateIdle && !error.load()) {
        say(QStringLiteral("mirroring did not start"));
        return kFailed;
    }
    auto stopped = std::make_shared<bool>(false);
    const auto stop = [engine, device, stopped](bool confirmed) {
        const auto renderer = currentRenderer();
        // A start stopped before it told the device to play (it still waited for the sound
        // server; the play goes out with the activity watch) sent the device nothing: there is
        // no stop for it to confirm.
        const bool reachedDevice = engine->currentState() != MirroringEngine::MirroringEngineStateStarting ||
                                   engine->hasActivityCheckTimer();
        host->forgetTaskError(ORNXMediaRendererTask::kTaskTypeStop);
        engine->stopMirroringWithCompletionBlock([stopped] { *stopped = true; });
        if (!confirmed) return runUntil(rendererIdle, kStopSendMs, true) && false;
        if (!reachedDevice) return runUntil([&] { return *stopped; }, 15'000, true);
        // The engine waits for the device to report the stop, 6 s at most (10 s for some).
        runUntil([&] { return *stopped || host->taskError(ORNXMediaRendererTask::kTaskTypeStop); }, 15'000,
                 true);
        return awaitStopConfirmation(device, renderer);
    };
    const int rc = followPlayback(stop, [&error] { return error.load() != 0 || host->failed(); });
    orv::NotificationCenter::defaultCenter().removeObserver(&error);
    if (const int32_t code = error.load()) say(QStringLiteral("mirroring ended with error %1").arg(code));
    return rc;
}

int control(const QString& command, const std::shared_ptr<ORNXRendererDevice>& device, double seconds)
{
    if (device->mrType() == ORNXRendererKindCast) {
        // A Cast receiver takes media commands only within the session of the sender that
        // started the playback; this process has none.
        say(QStringLiteral("%1 cannot reach \"%2\": a Cast device takes it only from the process that "
                           "plays on it (stop that play or mirror with Ctrl-C)")
                .arg(command, device->friendlyName().value_or(QString())));
        return kFailed;
    }
    if (!select(device)) return kNoDevice;
    // A new controller asks the device what it does before it takes commands; pause and seek
    // need its answer (pause toggles between playing and paused).
    runUntil(rendererIdle, kCommandWaitMs);
    if (command != QLatin1String("stop"))
        runUntil(
            [] {
                const int32_t state = rendererState();
                return state == ORNXRendererTransportStatePlaying ||
                       state == ORNXRendererTransportStatePausedPlayback;
            },
            kCommandWaitMs);
    bool sent = false;
    int32_t awaited = ORNXRendererTransportStateStopped;
    const int taskType = command == QLatin1String("pause")  ? ORNXMediaRendererTask::kTaskTypePause
                         : command == QLatin1String("seek") ? ORNXMediaRendererTask::kTaskTypeSeek
                                                            : ORNXMediaRendererTask::kTaskTypeStop;
    const auto renderer = currentRenderer();
    host->forgetTaskError(taskType);
    if (command == QLatin1String("pause")) {
        awaited = rendererState() == ORNXRendererTransportStatePausedPlayback
                      ? ORNXRendererTransportStatePlaying
                      : ORNXRendererTransportStatePausedPlayback;
        sent = Orvantide_DevicesAndMedia::pauseMediaOnDevice(device);
    } else if (command == QLatin1String("seek")) {
        awaited = -1;  // the renderer keeps its state
        sent = Orvantide_DevicesAndMedia::seekMedia(device, seconds);
    } else {
        sent = Orvantide_DevicesAndMedia::stopMediaOnDevice(device, false);
    }
    if (!sent) {
        say(QStringLiteral("%1 could not be sent to \"%2\"")
                .arg(command, device->friendlyName().value_or(QString())));
        return kFailed;
    }
    // The renderer's task queue carries the command out asynchronously; then the renderer's
    // own answer to a state query confirms it. The device's failure of the command, or a
    // controller dropped because the device stopped answering, ends the wait at once.
    std::optional<QString> failure;
    bool gone = false;
    const bool ended = runUntil(
        [&] {
            if ((failure = host->taskError(taskType))) return true;
            if ((gone = controllerGone(renderer))) return true;
            if (!rendererIdle()) return false;
            if (awaited < 0 || rendererState() == awaited) return true;
            if (renderer->taskManager())
                renderer->taskManager()->addUpdateTask();  // no second query while one runs
            return false;
        },
        kCommandWaitMs);
    const bool done = ended && !failure && !gone;
    const QString name = device->friendlyName().value_or(QString());
    if (failure)
        say(QStringLiteral("\"%1\" did not carry out the %2 (%3)").arg(name, command, *failure));
    else if (gone)
        say(QStringLiteral("\"%1\" is no longer under control (it stopped answering)").arg(name));
    say(QStringLiteral("%1 %2; state %3")
            .arg(command, done ? QStringLiteral("done") : QStringLiteral("sent, not confirmed"),
                 renderer && !gone ? renderer->state()->transportStateString() : QStringLiteral("unknown")));
    return done ? kDone : kFailed;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvantide-cli"));
    // Qt's own warnings go to the log with the rest, each kind within its budget.
    ORNXLogRouteQtMessages();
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
    if (parser.isSet(QStringLiteral("display"))) {
        qputenv("DISPLAY", parser.value(QStringLiteral("display")).toLocal8Bit());
        qputenv("XDG_SESSION_TYPE", "x11");  // a named X display is captured through X11, also from Wayland
    }

    std::signal(SIGINT, [](int) { interrupted.store(true); });
    std::signal(SIGTERM, [](int) { interrupted.store(true); });
    std::signal(SIGPIPE, SIG_IGN);

    Orvantide::installSDKFacade();
    DMRManager::sharedInstance().start();
    host = std::make_shared<FailureNotingHost>(MirroringEngine::sharedInstance());
    Orvantide::setDelegate(host);
    // A device's own answer to a failed command (its refusal, its error code) is told as the
    // SDK logs it, not only through the generic texts of its alerts.
    ORNXTaskManager::installErrorObserver([](const ORNXTaskManager::TaskError& error) {
        if (host) host->noteTaskError(error);
    });
    // A device that refuses control (a renderer answering 401 "Unauthorized" to the polls of
    // the playback) is told at once, not only when the start limit runs out.
    orv::NotificationCenter::defaultCenter().addObserver(
        host.get(), RendererUnauthorizedDeviceNotification, [](const orv::Notification& n) {
            const int code = n.userInfo.value(QStringLiteral("ErrorCode")).toInt();
            const QString name = n.userInfo.value(QStringLiteral("DeviceFriendlyName")).toString();
            if (code == 401)
                host->noteRefusal(refusalText(name, QString()));
            else
                say(QStringLiteral("\"%1\" reports error %2").arg(name, QString::number(code)));
        });
    // An output an earlier run switched away from and did not give back is the user's: given
    // back before this run's session switches (and remembers what it replaces), as soon as the
    // sound server answers.
    if (command == QLatin1String("mirror") && !parser.isSet(QStringLiteral("no-sound")))
        CaptureEngine::giveBackOwedOutputSoon();
    const int rc = [&]() -> int {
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
    }();
    // The services stop here, on our terms: the UPnP library's threads are joined and the
    // device lists saved. The SDK's threads and shared objects are not torn down one by one
    // at exit, where a late report from a device could reach an object already gone.
    ORNXServiceManager::defaultManager().stop();
    // What a stop left ending in the background (a capture stuck in a call to its server)
    // finishes first, within a bound: the exit's checks look at a process at rest.
    orv::DetachedWork::drain();
    // The teardown's end of the sound: a restore of the user's output queued by the stop gets
    // its moment.
    CaptureEngine::finishSoundBeforeExit();
    std::fflush(nullptr);
    exitWithoutTeardown(rc);
}

// orvantide-serve: a headless host of the embedded HTTP server for development and demos.
// It starts the server, serves one screen stream and prints the transport stream's URL on a
// line of its own:
//
//   orvantide-serve [--listen 127.0.0.1] [--port N] [--size WxH] [--fps F] [--exit-after S]
//   orvantide-serve --display :N [--window ID] [--sound] [--cmaf] [...]
//
//   ffprobe http://127.0.0.1:8080/mirror/<id>
//
// Without --display the picture is the synthetic source (a moving test pattern with a 440 Hz
// tone, through the real encoders), served both as a transport stream at /mirror/<id> and as
// the framed CMAF stream at /spiegel (?chunked=true for a continuous response); production
// starts with the first read.
//
// With --display it mirrors the X11 display :N (--window: one window of it) as the
// application does: it runs a session of the mirroring engine for a stand-in television
// (whoever reads the stream), which takes the transport stream at /mirror/<id>, or with
// --cmaf the framed CMAF stream at /spiegel. --sound streams the sound of the virtual audio
// device's monitor (a PulseAudio null sink, created when missing), else silence. As in the
// application, frames are delivered once the first read came, and a session that nobody
// reads (40 s without a first read, 30 s after the last) ends with the engine's error; the
// tool then exits with status 1.
//
// An interrupt (Ctrl-C, SIGTERM) ends it in order, also during the session's start: the session
// stops and gives back what it switched.
//
// It listens on 127.0.0.1 unless told otherwise. Without --port it takes the first free
// port of 8080..8090; --port 0 takes any free port. --exit-after ends it after S seconds
// (0: run until interrupted).
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXCommon/OrvantideDelegate.h"
#include "ServeDevice.h"
#include "capture/CaptureEngine.h"
#include "capture/FFmpegMuxer.h"
#include "capture/MPEG2TSDataProvider.h"
#include "capture/MirroringEngine.h"
#include "capture/SyntheticSource.h"
#include "facade/Orvantide.h"
#include "platform/DetachedWork.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"
#include "server/hls/ORNXHLSClient.h"
#include "server/hls/ORNXHLSClientContext.h"
#include "server/http/ORNXHTTPServer.h"

namespace {

std::atomic<bool> interrupted{false};

// Fragment durations of the CMAF road for a television without rules of its own.
constexpr int32_t kMaxFragmentMs = 200;
constexpr int32_t kMinFragmentMs = 150;

// The host of the synthetic source: serves the stream to the server's live responses, the
// transport stream from a data provider and CMAF fragments from a muxer, both fed by the source.
class ServeHost : public OrvantideDelegate {
public:
    explicit ServeHost(const SyntheticSource::Options& synthetic) : synthetic_(synthetic) {}
    ~ServeHost() override
    {
        // The source's handlers ask this host for the muxer: stop it first.
        if (source_) source_->stop();
        if (muxer_) muxer_->finilizeFile();
        if (provider_) provider_->stopOperation();
    }

    bool readDataOfLength(uint64_t length, TSDataCompletion completion) override
    {
        if (!ensureProducing()) return false;
        provider_->tsDataOfMaxLength(length,
                                     [completion = std::move(completion)](std::optional<QByteArray> data) {
                                         completion(data.value_or(QByteArray()), false);
                                     });
        return true;
    }
    bool readCMAFFragmentsOfMaxLength(uint64_t, int64_t afterSequenceNumber,
                                      CMAFFragmentCompletion completion) override
    {
        if (!ensureProducing()) return false;
        ensureMuxer()->returnFragmentsWithBlock(afterSequenceNumber, std::move(completion));
        return true;
    }
    bool resetStream() override
    {
        std::fprintf(stderr, "orvantide-serve: a reader opened the stream\n");
        // Its first picture is a key frame made for it; before the first read nothing runs yet.
        std::lock_guard lock(mutex_);
        if (!provider_) return false;
        provider_->requestKeyFrame();
        return true;
    }
    std::optional<bool> isIdle() override { return false; }

private:
    // The CMAF road starts with its first reader, so that its first hand-out (the initial
    // segment) is not lost before anyone reads.
    std::shared_ptr<FFmpegMuxer> ensureMuxer()
    {
        std::lock_guard lock(mutex_);
        if (!muxer_) {
            VideoSettings settings;
            settings.width = uint32_t(synthetic_.width);
            settings.height = uint32_t(synthetic_.height);
            // The software encoder's stream is delayed.
            muxer_ = FFmpegMuxer::initWithVideoSettings(settings, true, kMaxFragmentMs, kMinFragmentMs);
        }
        return muxer_;
    }
    std::shared_ptr<FFmpegMuxer> currentMuxer()
    {
        std::lock_guard lock(mutex_);
        return muxer_;
    }

    bool ensureProducing()
    {
        std::lock_guard lock(mutex_);
        if (!provider_) {
            provider_ = std::make_shared<MPEG2TSDataProvider>(true, [] { return QString(); });
            SyntheticSource::Options options = synthetic_;
            options.muxer = [this] { return currentMuxer(); };
            source_ = SyntheticSource::create(options, provider_);
            if (!source_) {
                std::fprintf(stderr, "orvantide-serve: the synthetic source cannot start\n");
                provider_->stopOperation();
                provider_.reset();
                return false;
            }
            source_->start();
        }
        return true;
    }

    const SyntheticSource::Options synthetic_;
    std::mutex mutex_;
    std::shared_ptr<MPEG2TSDataProvider> provider_;
    std::shared_ptr<FFmpegMuxer> muxer_;
    std::shared_ptr<SyntheticSource> source_;
};

// A mirroring session of the engine on a stand-in television, as the application runs one:
// the engine is the host delegate and serves what the session makes.
class MirroringSession {
public:
    MirroringSession(int64_t window, bool sound, bool cmaf) : device_(std::make_shared<ServeDevice>(cmaf))
    {
        orv::Settings::standard().setValue(QStringLiteral("enableAudio"), sound);
        DeviceManager::install(device_);
        DevicesAndMedia::install(device_);
        engine_ = MirroringEngine::sharedInstance();
        engine_->setCapturedDisplayID(0);
        engine_->setCapturedWindowNumber(window);
        orv::NotificationCenter::defaultCenter().addObserver(
            this, MirroringEngineErrorNotification, [](const orv::Notification& notification) {
                std::fprintf(stderr, "orvantide-serve: the mirroring session ended with error %d\n",
                             notification.userInfo.value(QStringLiteral("ErrorCode")).toInt());
                QCoreApplication::exit(1);
            });
    }
    ~MirroringSession()
    {
        orv::NotificationCenter::defaultCenter().removeObserver(this);
        engine_->stopStreamGeneration();  // what the application does when it ends
        DeviceManager::install(nullptr);
        DevicesAndMedia::install(nullptr);
    }
    std::shared_ptr<MirroringEngine> engine() const { return engine_; }

    // Starts the session on the main thread and waits until the stand-in television was told
    // to play, as a television asks for the stream only then (the start asks the sound server
    // off this thread first), or until the process is interrupted (the session's end then
    // stops it); false when it did not start (logged).
    bool start()
    {
        engine_->startMirroring();
        QEventLoop wait;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &wait, [&] {
            if (engine_->hasActivityCheckTimer() ||
                engine_->currentState() == MirroringEngine::MirroringEngineStateIdle || interrupted.load())
                wait.quit();
        });
        poll.start(10);
        wait.exec();
        if (engine_->currentState() != MirroringEngine::MirroringEngineStateIdle) return true;
        std::fprintf(stderr, "orvantide-serve: the mirroring session did not start\n");
        return false;
    }

private:
    std::shared_ptr<ServeDevice> device_;
    std::shared_ptr<MirroringEngine> engine_;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvantide-serve"));
    // Qt's own warnings go to the log with the rest, each kind within its budget.
    ORNXLogRouteQtMessages();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Serves a screen stream over HTTP."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("listen"), QStringLiteral("Address to listen on."),
                      QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1")});
    parser.addOption({QStringLiteral("port"), QStringLiteral("Port (0: any free port; default: 8080..8090)."),
                      QStringLiteral("N")});
    parser.addOption({QStringLiteral("size"), QStringLiteral("Picture size."), QStringLiteral("WxH"),
                      QStringLiteral("320x180")});
    parser.addOption({QStringLiteral("fps"), QStringLiteral("Frames per second."), QStringLiteral("F"),
                      QStringLiteral("30")});
    parser.addOption({QStringLiteral("exit-after"), QStringLiteral("Stop after S seconds (0: never)."),
                      QStringLiteral("S"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("display"),
                      QStringLiteral("Capture this X11 display instead of the test pattern."),
                      QStringLiteral(":N")});
    parser.addOption({QStringLiteral("window"), QStringLiteral("Capture only this window of the display."),
                      QStringLiteral("ID")});
    parser.addOption({QStringLiteral("sound"),
                      QStringLiteral("Stream the sound of the virtual audio device (else silence).")});
    parser.addOption(
        {QStringLiteral("cmaf"),
         QStringLiteral("Mirror to a television that takes the framed CMAF stream (/spiegel).")});
    parser.process(app);

    const QHostAddress listen(parser.value(QStringLiteral("listen")));
    bool portOk = true, fpsOk = false, exitOk = false;
    const uint port =
        parser.isSet(QStringLiteral("port")) ? parser.value(QStringLiteral("port")).toUInt(&portOk) : 0;
    const uint fps = parser.value(QStringLiteral("fps")).toUInt(&fpsOk);
    const double exitAfter = parser.value(QStringLiteral("exit-after")).toDouble(&exitOk);
    const auto size = QRegularExpression(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$"))
                          .match(parser.value(QStringLiteral("size")));
    bool windowOk = true;
    const int64_t window = parser.isSet(QStringLiteral("window"))
                               ? parser.value(QStringLiteral("window")).toLongLong(&windowOk, 0)
                               : -1;
    const QString display = parser.value(QStringLiteral("display"));
    const bool displayOk =
        !parser.isSet(QStringLiteral("display")) ||
        QRegularExpression(QStringLiteral("^:\\d{1,4}(\\.\\d{1,2})?$")).match(display).hasMatch();
    if (listen.isNull() || !portOk || port > 65535 || !fpsOk || fps == 0 || !exitOk || exitAfter < 0 ||
        !size.hasMatch() || !windowOk || window < -1 || !displayOk ||
        ((parser.isSet(QStringLiteral("window")) || parser.isSet(QStringLiteral("cmaf"))) &&
         display.isEmpty())) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.helpText()));
        return 2;
    }
    // From here on an interrupt ends the run in order, also one during the session's start,
    // which waits for the sound server: what the session switched is given back.
    std::signal(SIGINT, [](int) { interrupted.store(true); });
    std::signal(SIGTERM, [](int) { interrupted.store(true); });
    std::signal(SIGPIPE, SIG_IGN);
    SyntheticSource::Options synthetic;
    synthetic.width = size.captured(1).toInt();
    synthetic.height = size.captured(2).toInt();
    synthetic.framesPerSecond = fps;
    Orvantide::installSDKFacade();  // the server reads the host delegate through it
    std::shared_ptr<ServeHost> host;
    std::unique_ptr<MirroringSession> session;
    if (!display.isEmpty()) {
        qputenv("DISPLAY", display.toUtf8());  // what the capture opens
        qputenv("XDG_SESSION_TYPE", "x11");    // through X11, also when started from a Wayland session
        // An output an earlier run switched away from and did not give back is the user's:
        // given back before this run's session switches (and remembers what it replaces), as
        // soon as the sound server answers.
        if (parser.isSet(QStringLiteral("sound"))) CaptureEngine::giveBackOwedOutputSoon();
        session = std::make_unique<MirroringSession>(window, parser.isSet(QStringLiteral("sound")),
                                                     parser.isSet(QStringLiteral("cmaf")));
        Orvantide::setDelegate(session->engine());
    } else {
        host = std::make_shared<ServeHost>(synthetic);
        Orvantide::setDelegate(host);
    }

    auto server = ORNXHTTPServer::create();
    server->setListenAddress(listen);
    if (parser.isSet(QStringLiteral("port"))) server->setPortRange(quint16(port), quint16(port));
    QString error;
    if (!server->start(&error)) {
        std::fprintf(stderr, "orvantide-serve: cannot listen: %s\n", qPrintable(error));
        return 1;
    }
    const bool started = !session || session->start();
    if (!started && !interrupted.load()) {
        server->stop();
        Orvantide::setDelegate(nullptr);
        return 1;
    }
    int status = 0;
    if (interrupted.load()) {
        std::fprintf(stderr, "orvantide-serve: interrupted during the start: the session stops\n");
    } else {
        const auto context = ORNXHLSClient::sharedClient().createContextWithPlaylistURL(
            QUrl(QStringLiteral("mirror://OurScreen")), nullptr);
        QUrl url = server->serverURL();
        url.setPath(QStringLiteral("/mirror/") + context->contextID());
        std::printf("%s\n", qPrintable(url.toString()));
        std::fflush(stdout);

        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &app, [] {
            if (interrupted.load()) QCoreApplication::quit();
        });
        poll.start(100);  // a signal is noticed within a tenth of a second
        if (exitAfter > 0) QTimer::singleShot(int(exitAfter * 1000), &app, &QCoreApplication::quit);
        status = app.exec();
        ORNXHLSClient::sharedClient().closeContextWithID(context->contextID());
    }
    server->stop();
    Orvantide::setDelegate(nullptr);
    session.reset();
    host.reset();
    orv::DetachedWork::drain();  // a capture the stop left ending finishes before the exit
    return status;
}

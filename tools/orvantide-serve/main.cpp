// orvantide-serve: a headless host of the embedded HTTP server for development and demos.
// It starts the server and serves one screen stream, both as a transport stream at
// /mirror/<id> and as the framed CMAF stream at /spiegel (?chunked=true for a continuous
// response), and prints the transport stream's URL on a line of its own:
//
//   orvantide-serve [--listen 127.0.0.1] [--port N] [--size WxH] [--fps F] [--exit-after S]
//   orvantide-serve --display :N [--window ID] [--sound] [...]
//
//   ffprobe http://127.0.0.1:8080/mirror/<id>
//
// The picture is the synthetic source (a moving test pattern with a 440 Hz tone, through the
// real encoders), or with --display the X11 display :N (--window: one window of it) through
// the capture engine and frame processor; --sound streams the sound of the virtual audio
// device's monitor (a PulseAudio null sink, created when missing), else silence. Production
// starts with the first read.
//
// It listens on 127.0.0.1 unless told otherwise. Without --port it takes the first free
// port of 8080..8090; --port 0 takes any free port. --exit-after ends it after S seconds
// (0: run until interrupted).
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>

#include "ORNXCommon/OrvantideDelegate.h"
#include "ServeLinks.h"
#include "capture/AudioDriverManager.h"
#include "capture/CaptureEngine.h"
#include "capture/FFmpegMuxer.h"
#include "capture/H264Encoder.h"
#include "capture/MPEG2TSDataProvider.h"
#include "capture/MirroringEngine.h"
#include "capture/SampleProcessor.h"
#include "capture/SyntheticSource.h"
#include "facade/Orvantide.h"
#include "platform/Settings.h"
#include "server/hls/ORNXHLSClient.h"
#include "server/hls/ORNXHLSClientContext.h"
#include "server/http/ORNXHTTPServer.h"

namespace {

std::atomic<bool> interrupted{false};

// Fragment durations of the CMAF road for a television without rules of its own.
constexpr int32_t kMaxFragmentMs = 200;
constexpr int32_t kMinFragmentMs = 150;

// The host: serves the stream to the server's live responses, the transport stream from a
// data provider and CMAF fragments from a muxer, both fed by one source.
class ServeHost : public OrvantideDelegate {
public:
    struct Config {
        SyntheticSource::Options synthetic;
        bool display = false;  // capture the X display ($DISPLAY) instead
        int64_t window = -1;
        bool sound = false;
    };
    explicit ServeHost(const Config& config) : config_(config) {}
    ~ServeHost() override
    {
        // The source's handlers ask this host for the muxer: stop it first.
        if (source_) source_->stop();
        if (processor_) processor_->stopOperation();
        if (capture_) capture_->stopCapture();
        if (muxer_) muxer_->finilizeFile();
        if (provider_) provider_->stopOperation();
        if (config_.display) {
            auto engine = MirroringEngine::sharedInstance();
            engine->setSampleProcessor(nullptr);
            engine->setCaptureEngine(nullptr);
            engine->setTsDataProvider(nullptr);
        }
    }

    // Display capture is set up at once (on the main thread), delivery starts with the first read.
    bool setUpDisplay()
    {
        provider_ = std::make_shared<MPEG2TSDataProvider>(true, [] { return QString(); });
        auto engine = MirroringEngine::sharedInstance();
        engine->setCapturedDisplayID(0);
        engine->setCapturedWindowNumber(config_.window);
        engine->setTsDataProvider(provider_);  // the frame processor sets the stream's start there
        orv::Settings::standard().setValue(QStringLiteral("enableAudio"), config_.sound);
        auto slot = std::make_shared<std::weak_ptr<SampleProcessor>>();
        links_ = std::make_shared<ServeLinks>(
            [slot]() -> std::optional<MediaPipelineLinks::StreamOrigin> {
                const auto processor = slot->lock();
                if (!processor) return std::nullopt;
                return MediaPipelineLinks::StreamOrigin{processor->startPlaybackTime(),
                                                        processor->playbackAccelerationAccumulatedTime()};
            },
            provider_);
        SampleProcessor::Options options;
        options.links = links_;
        const bool sound = config_.sound;
        options.isSystemAudioEnabled = [sound] {
            return sound && AudioDriverManager::sharedInstance().isSystemAudioEnabled();
        };
        processor_ = SampleProcessor::create(options);
        *slot = processor_;
        engine->setSampleProcessor(processor_);
        capture_ = CaptureEngine::create();
        engine->setCaptureEngine(capture_);
        const int32_t started = capture_->startCapture();
        if (started != CaptureEngine::Started) {
            std::fprintf(stderr, "orvantide-serve: the capture cannot start (%d)\n", started);
            return false;
        }
        engine->changeCurrentStateTo(MirroringEngine::MirroringEngineStateMirroring);
        return true;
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
    bool readCMAFFragmentsOfMaxLength(uint64_t, CMAFFragmentCompletion completion) override
    {
        if (!ensureProducing()) return false;
        ensureMuxer()->returnFragmentsWithBlock(std::move(completion));
        return true;
    }
    bool resetStream() override
    {
        std::fprintf(stderr, "orvantide-serve: a reader opened the stream\n");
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
            bool delayed = true;  // the software encoder's stream
            if (processor_) {
                settings = processor_->videoSettings();
                const auto encoder = processor_->h264Encoder();
                delayed = !encoder || !encoder->isHWAccelerated();
            } else {
                settings.width = uint32_t(config_.synthetic.width);
                settings.height = uint32_t(config_.synthetic.height);
            }
            muxer_ = FFmpegMuxer::initWithVideoSettings(settings, delayed, kMaxFragmentMs, kMinFragmentMs);
            if (links_) links_->setMuxer(muxer_);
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
        if (config_.display) {
            if (!processor_) return false;
            processor_->setIsDeliveringMediaData(true);
            return true;
        }
        if (!provider_) {
            provider_ = std::make_shared<MPEG2TSDataProvider>(true, [] { return QString(); });
            SyntheticSource::Options options = config_.synthetic;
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

    const Config config_;
    std::mutex mutex_;
    std::shared_ptr<MPEG2TSDataProvider> provider_;
    std::shared_ptr<FFmpegMuxer> muxer_;
    std::shared_ptr<SyntheticSource> source_;
    std::shared_ptr<ServeLinks> links_;
    std::shared_ptr<SampleProcessor> processor_;
    std::shared_ptr<CaptureEngine> capture_;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvantide-serve"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Serves the synthetic screen stream over HTTP."));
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
        (parser.isSet(QStringLiteral("window")) && display.isEmpty())) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.helpText()));
        return 2;
    }
    ServeHost::Config config;
    config.synthetic.width = size.captured(1).toInt();
    config.synthetic.height = size.captured(2).toInt();
    config.synthetic.framesPerSecond = fps;
    config.display = !display.isEmpty();
    config.window = window;
    config.sound = parser.isSet(QStringLiteral("sound"));
    if (config.display) {
        qputenv("DISPLAY", display.toUtf8());  // what the capture opens
        qputenv("XDG_SESSION_TYPE", "x11");    // through X11, also when started from a Wayland session
    }

    auto host = std::make_shared<ServeHost>(config);
    if (config.display && !host->setUpDisplay()) return 1;
    Orvantide::installSDKFacade();  // the server reads the host delegate through it
    Orvantide::setDelegate(host);

    auto server = ORNXHTTPServer::create();
    server->setListenAddress(listen);
    if (parser.isSet(QStringLiteral("port"))) server->setPortRange(quint16(port), quint16(port));
    QString error;
    if (!server->start(&error)) {
        std::fprintf(stderr, "orvantide-serve: cannot listen: %s\n", qPrintable(error));
        return 1;
    }
    const auto context = ORNXHLSClient::sharedClient().createContextWithPlaylistURL(
        QUrl(QStringLiteral("mirror://OurScreen")), nullptr);
    QUrl url = server->serverURL();
    url.setPath(QStringLiteral("/mirror/") + context->contextID());
    std::printf("%s\n", qPrintable(url.toString()));
    std::fflush(stdout);

    std::signal(SIGINT, [](int) { interrupted.store(true); });
    std::signal(SIGTERM, [](int) { interrupted.store(true); });
    std::signal(SIGPIPE, SIG_IGN);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [] {
        if (interrupted.load()) QCoreApplication::quit();
    });
    poll.start(100);  // a signal is noticed within a tenth of a second
    if (exitAfter > 0) QTimer::singleShot(int(exitAfter * 1000), &app, &QCoreApplication::quit);

    const int status = app.exec();
    ORNXHLSClient::sharedClient().closeContextWithID(context->contextID());
    server->stop();
    Orvantide::setDelegate(nullptr);
    host.reset();
    return status;
}

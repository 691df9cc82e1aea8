// orvantide-serve: a headless host of the embedded HTTP server for development and demos.
// It starts the server, opens one screen-stream context fed by the synthetic source (a
// moving test pattern with a 440 Hz tone, through the real encoders), and prints the
// stream's URL on a line of its own:
//
//   orvantide-serve [--listen 127.0.0.1] [--port N] [--size WxH] [--fps F] [--exit-after S]
//
//   ffprobe http://127.0.0.1:8080/mirror/<id>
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
#include "ORNXDLNA/hls/ORNXHLSClient.h"
#include "ORNXDLNA/hls/ORNXHLSClientContext.h"
#include "ORNXDLNA/server/ORNXHTTPServer.h"
#include "capture/MPEG2TSDataProvider.h"
#include "capture/SyntheticSource.h"
#include "facade/Orvantide.h"

namespace {

std::atomic<bool> interrupted{false};

// The host: serves the synthetic source's transport stream to the server's live responses.
// The source starts with the first read, so an idle host produces nothing.
class SyntheticHost : public OrvantideDelegate {
public:
    explicit SyntheticHost(const SyntheticSource::Options& options) : options_(options) {}
    ~SyntheticHost() override
    {
        if (provider_) provider_->stopOperation();
        if (source_) source_->stop();
    }

    bool readDataOfLength(uint64_t length, TSDataCompletion completion) override
    {
        const auto provider = ensureSource();
        if (!provider) return false;
        provider->tsDataOfMaxLength(length,
                                    [completion = std::move(completion)](std::optional<QByteArray> data) {
                                        completion(data.value_or(QByteArray()), false);
                                    });
        return true;
    }
    bool resetStream() override
    {
        std::fprintf(stderr, "orvantide-serve: a reader opened the stream\n");
        return true;
    }
    std::optional<bool> isIdle() override { return false; }

private:
    std::shared_ptr<MPEG2TSDataProvider> ensureSource()
    {
        std::lock_guard lock(mutex_);
        if (!provider_) {
            provider_ = std::make_shared<MPEG2TSDataProvider>(true, [] { return QString(); });
            source_ = SyntheticSource::create(options_, provider_);
            if (!source_) {
                std::fprintf(stderr, "orvantide-serve: the synthetic source cannot start\n");
                provider_->stopOperation();
                provider_.reset();
                return nullptr;
            }
            source_->start();
        }
        return provider_;
    }

    const SyntheticSource::Options options_;
    std::mutex mutex_;
    std::shared_ptr<MPEG2TSDataProvider> provider_;
    std::shared_ptr<SyntheticSource> source_;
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
    parser.process(app);

    const QHostAddress listen(parser.value(QStringLiteral("listen")));
    bool portOk = true, fpsOk = false, exitOk = false;
    const uint port =
        parser.isSet(QStringLiteral("port")) ? parser.value(QStringLiteral("port")).toUInt(&portOk) : 0;
    const uint fps = parser.value(QStringLiteral("fps")).toUInt(&fpsOk);
    const double exitAfter = parser.value(QStringLiteral("exit-after")).toDouble(&exitOk);
    const auto size = QRegularExpression(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$"))
                          .match(parser.value(QStringLiteral("size")));
    if (listen.isNull() || !portOk || port > 65535 || !fpsOk || fps == 0 || !exitOk || exitAfter < 0 ||
        !size.hasMatch()) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.helpText()));
        return 2;
    }
    SyntheticSource::Options options;
    options.width = size.captured(1).toInt();
    options.height = size.captured(2).toInt();
    options.framesPerSecond = fps;

    auto host = std::make_shared<SyntheticHost>(options);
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

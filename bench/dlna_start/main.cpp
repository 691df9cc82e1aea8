// Start-up time of file playback on a real DLNA renderer: from the play request to the
// renderer's PLAYING, through the renderer controller's playback task, beside the same file
// handed over by a minimal control point (SetAVTransportURI and Play sent with curl).
// Both are timed the same way: GetTransportInfo asked with curl every 20 ms.
//
// Runs inside a network namespace that reaches the renderer (bench/dlna_start/run sets
// them up); nothing leaves the machine.
//   bench_dlna_start --address <our address> --uuid <renderer UUID> [--rounds N] [--road both|ours|curl]
// With one road only, each process times that road alone (for timing whole processes side by
// side with an outside tool).
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "Median.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "ORNXModel/MediaItems/ORNXMediaItem.h"
#include "ORNXModel/MediaItems/ORNXMediaType.h"
#include "ORNXModel/renderers/ORNXRendererCapabilitiesManager.h"
#include "dlna/ORNXMediaController.h"
#include "dlna/ORNXMediaControllerWrapper.h"
#include "dlna/ORNXMediaRenderer.h"
#include "dlna/ORNXTaskManager.h"
#include "dlna/ORNXUPnPServiceWrapper.h"
#include "server/http/ORNXHTTPServer.h"

namespace {

class BenchFacade : public ORNXSDKFacade {
public:
    QString url;
    QString root;
    std::shared_ptr<OrvantideDelegate> delegate() const override { return nullptr; }
    std::shared_ptr<FeatureProtocol> features() const override { return nullptr; }
    QString SDKVersion() const override { return QStringLiteral("bench"); }
    QString HttpServerURL() const override { return url; }
    QString documentRoot() const override { return root; }
};

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool spinUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        spin(5);
    }
    return true;
}

QString soap(const QUrl& control, const QString& action, const QString& arguments)
{
    const QString body =
        QStringLiteral(
            "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
            "<u:%1 xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\"><InstanceID>0</InstanceID>%2"
            "</u:%1></s:Body></s:Envelope>")
            .arg(action, arguments);
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-s"), QStringLiteral("-m"), QStringLiteral("5"), QStringLiteral("-H"),
                QStringLiteral("Content-Type: text/xml; charset=\"utf-8\""), QStringLiteral("-H"),
                QStringLiteral("SOAPACTION: \"urn:schemas-upnp-org:service:AVTransport:1#%1\"").arg(action),
                QStringLiteral("--data-binary"), body, control.toString()});
    curl.waitForFinished(6000);
    return QString::fromUtf8(curl.readAllStandardOutput());
}

bool playing(const QUrl& control)
{
    return soap(control, QStringLiteral("GetTransportInfo"), {})
        .contains(QLatin1String("<CurrentTransportState>PLAYING"));
}

bool stopped(const QUrl& control)
{
    const QString answer = soap(control, QStringLiteral("GetTransportInfo"), {});
    return answer.contains(QLatin1String(">STOPPED<")) ||
           answer.contains(QLatin1String(">NO_MEDIA_PRESENT<"));
}

// Milliseconds from `start` until the renderer says PLAYING (-1: not within 30 s).
double timeToPlaying(const QUrl& control, const QElapsedTimer& start)
{
    while (start.elapsed() < 30000) {
        if (playing(control)) return start.nsecsElapsed() / 1e6;
        spin(20);
    }
    return -1;
}

}  // namespace

using bench::median;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("address"), QStringLiteral("our address"), QStringLiteral("ip")});
    parser.addOption({QStringLiteral("uuid"), QStringLiteral("renderer UUID"), QStringLiteral("uuid")});
    parser.addOption(
        {QStringLiteral("rounds"), QStringLiteral("rounds"), QStringLiteral("n"), QStringLiteral("10")});
    parser.addOption({QStringLiteral("road"), QStringLiteral("both, ours or curl"), QStringLiteral("road"),
                      QStringLiteral("both")});
    parser.process(app);
    const QString road = parser.value(QStringLiteral("road"));
    const bool runOurs = road != QLatin1String("curl");
    const bool runCurl = road != QLatin1String("ours");
    const QString address = parser.value(QStringLiteral("address"));
    const QString uuid = parser.value(QStringLiteral("uuid"));
    const int rounds = parser.value(QStringLiteral("rounds")).toInt();
    qputenv("ORNXShowAllDevices", "1");

    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    const QString root = home.path() + QStringLiteral("/served");
    QDir().mkpath(root);
    const QString movie = root + QStringLiteral("/movie.mp4");
    QProcess ffmpeg;
    ffmpeg.start(
        QStringLiteral("ffmpeg"),
        {"-v", "error", "-f", "lavfi", "-i", "testsrc=duration=30:size=640x360:rate=25", "-f", "lavfi", "-i",
         "sine=duration=30", "-c:v", "mpeg4", "-c:a", "aac", "-shortest", "-y", movie});
    ffmpeg.waitForFinished(120000);

    auto facade = std::make_shared<BenchFacade>();
    facade->root = root;
    ORNXSDKFacade::install(facade);
    auto server = ORNXHTTPServer::create();
    server->setListenAddress(QHostAddress(address));
    server->setPortRange(0, 0);
    if (!server->start()) return std::fprintf(stderr, "server did not start\n"), 1;
    facade->url = server->serverURL().toString();
    const QUrl url = server->URLForLocalPath(movie);

    // gmediarender as the capability database would know a renderer that needs no Stop first.
    ORNXRendererCapabilitiesManager::defaultManager().setDevicesListFromPropertyList(
        {{"Aliases", QVariantMap{{"(?i)gmediarender", "GMediaRender"}}},
         {"RendererSequences",
          QVariantMap{{"GMediaRender", QVariantMap{{"Default", "Standard"}, {"Reset", "Reset"}}}}},
         {"SequenceDescriptions", QVariantMap{{"Standard", QStringList{"SetURI"}},
                                              {"Reset", QStringList{"Stop", "Reset", "SetURI"}}}}});
    ORNXUPnPServiceWrapper service([address] { return address; });
    auto registry = std::make_shared<ORNXMediaControllerWrapper>(service.mediaController(), &service);
    ORNXMediaControllerWrapper::setDefaultWrapper(registry);
    service.start();
    if (!spinUntil([&] { return registry->indexOfDeviceWithUUID(uuid) >= 0; }, 30000))
        return std::fprintf(stderr, "renderer not found\n"), 1;
    const auto record = service.mediaController()->FindDeviceDataForUUID(uuid);
    const auto* transport =
        record ? record->findServiceByType(QLatin1String(ORNXMediaController::kAVTransport)) : nullptr;
    if (!transport) return std::fprintf(stderr, "no AVTransport\n"), 1;
    const QUrl control = transport->controlURL;
    registry->setCurrentDeviceWithUUID(uuid, true);
    auto controller = registry->currentMediaRenderer();
    spinUntil([&] { return !controller->initializing(); }, 10000);

    std::vector<double> ours, minimal;
    // Round 0 warms up (the renderer's pipeline, the file in the page cache) and is not counted.
    for (int round = 0; round <= rounds; ++round) {
        // Our road.
        if (runOurs) {
            auto item = ORNXMediaItem::createWithUri(url.toString(), QStringLiteral("Bench Movie"));
            item->setMediaType(ORNXMediaTypeVideo);
            QElapsedTimer start;
            start.start();
            controller->addPlaybackTask(item, 1, nullptr);
            ours.push_back(timeToPlaying(control, start));
            controller->addStopTask();
            spinUntil([&] { return stopped(control); }, 10000);
            spin(500);
        }

        // The minimal control point.
        if (runCurl) {
            QElapsedTimer direct;
            direct.start();
            soap(control, QStringLiteral("SetAVTransportURI"),
                 QStringLiteral("<CurrentURI>%1</CurrentURI><CurrentURIMetaData></CurrentURIMetaData>")
                     .arg(url.toString()));
            soap(control, QStringLiteral("Play"), QStringLiteral("<Speed>1</Speed>"));
            minimal.push_back(timeToPlaying(control, direct));
            soap(control, QStringLiteral("Stop"), {});
            spinUntil([&] { return stopped(control); }, 10000);
            spin(500);
        }
        std::printf("%s %d: playback task %.0f ms, curl SOAP %.0f ms\n", round == 0 ? "warm-up" : "round",
                    round, ours.empty() ? 0.0 : ours.back(), minimal.empty() ? 0.0 : minimal.back());
        std::fflush(stdout);
        if (round == 0) {
            ours.clear();
            minimal.clear();
        }
    }
    const double a = median(ours), b = median(minimal);
    // A measurement only: the playback task keeps its fixed pauses between the steps (some
    // televisions need them), so it is slower than the bare SOAP calls by design.
    std::printf("median of %d: playback task %.0f ms, curl SOAP %.0f ms, ratio %.2f\n", rounds, a, b,
                b > 0 ? a / b : 0);
    service.stop();
    ORNXMediaControllerWrapper::setDefaultWrapper(nullptr);
    server->stop();
    return 0;
}

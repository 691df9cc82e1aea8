// A local file played on real renderers (gmediarender, and rygel's playbin renderer) through
// the whole road: discovery, the registry's controller, the playback task with redirect
// resolution, our HTTP server; then pause, seek, volume, mute and stop. The control point and
// the server run in test host 1, the renderer in host 2.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QThread>
#include <QUuid>
#include <csignal>
#include <functional>
#include <mutex>

#include "ORNXModel/MediaItems/ORNXMediaItem.h"
#include "ORNXModel/MediaItems/ORNXMediaType.h"
#include "ORNXModel/ORNXPlaybackOptions.h"
#include "ORNXModel/renderers/ORNXRendererCapabilitiesManager.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererDeviceState.h"
#include "dlna/ORNXMediaController.h"
#include "dlna/ORNXMediaControllerWrapper.h"
#include "dlna/ORNXMediaRenderer.h"
#include "dlna/ORNXMediaRendererTask.h"
#include "dlna/ORNXTaskManager.h"
#include "dlna/ORNXUPnPServiceWrapper.h"
#include "fakes/FakeFeatures.h"
#include "fakes/FakeOrvantideDelegate.h"
#include "fakes/FakeSDKFacade.h"
#include "server/http/ORNXHTTPServer.h"
#include "support/ChildProcess.h"
#include "support/NetnsHosts.h"
#include "support/RunLoop.h"

namespace {

using testing_support::runUntil;

constexpr int kDiscoveryTimeoutMs = 20000;
// gmediarender fetches, prerolls and plays within a few seconds.
constexpr int kPlayingTimeoutMs = 20000;
const QString kRendererName = QStringLiteral("Test Renderer");

// A renderer program as host 2 runs it; `home` is a private folder for its files.
struct RendererProgram {
    const char* name;
    QString program;
    std::function<QStringList(const QString& interfaceName, const QString& home)> arguments;
};
void PrintTo(const RendererProgram& renderer, std::ostream* out)
{
    *out << renderer.name;
}

// gmediarender plays into fake sinks that keep the clock.
RendererProgram gmediarender()
{
    return {"gmediarender", QStringLiteral("gmediarender"), [](const QString& interfaceName, const QString&) {
                return QStringList{QStringLiteral("-I"),
                                   interfaceName,
                                   QStringLiteral("-u"),
                                   QUuid::createUuid().toString(QUuid::WithoutBraces),
                                   QStringLiteral("-f"),
                                   kRendererName,
                                   QStringLiteral("--gstout-videopipe"),
                                   QStringLiteral("fakesink sync=true"),
                                   QStringLiteral("--gstout-audiopipe"),
                                   QStringLiteral("fakesink sync=true")};
            }};
}

// rygel with its playbin renderer only, its files in `home` and no session bus; playbin's
// automatic sinks pick GStreamer's fake audio and video sinks (no sound card, no display), so
// unlike gmediarender it decodes what it plays: without a decoder for one of the streams
// (GStreamer's FFmpeg decoders, gstreamer1.0-libav, bring MPEG-4 and H.264) its player now
// and then waits for that stream for good and stays TRANSITIONING.
RendererProgram rygel()
{
    return {"rygel", QStringLiteral("env"), [](const QString& interfaceName, const QString& home) {
                const QString config = home + QStringLiteral("/rygel.conf");
                QFile file(config);
                if (file.open(QIODevice::WriteOnly))
                    file.write(
                        "[general]\nipv6=false\nenable-transcoding=false\n"
                        "media-engine=librygel-media-engine-gst.so\nlog-level=*:3\n"
                        "allow-upload=false\nallow-deletion=false\n"
                        "[Tracker3]\nenabled=false\n[Tracker]\nenabled=false\n[LMS]\nenabled=false\n"
                        "[MediaExport]\nenabled=false\n[External]\nenabled=false\n"
                        "[MPRIS]\nenabled=false\n[GstLaunch]\nenabled=false\n"
                        "[Playbin]\nenabled=true\ntitle=" +
                        kRendererName.toUtf8() + "\n");
                return QStringList{
                    QStringLiteral("HOME=") + home,
                    QStringLiteral("XDG_CONFIG_HOME=") + home + QStringLiteral("/config"),
                    QStringLiteral("XDG_CACHE_HOME=") + home + QStringLiteral("/cache"),
                    QStringLiteral("XDG_DATA_HOME=") + home + QStringLiteral("/data"),
                    QStringLiteral("DBUS_SESSION_BUS_ADDRESS=disabled:"),
                    QStringLiteral("GST_PLUGIN_FEATURE_RANK=fakeaudiosink:MAX,fakevideosink:MAX"),
                    QStringLiteral("rygel"),
                    QStringLiteral("-c"),
                    config,
                    QStringLiteral("-n"),
                    interfaceName,
                    QStringLiteral("-p"),
                    QStringLiteral("0"),
                    QStringLiteral("-d"),
                    QStringLiteral("MediaExport")};
            }};
}

// Asks the renderer what it holds, outside every controller.
class MediaInfoQuery : public ORNXActionResultTask {
public:
    int taskType() const override { return 1; }
    bool isValid() const override { return true; }
    std::shared_ptr<ORNXRendererController> mediaRenderer() const override { return nullptr; }
    QString description() const override { return QStringLiteral("MediaInfoQuery"); }
    void handleTimeout() override { set(QStringLiteral("timeout"), {}); }
    void handleError(int code, const QString& text) override
    {
        set(QStringLiteral("error %1 %2").arg(code).arg(text), {});
    }
    void handleTaskInvalid() override {}
    void handleActionResponseError(int code, const QString& text) override { handleError(code, text); }
    void setActionFailureCount(int) override {}
    void onGetMediaInfoResultCurrentURI(const QString& uri, const QString& metadata) override
    {
        set(uri, metadata);
    }
    void onGetTransportInfoResult(const QString& state, const QString&, int64_t) override { set(state, {}); }
    void onGetPositionInfoResult(int64_t, const QString&, const QString&, double duration,
                                 double position) override
    {
        set(QString::number(position), QString::number(duration));
    }
    void onGetVolumeResult(float volume) override { set(QString::number(qRound(volume * 100)), {}); }
    void onGetMuteResult(bool mute) override { set(mute ? QStringLiteral("1") : QStringLiteral("0"), {}); }

    std::optional<std::pair<QString, QString>> answer() const
    {
        std::lock_guard lock(mutex_);
        return answer_;
    }

private:
    void set(const QString& first, const QString& second)
    {
        std::lock_guard lock(mutex_);
        answer_ = std::pair{first, second};
    }
    mutable std::mutex mutex_;
    std::optional<std::pair<QString, QString>> answer_;
};

class RealRendererPlayback : public ::testing::TestWithParam<RendererProgram> {
protected:
    void SetUp() override
    {
        home = testing_support::makeTempDir(true);
        qputenv("ORNXShowAllDevices", "1");
        // Twenty seconds of small video with sound.
        movie = home + QStringLiteral("/served/movie.mp4");
        QDir().mkpath(home + QStringLiteral("/served"));
        testing_support::ChildProcess ffmpeg;
        ASSERT_TRUE(
            ffmpeg.start(QStringLiteral("ffmpeg"),
                         {"-v", "error", "-f", "lavfi", "-i", "testsrc=duration=20:size=320x240:rate=25",
                          "-f", "lavfi", "-i", "sine=duration=20", "-c:v", "mpeg4", "-c:a", "aac",
                          "-movflags", "+faststart", "-shortest", "-y", movie}));
        ASSERT_TRUE(ffmpeg.waitForFinished(60000));
        ASSERT_TRUE(QFile::exists(movie));

        hosts = std::make_unique<testing_support::NetnsHosts>(2);
        if (!hosts->ok()) GTEST_SKIP() << hosts->error().toStdString();
        const QString rendererHome = home + QStringLiteral("/renderer");
        QDir().mkpath(rendererHome);
        rendererProcess = hosts->start(2, GetParam().program,
                                       GetParam().arguments(hosts->host(2).interfaceName, rendererHome));
        ASSERT_NE(rendererProcess, nullptr);
        for (int index : {1, 2}) ASSERT_TRUE(hosts->waitForSettledAddresses(index));
        ASSERT_TRUE(hosts->enterOnThisThread(1));
        entered = true;

        sdk = FakeSDKFacade::install();
        sdk->setDocumentRoot(home + QStringLiteral("/served"));
        sdk->setFeatures(std::make_shared<FakeFeatures>());
        sdk->setDelegate(host);
        server = ORNXHTTPServer::create();
        server->setListenAddress(QHostAddress(hosts->host(1).address));
        server->setPortRange(0, 0);
        ASSERT_TRUE(server->start());
        sdk->setHttpServerURL(server->serverURL().toString());

        // The renderers as the capability database would know renderers that need no Stop first.
        const QVariantMap sequences{{"Default", "Standard"}, {"Reset", "Reset"}};
        ASSERT_TRUE(ORNXRendererCapabilitiesManager::defaultManager().setDevicesListFromPropertyList(
            {{"Aliases", QVariantMap{{"(?i)gmediarender", "GMediaRender"}, {"(?i)rygel", "Rygel"}}},
             {"RendererSequences", QVariantMap{{"GMediaRender", sequences}, {"Rygel", sequences}}},
             {"SequenceDescriptions", QVariantMap{{"Standard", QStringList{"SetURI"}},
                                                  {"Reset", QStringList{"Stop", "Reset", "SetURI"}}}}}));
        const QString address = hosts->host(1).address;
        service = std::make_unique<ORNXUPnPServiceWrapper>([address] { return address; });
        registry = std::make_shared<ORNXMediaControllerWrapper>(service->mediaController(), service.get());
        ORNXMediaControllerWrapper::setDefaultWrapper(registry);
        service->start();
    }
    void TearDown() override
    {
        if (service) service->stop();
        ORNXMediaControllerWrapper::setDefaultWrapper(nullptr);
        registry.reset();
        service.reset();
        if (server) server->stop();
        ORNXSDKFacade::install(nullptr);
        if (entered) hosts->leaveOnThisThread();
        qunsetenv("ORNXShowAllDevices");
    }
    // One answer of the renderer to a query sent with `send`.
    std::pair<QString, QString> ask(const std::function<void(const std::shared_ptr<MediaInfoQuery>&)>& send)
    {
        auto query = std::make_shared<MediaInfoQuery>();
        send(query);
        runUntil([&] { return query->answer().has_value(); }, 10000);
        return query->answer().value_or(std::pair{QStringLiteral("no answer"), QString()});
    }
    // The one renderer of host 2, whatever it calls itself, as the current device, its
    // controller ready for tasks.
    void selectRenderer()
    {
        const QString host = hosts->host(2).address;
        std::shared_ptr<ORNXRendererDevice> device;
        ASSERT_TRUE(runUntil(
            [&] {
                for (const auto& found : registry->rendererDevices())
                    if (found->host() == host) device = found;
                return device != nullptr;
            },
            kDiscoveryTimeoutMs));
        uuid = device->uuid().value_or(QString());
        ASSERT_TRUE(registry->setCurrentDeviceWithUUID(uuid, false));
        controller = registry->currentMediaRenderer();
        ASSERT_NE(controller, nullptr);
        ASSERT_TRUE(runUntil([&] { return !controller->initializing(); }, 10000));
    }
    int32_t transportState() const { return controller->state()->transportState(); }
    QString home;
    QString movie;
    std::unique_ptr<testing_support::NetnsHosts> hosts;
    bool entered = false;
    testing_support::ChildProcess* rendererProcess = nullptr;
    std::shared_ptr<FakeSDKFacade> sdk;
    std::shared_ptr<FakeOrvantideDelegate> host = std::make_shared<FakeOrvantideDelegate>();
    std::shared_ptr<ORNXHTTPServer> server;
    std::unique_ptr<ORNXUPnPServiceWrapper> service;
    std::shared_ptr<ORNXMediaControllerWrapper> registry;
    std::shared_ptr<ORNXMediaRenderer> controller;
    QString uuid;
};

TEST_P(RealRendererPlayback, PlaysALocalFilePausesSeeksAndStops)
{
    ASSERT_NO_FATAL_FAILURE(selectRenderer());
    const QUrl url = server->URLForLocalPath(movie);
    ASSERT_TRUE(url.isValid());
    auto item = ORNXMediaItem::createWithUri(url.toString(), QStringLiteral("Test Movie"));
    item->setMediaType(ORNXMediaTypeVideo);
    controller->addPlaybackTask(item, 1, nullptr);  // with redirect resolution, as the app plays files
    ASSERT_TRUE(
        runUntil([&] { return transportState() == ORNXRendererTransportStatePlaying; }, kPlayingTimeoutMs))
        << controller->state()->transportStateString().toStdString();
    EXPECT_TRUE(runUntil([&] { return controller->taskManager()->currentTask() == nullptr; }, 5000));

    auto* bridge = service->mediaController();
    const auto record = bridge->FindDeviceDataForUUID(uuid);
    ASSERT_NE(record, nullptr);
    const auto [currentURI, metadata] = ask([&](auto q) { bridge->GetMediaInfo(record, q); });
    EXPECT_EQ(currentURI, url.toString());
    EXPECT_TRUE(metadata.contains(QStringLiteral("Test Movie"))) << metadata.toStdString();
    EXPECT_TRUE(metadata.contains(url.toString().toHtmlEscaped())) << metadata.toStdString();

    controller->addPauseTask();
    EXPECT_TRUE(runUntil([&] { return transportState() == ORNXRendererTransportStatePausedPlayback; }, 10000))
        << controller->state()->transportStateString().toStdString();

    // A toggle while the first is still current is dropped: wait for it to finish.
    EXPECT_TRUE(runUntil([&] { return controller->taskManager()->currentTask() == nullptr; }, 5000));
    controller->addPauseTask();  // a toggle from PAUSED plays again
    EXPECT_TRUE(runUntil([&] { return transportState() == ORNXRendererTransportStatePlaying; }, 10000))
        << controller->state()->transportStateString().toStdString();

    // The renderer takes the seek and goes on playing (SeekMovesThePosition shows the jump).
    controller->addSeekTask(12.0);
    EXPECT_TRUE(runUntil([&] { return controller->taskManager()->currentTask() == nullptr; }, 5000));
    EXPECT_EQ(ask([&](auto q) { bridge->GetTransportInfo(record, q); }).first, QStringLiteral("PLAYING"));

    // Volume and mute reach the renderer's RenderingControl.
    controller->setVolume(0.3f);
    EXPECT_TRUE(runUntil([&] { return controller->taskManager()->currentTask() == nullptr; }, 5000));
    EXPECT_EQ(ask([&](auto q) { bridge->GetVolume(record, q); }).first, QStringLiteral("30"));
    const bool wasMuted = controller->mute();
    controller->toggleMute();
    EXPECT_TRUE(runUntil([&] { return controller->taskManager()->currentTask() == nullptr; }, 5000));
    EXPECT_EQ(ask([&](auto q) { bridge->GetMute(record, q); }).first,
              wasMuted ? QStringLiteral("0") : QStringLiteral("1"));

    controller->addStopTask();
    EXPECT_TRUE(runUntil(
        [&] {
            return ask([&](auto q) { bridge->GetTransportInfo(record, q); }).first ==
                   QStringLiteral("STOPPED");
        },
        10000));
}

// A seek really moves the position, in a file our server serves (the renderer learns its length
// and so its duration, and reads on from the new place with a byte range) as in one the
// renderer reads itself (both test hosts share the file system).
TEST_P(RealRendererPlayback, SeekMovesThePosition)
{
    ASSERT_NO_FATAL_FAILURE(selectRenderer());
    auto* bridge = service->mediaController();
    for (const bool served : {true, false}) {
        SCOPED_TRACE(served ? "served by our server" : "read by the renderer itself");
        const QUrl url = served ? server->URLForLocalPath(movie) : QUrl::fromLocalFile(movie);
        ASSERT_TRUE(url.isValid());
        auto item = ORNXMediaItem::createWithUri(url.toString(), QStringLiteral("Test Movie"));
        item->setMediaType(ORNXMediaTypeVideo);
        // No redirect resolution: it follows http URLs only.
        controller->addPlaybackTask(item, 1, ORNXPlaybackOptions::create(false, true, false, {}, {}));
        ASSERT_TRUE(runUntil([&] { return transportState() == ORNXRendererTransportStatePlaying; },
                             kPlayingTimeoutMs))
            << controller->state()->transportStateString().toStdString();
        ASSERT_TRUE(runUntil([&] { return controller->taskManager()->currentTask() == nullptr; }, 5000));

        const auto record = bridge->FindDeviceDataForUUID(uuid);
        ASSERT_NE(record, nullptr);
        double duration = 0;
        // One reading of the renderer's position, a fifth of a second after the last.
        const auto position = [&] {
            QThread::msleep(200);
            const auto [at, length] = ask([&](auto q) { bridge->GetPositionInfo(record, q); });
            duration = length.toDouble();
            return at.toDouble();
        };
        // A seek before the renderer's player has started is lost: wait until it plays for real.
        double last = 0;
        ASSERT_TRUE(runUntil([&] { return (last = position()) >= 1.0; }, 10000)) << "position " << last;
        EXPECT_GT(duration, 15.0) << "the renderer does not know the movie's duration";
        const double before = last;
        QElapsedTimer sinceSeek;
        sinceSeek.start();
        controller->addSeekTask(12.0);
        EXPECT_TRUE(runUntil([&] { return controller->taskManager()->currentTask() == nullptr; }, 5000));
        // A jump (well ahead of where playing on would be) and past the target: a renderer that
        // only echoes the target stays at it.
        EXPECT_TRUE(runUntil(
            [&] {
                last = position();
                return last >= 13.0 && last > before + sinceSeek.elapsed() / 1000.0 + 5.0;
            },
            8000))
            << "position " << last << " " << sinceSeek.elapsed() << " ms after the seek from " << before;
        EXPECT_EQ(ask([&](auto q) { bridge->GetTransportInfo(record, q); }).first, QStringLiteral("PLAYING"));
        controller->addStopTask();
        EXPECT_TRUE(runUntil(
            [&] {
                return ask([&](auto q) { bridge->GetTransportInfo(record, q); }).first ==
                       QStringLiteral("STOPPED");
            },
            10000));
        EXPECT_TRUE(runUntil([&] { return controller->taskManager()->currentTask() == nullptr; }, 5000));
    }
}

// A renderer killed while it plays: the user hears of it within seconds, and the controller
// lets the device go.
TEST_P(RealRendererPlayback, ARendererKilledWhilePlayingIsNoLongerAvailable)
{
    if (QLatin1String(GetParam().name) != QLatin1String("gmediarender"))
        GTEST_SKIP() << "one renderer is enough";
    ASSERT_NO_FATAL_FAILURE(selectRenderer());
    auto item =
        ORNXMediaItem::createWithUri(server->URLForLocalPath(movie).toString(), QStringLiteral("Test Movie"));
    item->setMediaType(ORNXMediaTypeVideo);
    controller->addPlaybackTask(item, 1, nullptr);
    ASSERT_TRUE(
        runUntil([&] { return transportState() == ORNXRendererTransportStatePlaying; }, kPlayingTimeoutMs));
    ::kill(rendererProcess->pid(), SIGKILL);
    const QString gone = controller->friendlyName() + QStringLiteral(" is no longer available");
    const auto alerted = [&] {
        for (const auto& alert : host->alerts())
            if (alert.title == gone) return true;
        return false;
    };
    EXPECT_TRUE(runUntil(alerted, 15000));
    EXPECT_TRUE(controller->isFinishing());
    EXPECT_EQ(registry->currentDevice(), nullptr);
}

// A stop that comes while the playback task waits to send its first action (the start wait)
// cancels the playback: the renderer is never handed the URI, and it stays stopped.
TEST_P(RealRendererPlayback, AStopBeforeThePlaybacksFirstActionSendsNothingOfIt)
{
    if (QLatin1String(GetParam().name) != QLatin1String("gmediarender"))
        GTEST_SKIP() << "one renderer is enough";
    ASSERT_NO_FATAL_FAILURE(selectRenderer());
    const QUrl url = server->URLForLocalPath(movie);
    auto item = ORNXMediaItem::createWithUri(url.toString(), QStringLiteral("Test Movie"));
    item->setMediaType(ORNXMediaTypeVideo);
    controller->addPlaybackTask(item, 1, nullptr);
    // The task has started and waits out its start delay before its first action.
    ASSERT_TRUE(runUntil(
        [&] {
            const auto task = controller->taskManager()->currentTask();
            return task && task->taskType() == ORNXMediaRendererTask::kTaskTypePlayback && task->isRunning();
        },
        10000));
    controller->stopRenderer();
    EXPECT_TRUE(runUntil([&] { return controller->taskManager()->currentTask() == nullptr; }, 10000));
    // Anything still on its way would reach the renderer within this.
    testing_support::runFor(2000);

    auto* bridge = service->mediaController();
    const auto record = bridge->FindDeviceDataForUUID(uuid);
    ASSERT_NE(record, nullptr);
    EXPECT_NE(ask([&](auto q) { bridge->GetMediaInfo(record, q); }).first.toStdString(),
              url.toString().toStdString())
        << "the cancelled playback's URI reached the renderer";
    const QString state = ask([&](auto q) { bridge->GetTransportInfo(record, q); }).first;
    EXPECT_TRUE(state == QLatin1String("STOPPED") || state == QLatin1String("NO_MEDIA_PRESENT"))
        << state.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Renderers, RealRendererPlayback, ::testing::Values(gmediarender(), rygel()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

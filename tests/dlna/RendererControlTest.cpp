// The renderer controller, its task queue and its tasks against a scripted renderer, on a
// fake clock: what reaches the device, in which order, and how the queue moves on.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "ORNXCommon/ORNXLogger.h"
#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXCommon/ORNXNotifications.h"
#include "ORNXModel/MediaItems/ORNXMediaItem.h"
#include "ORNXModel/MediaItems/ORNXMediaType.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererDeviceState.h"
#include "ScriptedRenderer.h"
#include "dlna/ORNXMediaController.h"
#include "dlna/ORNXMediaControllerWrapper.h"
#include "dlna/ORNXMediaRenderer.h"
#include "dlna/ORNXMediaRendererTask.h"
#include "dlna/ORNXNativePlayback.h"
#include "dlna/ORNXPollingTask.h"
#include "dlna/ORNXTaskManager.h"
#include "dlna/ORNXUPnPCtrlPoint.h"
#include "fakes/FakeFeatures.h"
#include "fakes/FakeOrvantideDelegate.h"
#include "fakes/FakeSDKFacade.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "support/LogCapture.h"
#include "support/RunLoop.h"

namespace {

using testing_support::runMainThreadUntilIdle;
using Task = ORNXMediaRendererTask;

// A device of any kind (the plain device is always a DLNA renderer).
class KindDevice : public ORNXRendererDevice {
public:
    explicit KindDevice(int32_t kind) : kind_(kind) {}
    int32_t mrType() const override { return kind_; }

private:
    const int32_t kind_;
};

std::shared_ptr<ORNXRendererDevice> makeDevice(int32_t kind, const QString& uuid = QStringLiteral("tv-1"))
{
    auto device = std::make_shared<KindDevice>(kind);
    device->setUuid(uuid);
    device->setFriendlyName(QStringLiteral("Living Room"));
    device->setHost(QStringLiteral("10.77.0.2"));
    device->setCanControlVolume(true);
    device->setCanMute(true);
    return device;
}

// Records the native stops handed to one family's client.
struct RecordingNativePlayers {
    ORNXNativePlayback::Client client()
    {
        return {{}, [this](const ORNXNativePlayback::DevicePtr& device) { stops.append(*device->uuid()); }};
    }
    QStringList stops;
};

QStringList withoutPolls(const QStringList& sent)
{
    QStringList out;
    for (const QString& line : sent)
        if (line != QLatin1String("GetTransportInfo") && line != QLatin1String("GetPositionInfo"))
            out.append(line);
    return out;
}

class RendererControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::makeTempDir(true);
        bridge = std::make_unique<ORNXMediaController>(ORNXUPnPCtrlPoint::create(), tv.sender());
        sdk = FakeSDKFacade::install();
        host = std::make_shared<FakeOrvantideDelegate>();
        sdk->setDelegate(host);
        features = std::make_shared<FakeFeatures>();
        sdk->setFeatures(features);
        registry = std::make_shared<ORNXMediaControllerWrapper>();
        ORNXMediaControllerWrapper::setDefaultWrapper(registry);
        ORNXMediaRenderer::installTransportStatePublisher(
            [this](const ORNXMediaRenderer&, int32_t state) { published.push_back(state); });
    }
    void TearDown() override
    {
        renderer.reset();
        settle();
        ORNXMediaRenderer::installTransportStatePublisher(nullptr);
        ORNXMediaControllerWrapper::setDefaultWrapper(nullptr);
        ORNXSDKFacade::install(nullptr);
        for (auto family : {ORNXNativePlayback::Family::Cast, ORNXNativePlayback::Family::Roku,
                            ORNXNativePlayback::Family::Samsung, ORNXNativePlayback::Family::LG})
            ORNXNativePlayback::install(family, {});
        orv::NotificationCenter::defaultCenter().removeObserver(this);
        runMainThreadUntilIdle();
    }

    // Answers the renderer and runs the main thread until neither has anything left.
    void settle()
    {
        for (int pass = 0; pass < testing_support::kMaxIdlePasses; ++pass) {
            bool answered = false;
            while (tv.answerOne()) answered = true;
            runMainThreadUntilIdle();
            if (!answered && orv::MainThread::pendingTaskCount() == 0 && !tv.hasUnheldPending()) return;
        }
        ADD_FAILURE() << "the controller kept working";
    }
    void advance(double seconds)
    {
        clock.advance(static_cast<int64_t>(seconds * 1e9));
        settle();
    }
    // A started DLNA renderer controller: initialised, its first polls done.
    void start(std::shared_ptr<ORNXRendererDevice> device = makeDevice(1))
    {
        const bool upnp = device->mrType() == 1;
        renderer = std::make_shared<ORNXMediaRenderer>(
            device, upnp ? bridge.get() : nullptr,
            upnp ? ScriptedRenderer::makeRecord(*device->uuid()) : nullptr);
        renderer->initRenderer(false);
        settle();
        tv.clearSent();
    }
    std::vector<int> queuedTypes() const
    {
        std::vector<int> types;
        for (const auto& task : renderer->taskManager()->tasks()) types.push_back(task->taskType());
        return types;
    }

    orv::FakeClock clock;
    orv::ScopedClock scopedClock{clock};
    ScriptedRenderer tv;
    std::unique_ptr<ORNXMediaController> bridge;
    std::shared_ptr<FakeSDKFacade> sdk;
    std::shared_ptr<FakeOrvantideDelegate> host;
    std::shared_ptr<FakeFeatures> features;
    std::shared_ptr<ORNXMediaControllerWrapper> registry;
    std::shared_ptr<ORNXMediaRenderer> renderer;
    std::vector<int32_t> published;
};

TEST_F(RendererControl, StartReadsVolumeAndMuteOnceAndPollsSlowlyWithoutAnItem)
{
    renderer = std::make_shared<ORNXMediaRenderer>(makeDevice(1), bridge.get(),
                                                   ScriptedRenderer::makeRecord(QStringLiteral("tv-1")));
    tv.muted = true;
    renderer->initRenderer(false);
    settle();
    // A poll first, so the initialisation starts from a fresh state; then its effect is polled.
    EXPECT_EQ(tv.sent(), (QStringList{"GetTransportInfo", "GetPositionInfo", "GetVolume", "GetMute",
                                      "GetTransportInfo", "GetPositionInfo"}));
    EXPECT_TRUE(renderer->mute());
    EXPECT_FALSE(renderer->initializing());
    EXPECT_EQ(renderer->taskToFinish(), -1);
    EXPECT_TRUE(renderer->taskManager()->tasks().empty());
    EXPECT_DOUBLE_EQ(renderer->taskManager()->pollingInterval(), ORNXTaskManager::kSlowPollingInterval);

    tv.clearSent();
    advance(4.9);
    EXPECT_TRUE(tv.sent().isEmpty());
    advance(0.1);
    EXPECT_EQ(tv.sent(), (QStringList{"GetTransportInfo", "GetPositionInfo"}));
}

TEST_F(RendererControl, AVideoOnTheDevicePollsFastAndAStopLeavesPollingAtRest)
{
    start();
    auto video = ORNXMediaItem::createWithID(QStringLiteral("1"), 0, ORNXMediaTypeVideo);
    renderer->setLastRequestedURI(QStringLiteral("http://10.77.0.1:8080/v.mp4"));
    renderer->setLastRequestedMediaItem(video);
    tv.trackURI = QStringLiteral("http://10.77.0.1:8080/v.mp4");
    tv.transportState = QStringLiteral("PLAYING");
    tv.position = 3;
    advance(5.0);
    EXPECT_EQ(renderer->currentMediaItem(), video);
    EXPECT_DOUBLE_EQ(renderer->taskManager()->pollingInterval(), ORNXTaskManager::kFastPollingInterval);
    tv.clearSent();
    advance(0.1);
    EXPECT_EQ(tv.sent(), (QStringList{"GetTransportInfo", "GetPositionInfo"}));

    tv.clearSent();
    published.clear();
    renderer->addStopTask();
    settle();
    EXPECT_EQ(withoutPolls(tv.sent()), QStringList{"Stop"});
    EXPECT_EQ(published, std::vector<int32_t>{ORNXRendererTransportStateStopped});
    tv.clearSent();
    advance(30);
    EXPECT_TRUE(tv.sent().isEmpty()) << "no poll after a stop until the next request";
}

TEST_F(RendererControl, RequestsQueueInOrderAndTogglesPairOff)
{
    // Letters: S seek to 10 s, P pause toggle, M mute toggle, V volume 20 %, X stop.
    const struct {
        const char* requests;
        const char* held;  // the action that keeps the first task current
        std::vector<int> queued;
        QStringList sentAfterRelease;
    } cases[] = {
        {"SPP", "Seek", {Task::kTaskTypeSeek}, {"Seek 00:00:10"}},
        {"SVMM",
         "Seek",
         {Task::kTaskTypeSeek, Task::kTaskTypeVolume},
         {"Seek 00:00:10", "SetVolume 20", "GetMute"}},
        {"SVVV",
         "Seek",
         {Task::kTaskTypeSeek, Task::kTaskTypeVolume, Task::kTaskTypeVolume, Task::kTaskTypeVolume},
         {"Seek 00:00:10", "SetVolume 20", "GetMute", "SetVolume 20", "GetMute", "SetVolume 20", "GetMute"}},
        {"PP", "Play", {Task::kTaskTypePause}, {"Play"}},
        {"SVPX", "Seek", {Task::kTaskTypeSeek, Task::kTaskTypeStop}, {"Seek 00:00:10", "Stop"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requests);
        start();
        tv.held = QStringList{QLatin1String(c.held)};
        for (const char* r = c.requests; *r; ++r) {
            switch (*r) {
                case 'S':
                    renderer->addSeekTask(10);
                    break;
                case 'P':
                    renderer->addPauseTask();
                    break;
                case 'M':
                    renderer->toggleMute();
                    break;
                case 'V':
                    renderer->setVolume(0.2f);
                    break;
                case 'X':
                    renderer->addStopTask();
                    break;
            }
            settle();
        }
        EXPECT_EQ(queuedTypes(), c.queued);
        tv.held.clear();
        settle();
        EXPECT_EQ(withoutPolls(tv.sent()), c.sentAfterRelease);
        EXPECT_TRUE(renderer->taskManager()->tasks().empty());
        EXPECT_LE(renderer->taskManager()->deadTasks().size(), ORNXTaskManager::kMaxDeadTasks);
        renderer.reset();
        settle();
        tv = ScriptedRenderer();
    }
}

TEST_F(RendererControl, APauseToggleSendsPauseOnlyWhilePlaying)
{
    const struct {
        const char* state;
        const char* sent;
    } cases[] = {
        {"PLAYING", "Pause"}, {"PAUSED_PLAYBACK", "Play"},  {"TRANSITIONING", "Play"},
        {"STOPPED", "Play"},  {"NO_MEDIA_PRESENT", "Play"},
    };
    start();
    for (const auto& c : cases) {
        tv.transportState = QLatin1String(c.state);
        tv.clearSent();
        renderer->addPauseTask();
        settle();
        // The toggle starts after a poll, so it acts on the state the device has now.
        EXPECT_EQ(withoutPolls(tv.sent()), QStringList{QLatin1String(c.sent)}) << c.state;
    }
}

TEST_F(RendererControl, VolumeAndMuteTasksAlwaysReachTheirEnd)
{
    const struct {
        const char* name;
        bool canControlVolume;
        bool canMute;
        QStringList refused;
        char request;  // V volume 50 %, M mute toggle, I initialisation
        QStringList sent;
        bool canControlVolumeAfter;
        bool muteAfter;
    } cases[] = {
        {"volume without volume control", false, true, {}, 'V', {"GetMute"}, false, false},
        {"volume refused by the bridge", true, true, {"SetVolume"}, 'V', {"GetMute"}, false, false},
        {"volume", true, true, {}, 'V', {"SetVolume 50", "GetMute"}, true, false},
        {"mute toggle", true, true, {}, 'M', {"GetMute", "SetMute 1"}, true, true},
        {"mute toggle on a device that cannot mute", true, false, {}, 'M', {}, true, true},
        {"initialisation of a device without either", false, false, {}, 'I', {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = makeDevice(1);
        device->setCanControlVolume(c.canControlVolume);
        device->setCanMute(c.canMute);
        tv = ScriptedRenderer();
        tv.muted = true;
        tv.refused = c.refused;
        if (c.request == 'I') {
            renderer = std::make_shared<ORNXMediaRenderer>(
                device, bridge.get(), ScriptedRenderer::makeRecord(QStringLiteral("tv-1")));
            renderer->initRenderer(false);
        } else {
            tv.muted = false;
            start(device);
            if (c.request == 'V') renderer->setVolume(0.5f);
            if (c.request == 'M') renderer->toggleMute();
        }
        settle();
        EXPECT_EQ(withoutPolls(tv.sent()), c.sent);
        EXPECT_TRUE(renderer->taskManager()->tasks().empty());
        EXPECT_EQ(device->canControlVolume(), c.canControlVolumeAfter);
        EXPECT_EQ(renderer->mute(), c.muteAfter);
        renderer.reset();
        settle();
    }
}

TEST_F(RendererControl, AMuteToggleShowsTheNewStateBeforeTheDeviceAnswers)
{
    start();
    tv.held = QStringList{QStringLiteral("SetMute")};
    renderer->toggleMute();
    EXPECT_TRUE(renderer->mute());
    settle();
    EXPECT_TRUE(renderer->mute());
    EXPECT_EQ(tv.pendingCount(), 1u);
    tv.held.clear();
    settle();
    EXPECT_TRUE(tv.muted);
}

TEST_F(RendererControl, PollsReadTheVolumeButNeverChangeIt)
{
    start();
    renderer->setVolume(0.5f);
    settle();
    tv.transportState = QStringLiteral("PLAYING");
    for (int i = 0; i < 3; ++i) advance(5.0);
    EXPECT_FLOAT_EQ(renderer->volume(), 0.5f);
}

TEST_F(RendererControl, APollStoppedInFlightCommitsNothing)
{
    start();
    tv.transportState = QStringLiteral("PLAYING");
    tv.held = QStringList{QStringLiteral("GetPositionInfo")};
    advance(5.0);
    ASSERT_EQ(tv.pendingCount(), 1u);
    int evaluations = 0;
    ORNXNotifications::RegisterObserver(this, ORNX_DEVICE_STATE_CHANGED,
                                        [&evaluations](const orv::Notification&) { ++evaluations; });
    renderer->taskManager()->stopPollingTimer();
    tv.held.clear();
    settle();
    ORNXNotifications::UnregisterObserver(this);
    EXPECT_NE(renderer->state()->transportState(), ORNXRendererTransportStatePlaying);
    EXPECT_EQ(evaluations, 0);
    EXPECT_FALSE(renderer->taskManager()->pollingTask()->isRunning());
}

TEST_F(RendererControl, AFailedTaskAlertsOnlyWithATitleAndMessageAndTheQueueGoesOn)
{
    const struct {
        const char* name;
        ScriptedRenderer::Outcome fault;
        std::vector<FakeOrvantideDelegate::Alert> alerts;
    } cases[] = {
        {"title and message",
         ScriptedRenderer::fault(716,
                                 QStringLiteral("Resource not found|Your device cannot reach the content.")),
         {{"Resource not found", "Your device cannot reach the content.", 1}}},
        {"no title", ScriptedRenderer::fault(0, {}), {}},  // the bridge's "Action Seek failed."
        {"the library's time-out", ScriptedRenderer::libraryTimeout(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host = std::make_shared<FakeOrvantideDelegate>();
        sdk->setDelegate(host);
        tv = ScriptedRenderer();
        start();
        tv.faults[QStringLiteral("Seek")] = c.fault;
        renderer->addSeekTask(5);
        renderer->setVolume(0.3f);
        settle();
        EXPECT_EQ(withoutPolls(tv.sent()), (QStringList{"Seek 00:00:05", "SetVolume 30", "GetMute"}));
        const auto alerts = host->alerts();
        ASSERT_EQ(alerts.size(), c.alerts.size());
        for (size_t i = 0; i < alerts.size(); ++i) {
            EXPECT_EQ(alerts[i].title, c.alerts[i].title);
            EXPECT_EQ(alerts[i].message, c.alerts[i].message);
        }
        EXPECT_TRUE(renderer->taskManager()->tasks().empty());
        renderer.reset();
        settle();
    }
}

TEST_F(RendererControl, AlertTextsFromARendererAreOneShortPrintableLine)
{
    const struct {
        QString description;
        bool playback;
        QString title;
        QString message;
    } cases[] = {
        {"Resource not found|Your device cannot reach the content.", false, "Resource not found",
         "Your device cannot reach the content."},
        {"a|b|c", false, "a", "c"},
        {"Action Seek failed.", false, "Error occurred", ""},
        {"Action Play failed.", true, "Error occurred",
         "There was a problem starting playback on Living Room. You may have to restart it and try again."},
        {QStringLiteral("Bad\x01\x1b[31mTitle|Line\r\nbreak"), false, "Bad[31mTitle", "Linebreak"},
        {QString(500, QLatin1Char('x')) + "|m", false, QString(200, QLatin1Char('x')), "m"},
    };
    for (const auto& c : cases) {
        const auto texts =
            ORNXTaskManager::errorTexts(c.description, c.playback, QStringLiteral("Living Room"));
        EXPECT_EQ(texts.title, c.title) << c.description.toStdString();
        EXPECT_EQ(texts.message, c.message) << c.description.toStdString();
    }
}

TEST_F(RendererControl, ARefusedPollFinishesTheControllerWithOneNotice)
{
    start();
    std::vector<QVariantMap> notices;
    orv::NotificationCenter::defaultCenter().addObserver(
        this, RendererUnauthorizedDeviceNotification,
        [&notices](const orv::Notification& n) { notices.push_back(n.userInfo); });
    tv.faults[QStringLiteral("GetTransportInfo")] =
        ScriptedRenderer::fault(401, QStringLiteral("Unauthorized"));
    advance(5.0);
    EXPECT_TRUE(renderer->taskManager()->pollingTask()->isTaskGotUnauthorizedError());
    renderer->finish();
    renderer->finish();
    settle();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].value(QStringLiteral("ErrorCode")).toInt(), 401);
    EXPECT_EQ(notices[0].value(QStringLiteral("DeviceFriendlyName")).toString(),
              QStringLiteral("Living Room"));
    EXPECT_TRUE(renderer->isFinishing());
}

TEST_F(RendererControl, ATelevisionOf2013FailingFiveTimesInARowCountsAsARefusal)
{
    auto device = makeDevice(1);
    device->setProductCap(QStringLiteral("W321, Y2013, DLNA"));
    start(device);
    tv.faults[QStringLiteral("GetTransportInfo")] = ScriptedRenderer::fault(0, {});
    const auto poll = renderer->taskManager()->pollingTask();
    for (int failures = 1; failures <= 4; ++failures) {
        advance(5.0);
        EXPECT_FALSE(poll->isTaskGotUnauthorizedError()) << failures;
    }
    advance(5.0);
    EXPECT_TRUE(poll->isTaskGotUnauthorizedError());
    EXPECT_EQ(poll->actionFailureCount(), 0);
}

TEST_F(RendererControl, ADeviceThatStopsTakingConnectionsIsGivenUpAndLoggedOncePerKind)
{
    const struct {
        const char* name;
        ScriptedRenderer::Outcome fault;
        QByteArray logged;
        bool givenUp;
    } cases[] = {
        {"refused connections", ScriptedRenderer::fault(0, {}), "Action GetTransportInfo failed.", true},
        {"a fault of the device", ScriptedRenderer::fault(501, QStringLiteral("Action Failed")),
         "(code: 501): Action Failed", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::LogCapture log;
        ASSERT_TRUE(log.isOpen());
        host = std::make_shared<FakeOrvantideDelegate>();
        sdk->setDelegate(host);
        tv = ScriptedRenderer();
        start();
        tv.faults[QStringLiteral("GetTransportInfo")] = c.fault;
        for (int failures = 1; failures < ORNXTaskManager::kUnreachablePollsBeforeGivingUp; ++failures)
            advance(5.0);
        EXPECT_TRUE(host->alerts().empty());
        advance(5.0);
        const auto alerts = host->alerts();
        ASSERT_EQ(alerts.size(), c.givenUp ? 1u : 0u);
        if (c.givenUp) {
            EXPECT_EQ(alerts[0].title, QStringLiteral("Error occurred"));
            EXPECT_EQ(alerts[0].message,
                      QStringLiteral("We didn't get a response from your play-out device. "
                                     "Please check your network connection and try again."));
        }
        const QByteArray logged = log.text();
        EXPECT_EQ(logged.count(c.logged), 1) << logged.toStdString();
        EXPECT_EQ(logged.count("TASK ERROR, message shown to the user"), 1);
        renderer.reset();
        settle();
    }
}

TEST_F(RendererControl, StopsReachTheDevicesClientOrEndAtOnce)
{
    const struct {
        const char* name;
        int32_t kind;
        const char* alias;
        bool featureOn;
        bool clientInstalled;
        ORNXNativePlayback::Family family;
        bool nativeStop;
        bool hostSeesStopped;
    } cases[] = {
        {"Cast", 2, "", true, true, ORNXNativePlayback::Family::Cast, true, true},
        {"Cast with the switch off", 2, "", false, true, ORNXNativePlayback::Family::Cast, false, true},
        {"Cast without a client", 2, "", true, false, ORNXNativePlayback::Family::Cast, false, true},
        {"Roku", 4, "", true, true, ORNXNativePlayback::Family::Roku, true, true},
        {"Samsung with the switch off", 5, "", false, true, ORNXNativePlayback::Family::Samsung, false, true},
        {"Samsung", 5, "", true, true, ORNXNativePlayback::Family::Samsung, true, true},
        {"LG receiver app", 5, "LGTVNative", false, true, ORNXNativePlayback::Family::LG, true, false},
        {"relay player (not available here)", 7, "", true, false, ORNXNativePlayback::Family::Relay, false,
         true},
        {"Fire TV player without a UPnP record", 1, "FireTVOON", true, false,
         ORNXNativePlayback::Family::Cast, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        features->chromecast = features->roku = features->samsungNative = c.featureOn;
        auto client = std::make_shared<RecordingNativePlayers>();
        if (c.clientInstalled) ORNXNativePlayback::install(c.family, client->client());
        auto device = makeDevice(c.kind);
        device->setAlias(QLatin1String(c.alias));
        renderer = std::make_shared<ORNXMediaRenderer>(device, nullptr, nullptr);
        renderer->initRenderer(false);
        published.clear();
        renderer->addStopTask();
        settle();
        EXPECT_TRUE(renderer->taskManager()->tasks().empty()) << "the queue never blocks";
        EXPECT_EQ(client->stops, c.nativeStop ? QStringList{"tv-1"} : QStringList{});
        EXPECT_EQ(published, c.hostSeesStopped ? std::vector<int32_t>{ORNXRendererTransportStateStopped}
                                               : std::vector<int32_t>{});
        EXPECT_TRUE(tv.sent().isEmpty());
        ORNXNativePlayback::install(c.family, {});
        renderer.reset();
        settle();
    }
}

TEST_F(RendererControl, EveryKindOfControllerReportsItsEndToTheRegistry)
{
    qputenv("ORNXShowAllDevices", "1");
    for (int32_t kind : {1, 2, 4}) {
        SCOPED_TRACE(kind);
        auto device = makeDevice(kind, QStringLiteral("dev-%1").arg(kind));
        registry->addMediaRenderer(device);
        ASSERT_TRUE(registry->setCurrentDeviceWithUUID(*device->uuid(), true));
        settle();
        const auto controller = registry->currentMediaRenderer();
        ASSERT_NE(controller, nullptr);
        registry->unsetCurrentDevice(true);
        settle();
        const auto dead = registry->deadMediaRenderers();
        EXPECT_NE(std::find(dead.begin(), dead.end(), controller), dead.end());
    }
    qunsetenv("ORNXShowAllDevices");
}

// The device reports `state`/`status` at the next poll; the controller evaluates it.
class RendererEvaluation : public RendererControl {
protected:
    void SetUp() override
    {
        RendererControl::SetUp();
        for (const QString& name :
             {OrvantidePlaybackStarted, OrvantideDidStopPlayingContent, ORNXDidStopPlayingContent})
            orv::NotificationCenter::defaultCenter().addObserver(
                this, name, [this, name](const orv::Notification&) { posted.append(name); });
        start();
    }
    // The device plays `item` from `uri` (the controller recognises it as its request).
    void playing(const std::shared_ptr<ORNXMediaItem>& item, const QString& uri)
    {
        renderer->setLastRequestedURI(uri);
        renderer->setLastRequestedMediaItem(item);
        tv.trackURI = uri;
        report("PLAYING", "OK");
    }
    void report(const char* state, const char* status)
    {
        tv.transportState = QLatin1String(state);
        tv.transportStatus = QLatin1String(status);
        advance(renderer->taskManager()->pollingInterval());
    }
    QStringList alertTitles() const
    {
        QStringList titles;
        for (const auto& alert : host->alerts()) titles.append(alert.title);
        return titles;
    }
    QStringList posted;
};

TEST_F(RendererEvaluation, APlaybackRequestIsAwaitedUntilPlayingAndItsEndOnce)
{
    renderer->setUsingProxy(true);
    renderer->setTaskToFinish(Task::kTaskTypePlayback);
    report("TRANSITIONING", "OK");
    EXPECT_TRUE(renderer->isProxyResponseTimerRunning());
    EXPECT_EQ(renderer->taskToFinish(), Task::kTaskTypePlayback);
    playing(ORNXMediaItem::createWithID(QStringLiteral("1"), 0, ORNXMediaTypeVideo),
            QStringLiteral("http://h/v"));
    EXPECT_FALSE(renderer->isProxyResponseTimerRunning());
    EXPECT_EQ(renderer->taskToFinish(), Task::kTaskTypePlaybackFinished);
    report("PLAYING", "OK");
    EXPECT_EQ(posted, QStringList{OrvantidePlaybackStarted});

    report("STOPPED", "PREPARE");
    EXPECT_EQ(renderer->taskToFinish(), Task::kTaskTypePlaybackFinished) << "still preparing: not the end";
    report("STOPPED", "OK");
    report("STOPPED", "OK");
    EXPECT_EQ(renderer->taskToFinish(), -1);
    EXPECT_FALSE(renderer->isUsingProxy());
    // Without a playlist nothing plays next: the host hears of the end once.
    EXPECT_EQ(posted, (QStringList{OrvantidePlaybackStarted, OrvantideDidStopPlayingContent,
                                   ORNXDidStopPlayingContent}));
}

TEST_F(RendererEvaluation, TheProxyWatchdogRetriesAnItemTheDeviceNeverFetches)
{
    renderer->setUsingProxy(true);
    renderer->setTaskToFinish(Task::kTaskTypePlayback);
    report("TRANSITIONING", "OK");
    ASSERT_TRUE(renderer->isProxyResponseTimerRunning());
    advance(ORNXMediaRenderer::kProxyResponseSeconds);
    EXPECT_EQ(renderer->retryCount(), 1);
    EXPECT_FALSE(renderer->isProxyResponseTimerRunning());
}

TEST_F(RendererEvaluation, DeviceErrorsRetryThreeTimesPerItemThenAlertOnce)
{
    const auto a = ORNXMediaItem::createWithID(QStringLiteral("a"), 0, ORNXMediaTypeVideo);
    playing(a, QStringLiteral("http://h/a"));
    renderer->setTaskToFinish(Task::kTaskTypePlaybackFinished);
    for (int retry = 1; retry <= 3; ++retry) {
        report("PLAYING", "URI");
        report("PLAYING", "URI");  // a persisting error acts once
        EXPECT_EQ(renderer->retryCount(), retry);
        report("PLAYING", "OK");
    }
    EXPECT_TRUE(alertTitles().isEmpty());
    report("PLAYING", "URI");
    EXPECT_EQ(alertTitles(), QStringList{"Device cannot play the content."});
    EXPECT_EQ(host->playbackErrors(), std::vector<int32_t>{7});
    report("PLAYING", "OK");

    // Another item starts with its own retries.
    playing(ORNXMediaItem::createWithID(QStringLiteral("b"), 0, ORNXMediaTypeVideo),
            QStringLiteral("http://h/b"));
    report("PLAYING", "URI");
    EXPECT_EQ(renderer->retryCount(), 1);
    EXPECT_EQ(alertTitles().size(), 1);
}

TEST_F(RendererEvaluation, AnErrorOnTheDeviceGivesUpAtOnce)
{
    playing(ORNXMediaItem::createWithID(QStringLiteral("a"), 0, ORNXMediaTypeVideo),
            QStringLiteral("http://h/a"));
    renderer->setTaskToFinish(Task::kTaskTypePlayback);
    report("PLAYING", "ERROR_OCCURRED");
    EXPECT_EQ(alertTitles(), QStringList{"Error occurred on device."});
    EXPECT_EQ(host->playbackErrors(), std::vector<int32_t>{6});
    EXPECT_EQ(renderer->retryCount(), 0);
}

TEST_F(RendererEvaluation, BufferingFollowsTheItemKindAndAStalledPosition)
{
    std::vector<bool> changes;
    ORNXNotifications::RegisterObserver(
        this, ORNX_MEDIA_RENDERER_BUFFERING_CHANGED,
        [&](const orv::Notification&) { changes.push_back(renderer->state()->isBuffering()); });
    tv.position = 0;
    playing(ORNXMediaItem::createWithID(QStringLiteral("v"), 0, ORNXMediaTypeVideo),
            QStringLiteral("http://h/v"));
    EXPECT_TRUE(renderer->state()->isBuffering()) << "a video at 0 s is buffering";
    tv.position = 5;
    report("PLAYING", "OK");
    EXPECT_FALSE(renderer->state()->isBuffering());
    for (int i = 0; i < 9; ++i) report("PLAYING", "OK");  // 0.9 s at the same position
    EXPECT_FALSE(renderer->state()->isBuffering());
    report("PLAYING", "OK");
    EXPECT_TRUE(renderer->state()->isBuffering()) << "stalled for 1 s while playing";
    report("STOPPED", "OK");
    EXPECT_FALSE(renderer->state()->isBuffering());
    ORNXNotifications::UnregisterObserver(this);
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true, false}));
}

}  // namespace

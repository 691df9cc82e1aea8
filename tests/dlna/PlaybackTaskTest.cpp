// The playback task against a scripted renderer, on a fake clock: the steps and their delays,
// retries, the 701/705/716/718 roads, the one fallback, the end on PLAYING, and the rows of
// the device families with clients of their own.
#include <gtest/gtest.h>

#include <QUrlQuery>

#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXCommon/ORNXNotifications.h"
#include "ORNXModel/MediaItems/ORNXMediaItem.h"
#include "ORNXModel/renderers/ORNXRendererCapabilitiesManager.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererDeviceState.h"
#include "ORNXModel/renderers/ORNXRendererKind.h"
#include "ScriptedPlaybackRenderer.h"
#include "dlna/ORNXMediaController.h"
#include "dlna/ORNXMediaRenderer.h"
#include "dlna/ORNXNativePlayback.h"
#include "dlna/ORNXPlaybackTask.h"
#include "dlna/ORNXTaskManager.h"
#include "dlna/ORNXUPnPCtrlPoint.h"
#include "fakes/FakeFeatures.h"
#include "fakes/FakeOrvantideDelegate.h"
#include "fakes/FakeSDKFacade.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "server/hls/ORNXHLSClient.h"
#include "server/hls/ORNXHLSClientContext.h"
#include "support/RunLoop.h"

namespace {

using testing_support::runMainThreadUntilIdle;
using Family = ORNXNativePlayback::Family;

const QString kServer = QStringLiteral("http://10.77.0.1:8080");
const QString kMovie = QStringLiteral("http://10.77.0.1:8080/movie.mp4");

// Every test alias has the same two sequences; the workarounds tell them apart.
QVariantMap capabilityList()
{
    const QVariantMap sequences{{"Default", "Standard"}, {"Reset", "Reset"}};
    QVariantMap aliases, rendererSequences;
    for (const char* alias : {"ScriptedTV", "LGDLNATV", "SamsungTV", "WDTV", "ACRyan"}) {
        aliases.insert(QStringLiteral("^%1 model$").arg(QLatin1String(alias)), QLatin1String(alias));
        rendererSequences.insert(QLatin1String(alias), sequences);
    }
    return {{"Aliases", aliases},
            {"RendererSequences", rendererSequences},
            {"SequenceDescriptions",
             QVariantMap{{"Standard", QStringList{"SetURI"}}, {"Reset", QStringList{"Stop", "SetURI"}}}},
            {"RendererWorkarounds",
             QVariantMap{{"WDTV", QVariantList{"CurrentlyInUse"}}, {"ACRyan", QVariantList{"InitWithMp4"}}}}};
}

// A device of a chosen kind (the base class answers DLNA for every device), as the Cast,
// Roku and receiver-app clients make theirs.
class KindDevice : public ORNXRendererDevice {
public:
    KindDevice(const QString& alias, int32_t kind)
        : ORNXRendererDevice(alias + QStringLiteral(" TV"), alias + QStringLiteral(" model"),
                             QStringLiteral("1"), QStringLiteral("http://10.77.0.2:49152/d.xml"),
                             QStringLiteral("uuid:") + alias, std::nullopt),
          kind_(kind)
    {
        setAlias(alias);  // as the registry stores it at admission
    }
    int32_t mrType() const override { return kind_; }

private:
    const int32_t kind_;
};

// A Fire TV known through DIAL alone; its receiver-app launch answers as scripted (none: it
// cannot launch, as a DIAL device without the Fire TV client).
class DialFireTV : public KindDevice {
public:
    explicit DialFireTV(std::optional<bool> answer)
        : KindDevice(QStringLiteral("FIRETVDIAL"), ORNXRendererKindNativeApp), answer_(answer)
    {
    }
    bool launchNativePlayerIfRequired(BoolCompletion completion) override
    {
        ++launches;
        if (!answer_) return false;
        completion(*answer_);
        return true;
    }
    int launches = 0;

private:
    const std::optional<bool> answer_;
};

class PlaybackTask : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::makeTempDir(true);
        ASSERT_TRUE(ORNXRendererCapabilitiesManager::defaultManager().setDevicesListFromPropertyList(
            capabilityList()));
        sdk = FakeSDKFacade::install();
        sdk->setHttpServerURL(kServer);
        sdk->setFeatures(features);
        sdk->setDelegate(host);
        bridge = std::make_unique<ORNXMediaController>(ORNXUPnPCtrlPoint::create(), tv.sender());
        unauthorized = orv::NotificationCenter::defaultCenter().addObserver(
            this, RendererUnauthorizedDeviceNotification,
            [this](const orv::Notification& n) { lockedNotices << n.userInfo; });
    }
    void TearDown() override
    {
        orv::NotificationCenter::defaultCenter().removeObserver(unauthorized);
        if (controller) controller->finish();
        settle();
        controller.reset();
        for (auto family :
             {Family::Cast, Family::Roku, Family::FireTV, Family::LG, Family::Samsung, Family::Relay})
            ORNXNativePlayback::install(family, {});
        ORNXSDKFacade::install(nullptr);
    }

    // A controller for a device of that alias and kind, initialised and polled once.
    void makeController(const QString& alias, int32_t kind = ORNXRendererKindDLNA)
    {
        makeController(std::make_shared<KindDevice>(alias, kind));
    }
    void makeController(const std::shared_ptr<ORNXRendererDevice>& made)
    {
        device = made;
        const int32_t kind = device->mrType();
        const QString alias = device->alias().value_or(QString());
        device->setCanControlVolume(true);
        device->setCanMute(true);
        std::shared_ptr<ORNXUPnPDeviceData> record;
        if (kind == ORNXRendererKindDLNA) {
            record = std::make_shared<ORNXUPnPDeviceData>();
            record->uuid = QStringLiteral("uuid:") + alias;
            record->deviceType = QStringLiteral("urn:schemas-upnp-org:device:MediaRenderer:1");
            for (const char* type : {"urn:schemas-upnp-org:service:AVTransport:1",
                                     "urn:schemas-upnp-org:service:RenderingControl:1",
                                     "urn:schemas-upnp-org:service:ConnectionManager:1"}) {
                ORNXUPnPService service;
                service.serviceType = QLatin1String(type);
                service.controlURL = QUrl(QStringLiteral("http://10.77.0.2:49152/control"));
                record->services.push_back(service);
            }
        }
        controller = std::make_shared<ORNXMediaRenderer>(device, record ? bridge.get() : nullptr, record);
        controller->initRenderer(false);
        settle();
        clock.advanceMs(200);
        settle();
    }
    void play(const QString& uri = kMovie, uint32_t flags = 1)
    {
        item = ORNXMediaItem::createWithUri(uri, QStringLiteral("Movie"));
        item->setMediaType(1);
        // No redirect resolution (no network here) and no proxy (none runs here).
        const auto options = ORNXPlaybackOptions::create(true, true, false, std::nullopt, std::nullopt);
        controller->addPlaybackTask(item, flags, options);
        settle();
    }
    void settle() { ASSERT_TRUE(runMainThreadUntilIdle()); }
    // Moves the clock in steps, so polls and answers interleave as they would.
    void advance(int ms)
    {
        for (int done = 0; done < ms; done += 50) {
            clock.advanceMs(std::min(50, ms - done));
            settle();
        }
    }
    std::shared_ptr<ORNXPlaybackTask> playbackTask() const
    {
        return std::dynamic_pointer_cast<ORNXPlaybackTask>(controller->taskManager()->currentTask());
    }
    // Names of the actions sent (polls left out), each with the fake-clock time it went out.
    QStringList timeline() const
    {
        QStringList out;
        for (const auto& r : tv.received()) out << QStringLiteral("%1@%2").arg(r.name).arg(r.atMs - startMs);
        return out;
    }
    QStringList alertTitles() const
    {
        QStringList out;
        for (const auto& a : host->alerts()) out << a.title + QLatin1Char('|') + a.message;
        return out;
    }

    orv::FakeClock clock;
    orv::ScopedClock scopedClock{clock};
    int64_t startMs = clock.monotonicNs() / 1'000'000;
    ScriptedPlaybackRenderer tv;
    std::shared_ptr<FakeFeatures> features = std::make_shared<FakeFeatures>();
    std::shared_ptr<FakeOrvantideDelegate> host = std::make_shared<FakeOrvantideDelegate>();
    std::shared_ptr<FakeSDKFacade> sdk;
    std::unique_ptr<ORNXMediaController> bridge;
    std::shared_ptr<ORNXRendererDevice> device;
    std::shared_ptr<ORNXMediaRenderer> controller;
    std::shared_ptr<ORNXMediaItem> item;
    orv::NotificationCenter::Token unauthorized = 0;
    QList<QVariantMap> lockedNotices;
};

// The pauses between the steps are fixed: 0.8 s before the first action and 0.8 s after a
// SetURI result, whatever the renderer reports meanwhile; the task ends on PLAYING.
TEST_F(PlaybackTask, StepsAfterFixedPausesAndEndsWhenItPlays)
{
    const struct {
        const char* name;
        int transitioningMs;  // how long SetAVTransportURI leaves the renderer TRANSITIONING (-1: for good)
        QStringList timeline;
    } cases[] = {
        {"settled at once", 0, {"SetAVTransportURI@800", "Play@1600"}},
        {"settles after 0.3 s", 300, {"SetAVTransportURI@800", "Play@1600"}},
        {"never settles", -1, {"SetAVTransportURI@800", "Play@1600"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tv.reset();
        tv.setTransport(QStringLiteral("STOPPED"));
        if (c.transitioningMs != 0) tv.setStateAfterSetURI(QStringLiteral("TRANSITIONING"));
        makeController(QStringLiteral("ScriptedTV"));
        startMs = clock.monotonicNs() / 1'000'000;
        play();
        advance(800);
        // Waiting after the SetURI answer, whatever the renderer's state: Play is the word left.
        ASSERT_NE(playbackTask(), nullptr);
        EXPECT_EQ(playbackTask()->URI(), kMovie);
        EXPECT_EQ(tv.names(), QStringList{"SetAVTransportURI"});
        if (c.transitioningMs > 0) {
            advance(c.transitioningMs);
            tv.setTransport(QStringLiteral("STOPPED"));
        }
        advance(3000);
        EXPECT_EQ(timeline(), c.timeline);
        const auto setURI = tv.received().front();
        EXPECT_EQ(setURI.input(QStringLiteral("CurrentURI")), kMovie);
        EXPECT_TRUE(
            setURI.input(QStringLiteral("CurrentURIMetaData")).contains(QStringLiteral("<DIDL-Lite")));
        EXPECT_TRUE(setURI.input(QStringLiteral("CurrentURIMetaData")).contains(kMovie));
        // PLAYING ended the task, and the controller now awaits the item's end.
        EXPECT_EQ(controller->taskManager()->currentTask(), nullptr);
        EXPECT_EQ(controller->taskToFinish(), ORNXMediaRendererTask::kTaskTypePlaybackFinished);
        EXPECT_EQ(controller->lastRequestedURI(), kMovie);
        EXPECT_TRUE(host->alerts().empty());
        controller->finish();
        settle();
    }
}

TEST_F(PlaybackTask, NoMetadataFlagSendsTheURIAlone)
{
    tv.setTransport(QStringLiteral("STOPPED"));
    makeController(QStringLiteral("ScriptedTV"));
    play(kMovie + QStringLiteral("?src=http://a/b"), 1 | 2);
    advance(2000);
    ASSERT_FALSE(tv.received().empty());
    EXPECT_EQ(tv.received().front().input(QStringLiteral("CurrentURI")),
              kMovie + QStringLiteral("?src=http://a/b"));
    EXPECT_EQ(tv.received().front().input(QStringLiteral("CurrentURIMetaData")), QString());
}

// Three retries per task, one second apart, shared by all its actions; then the error.
TEST_F(PlaybackTask, RetriesThreeTimesPerTaskThenReports)
{
    const struct {
        const char* name;
        int setURIFaults;
        int playFaults;
        QStringList timeline;
        bool fails;
    } cases[] = {
        {"two faults",
         2,
         0,
         {"SetAVTransportURI@800", "SetAVTransportURI@1800", "SetAVTransportURI@2800", "Play@3600"},
         false},
        {"shared count",
         2,
         2,
         {"SetAVTransportURI@800", "SetAVTransportURI@1800", "SetAVTransportURI@2800", "Play@3600",
          "Play@4600"},
         true},
        {"four faults",
         4,
         0,
         {"SetAVTransportURI@800", "SetAVTransportURI@1800", "SetAVTransportURI@2800",
          "SetAVTransportURI@3800"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tv.reset();
        tv.setTransport(QStringLiteral("STOPPED"));
        QList<ScriptedPlaybackRenderer::Outcome> setFaults, playFaults;
        for (int i = 0; i < c.setURIFaults; ++i)
            setFaults << ScriptedPlaybackRenderer::fault(501, QStringLiteral("Action Failed"));
        for (int i = 0; i < c.playFaults; ++i)
            playFaults << ScriptedPlaybackRenderer::fault(501, QStringLiteral("Action Failed"));
        tv.script(QStringLiteral("SetAVTransportURI"), setFaults);
        tv.script(QStringLiteral("Play"), playFaults);
        makeController(QStringLiteral("ScriptedTV"));
        startMs = clock.monotonicNs() / 1'000'000;
        const size_t alertsBefore = host->alerts().size();
        play();
        advance(8000);
        EXPECT_EQ(timeline(), c.timeline);
        EXPECT_EQ(controller->taskManager()->currentTask(), nullptr) << "the task finished either way";
        EXPECT_EQ(host->alerts().size() - alertsBefore, c.fails ? 1u : 0u);
        EXPECT_EQ(controller->isStopRetry(), c.fails);
        controller->finish();
        settle();
    }
}

TEST_F(PlaybackTask, ErrorRoadsByCode)
{
    const struct {
        const char* name;
        const char* alias;
        int code;
        int faults;
        QStringList actions;
        QString alert;
    } cases[] = {
        // 701 after the retries: the next word 0.1 s later (Play), which plays.
        {"701 moves on",
         "ScriptedTV",
         701,
         4,
         {"SetAVTransportURI", "SetAVTransportURI", "SetAVTransportURI", "SetAVTransportURI", "Play"},
         {}},
        // 716: the retries, then the resource-not-found message.
        {"716 message",
         "ScriptedTV",
         716,
         4,
         {"SetAVTransportURI", "SetAVTransportURI", "SetAVTransportURI", "SetAVTransportURI"},
         QStringLiteral(
             "Resource not found|Your device cannot reach the content. It maybe be because it's not capable "
             "of playing it or there are some network problems.")},
        // 718 with "CurrentlyInUse": a transport query and the in-use message; a stopped
        // answer sends no empty logo URI.
        {"718 in use",
         "WDTV",
         718,
         4,
         {"SetAVTransportURI", "SetAVTransportURI", "SetAVTransportURI", "SetAVTransportURI"},
         QStringLiteral(
             "Your WD TV is currently in use|Please press the STOP or HOME button on the WD TV Remote "
             "Control to stop the current playback to enable the use of Orvantide.")},
        // A device's own text reaches the alert cleaned, as title and message.
        {"device text",
         "ScriptedTV",
         714,
         4,
         {"SetAVTransportURI", "SetAVTransportURI", "SetAVTransportURI", "SetAVTransportURI"},
         QStringLiteral("Illegal MIME|Type refused")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tv.reset();
        tv.setTransport(QStringLiteral("STOPPED"));
        QList<ScriptedPlaybackRenderer::Outcome> faults;
        for (int i = 0; i < c.faults; ++i)
            faults << ScriptedPlaybackRenderer::fault(c.code,
                                                      QStringLiteral("Illegal MIME|Type\x07 refused"));
        tv.script(QStringLiteral("SetAVTransportURI"), faults);
        makeController(QLatin1String(c.alias));
        const size_t alertsBefore = host->alerts().size();
        play();
        advance(8000);
        EXPECT_EQ(tv.names(), c.actions);
        QStringList alerts = alertTitles().mid(int(alertsBefore));
        if (c.alert.isEmpty()) {
            EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
        } else {
            ASSERT_EQ(alerts.size(), 1);
            EXPECT_EQ(alerts.front(), c.alert);
        }
        if (QLatin1String(c.alias) == QLatin1String("WDTV")) {
            const QStringList withPolls = tv.names(true);
            EXPECT_EQ(withPolls.count(QStringLiteral("SetAVTransportURI")), 4)
                << "no logo URI after the query";
        }
        EXPECT_EQ(controller->taskManager()->currentTask(), nullptr);
        controller->finish();
        settle();
    }
}

// 705 on a Samsung television: each of the first three faults repeats the action and tells
// the host; the fourth starts the reset sequence once, whose actions get three retries
// again; the next fault gives the transport-locked message.
TEST_F(PlaybackTask, TransportLockedRetriesFallsBackOnceThenReports)
{
    tv.setTransport(QStringLiteral("STOPPED"));
    QList<ScriptedPlaybackRenderer::Outcome> faults;
    for (int i = 0; i < 20; ++i)
        faults << ScriptedPlaybackRenderer::fault(705, QStringLiteral("Transport is locked"));
    tv.script(QStringLiteral("SetAVTransportURI"), faults);
    tv.script(QStringLiteral("Stop"), {});
    makeController(QStringLiteral("SamsungTV"));
    startMs = clock.monotonicNs() / 1'000'000;
    play();
    advance(20000);
    // 4 SetURI a second apart, then the fallback's Stop after the initial pause, its SetURI
    // 0.8 s after the Stop result, with 3 retries and the final fault.
    EXPECT_EQ(timeline(),
              (QStringList{"SetAVTransportURI@800", "SetAVTransportURI@1800", "SetAVTransportURI@2800",
                           "SetAVTransportURI@3800", "Stop@4600", "SetAVTransportURI@5400",
                           "SetAVTransportURI@6400", "SetAVTransportURI@7400", "SetAVTransportURI@8400"}));
    ASSERT_GE(lockedNotices.size(), 3);
    EXPECT_EQ(lockedNotices.front().value(QStringLiteral("ErrorCode")).toInt(), 705);
    EXPECT_EQ(lockedNotices.front().value(QStringLiteral("DeviceFriendlyName")).toString(),
              QStringLiteral("SamsungTV TV"));
    EXPECT_EQ(alertTitles(), QStringList{ORNXPlaybackTask::kTransportLockedMessage});
    EXPECT_EQ(controller->taskManager()->currentTask(), nullptr);
}

// 701 with no word left starts the reset sequence once; a 701 on its last action reports.
TEST_F(PlaybackTask, FallbackSequenceRunsOnce)
{
    tv.setTransport(QStringLiteral("PAUSED_PLAYBACK"));  // no Play appended: SetURI is the only word
    QList<ScriptedPlaybackRenderer::Outcome> faults;
    for (int i = 0; i < 20; ++i)
        faults << ScriptedPlaybackRenderer::fault(701, QStringLiteral("Transition not available"));
    tv.script(QStringLiteral("SetAVTransportURI"), faults);
    tv.script(QStringLiteral("Play"), faults);
    makeController(QStringLiteral("ScriptedTV"));
    play();
    advance(20000);
    // Four SetURI; the reset sequence once: Stop, SetURI (retries used up, so a 701 moves on),
    // the Play its Stop appended, whose 701 finds no word and no second fallback.
    EXPECT_EQ(tv.names(), (QStringList{"SetAVTransportURI", "SetAVTransportURI", "SetAVTransportURI",
                                       "SetAVTransportURI", "Stop", "SetAVTransportURI", "Play"}));
    EXPECT_EQ(alertTitles().size(), 1);
    EXPECT_EQ(controller->taskManager()->currentTask(), nullptr);
}

// An LG DLNA television that does not answer: its 5 s time-out is an error, not a success.
TEST_F(PlaybackTask, LGDLNATelevisionTimeOutIsReported)
{
    tv.setTransport(QStringLiteral("STOPPED"));
    tv.script(QStringLiteral("SetAVTransportURI"), {ScriptedPlaybackRenderer::silence()});
    makeController(QStringLiteral("LGDLNATV"));
    play();
    advance(800 + 4900);  // SetURI goes out after the initial pause
    EXPECT_NE(controller->taskManager()->currentTask(), nullptr) << "still waiting before 5 s";
    advance(200);
    EXPECT_EQ(tv.names(), QStringList{"SetAVTransportURI"}) << "no Play after the time-out";
    EXPECT_EQ(controller->taskManager()->currentTask(), nullptr);
    EXPECT_EQ(host->alerts().size(), 1u);
}

// "InitWithMp4" on a transport without media: no empty logo URI goes out first.
TEST_F(PlaybackTask, InitWithMp4SendsNoEmptyURI)
{
    tv.setTransport(QStringLiteral("NO_MEDIA_PRESENT"));
    makeController(QStringLiteral("ACRyan"));
    play();
    ASSERT_NE(playbackTask(), nullptr);
    EXPECT_EQ(playbackTask()->currentAction(), QStringLiteral("SetURI"));
    EXPECT_EQ(playbackTask()->actionSequence(), (QStringList{"SetURI", "Play"}));
    advance(12000);
    for (const auto& r : tv.received()) {
        if (r.name == QLatin1String("SetAVTransportURI")) {
            EXPECT_EQ(r.input(QStringLiteral("CurrentURI")), kMovie);
        }
    }
    EXPECT_EQ(tv.names(), (QStringList{"SetAVTransportURI", "Play"}));
}

// Families with clients of their own: what each client is handed, and the task's end.
TEST_F(PlaybackTask, OwnClientRowsHandOverAndFinish)
{
    struct Call {
        Family family;
        QString url;
    };
    QList<Call> calls;
    for (auto family :
         {Family::Cast, Family::Roku, Family::FireTV, Family::LG, Family::Samsung, Family::Relay})
        ORNXNativePlayback::install(family, {[&calls, family](const ORNXNativePlayback::Request& r) {
                                                 calls << Call{family, r.url};
                                             },
                                             {}});
    const struct {
        const char* name;
        int32_t kind;
        const char* alias;
        const char* uri;
        bool chromecast, roku, samsung;
        std::optional<Family> family;
        const char* expectedURL;  // "" : a "/mirror/<id>" URL
        bool alert;
    } cases[] = {
        {"cast mirror", ORNXRendererKindCast, "ScriptedTV", "mirror://OurScreen?noHWEncoder=true", true, true,
         false, Family::Cast, "mirror://OurScreen?alias=ScriptedTV", false},
        {"cast file", ORNXRendererKindCast, "ScriptedTV", "http://10.77.0.1:8080/movie.mp4", true, true,
         false, Family::Cast, "http://10.77.0.1:8080/movie.mp4", false},
        {"cast switched off", ORNXRendererKindCast, "ScriptedTV", "http://10.77.0.1:8080/movie.mp4", false,
         true, false, std::nullopt, nullptr, true},
        {"roku mirror", ORNXRendererKindRoku, "ScriptedTV", "mirror://OurScreen", true, true, false,
         Family::Roku, "", false},
        {"roku switched off", ORNXRendererKindRoku, "ScriptedTV", "mirror://OurScreen", true, false, false,
         std::nullopt, nullptr, true},
        {"relay", ORNXRendererKindRelay, "ScriptedTV", "mirror://OurScreen", true, true, false, Family::Relay,
         "mirror://OurScreen", false},
        {"samsung app switched off", ORNXRendererKindNativeApp, "ScriptedTV", "mirror://OurScreen", true,
         true, false, std::nullopt, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        features->chromecast = c.chromecast;
        features->roku = c.roku;
        features->samsungNative = c.samsung;
        makeController(QLatin1String(c.alias), c.kind);
        const size_t alertsBefore = host->alerts().size();
        play(QLatin1String(c.uri));
        advance(100);  // no initial delay for these devices
        EXPECT_TRUE(tv.names().isEmpty());
        EXPECT_EQ(controller->taskManager()->currentTask(), nullptr);
        EXPECT_EQ(host->alerts().size() - alertsBefore, c.alert ? 1u : 0u);
        if (!c.family) {
            EXPECT_TRUE(calls.isEmpty());
        } else {
            ASSERT_EQ(calls.size(), 1);
            EXPECT_EQ(calls.front().family, *c.family);
            if (QLatin1String(c.expectedURL).isEmpty()) {
                const QString url = calls.front().url;
                EXPECT_TRUE(url.startsWith(kServer + QStringLiteral("/mirror/"))) << url.toStdString();
                EXPECT_EQ(url.section(QLatin1Char('/'), -1).size(), 40);
            } else {
                EXPECT_EQ(calls.front().url, QLatin1String(c.expectedURL));
            }
        }
        controller->finish();
        settle();
    }
}

// A Fire TV found through DIAL plays through its receiver app, which is launched over DIAL;
// when it does not come up the playback fails with that reason, never through the Samsung
// client, whatever its switch.
TEST_F(PlaybackTask, DialFireTVLaunchesItsReceiverAppInsteadOfTheSamsungClient)
{
    QList<QString> samsungCalls;
    ORNXNativePlayback::install(Family::Samsung,
                                {[&](const ORNXNativePlayback::Request& r) { samsungCalls << r.url; }, {}});
    for (const std::optional<bool> answer : {std::optional<bool>(false), std::optional<bool>()}) {
        for (const bool samsung : {false, true}) {
            SCOPED_TRACE(testing::Message() << "launch " << (answer ? (*answer ? "YES" : "NO") : "impossible")
                                            << ", Samsung client " << (samsung ? "on" : "off"));
            features->samsungNative = samsung;
            const auto fireTV = std::make_shared<DialFireTV>(answer);
            makeController(fireTV);
            const size_t alertsBefore = host->alerts().size();
            play(kMovie);
            advance(100);
            EXPECT_EQ(fireTV->launches, 1);
            EXPECT_TRUE(samsungCalls.isEmpty());
            EXPECT_TRUE(tv.names().isEmpty());
            EXPECT_EQ(controller->taskManager()->currentTask(), nullptr);
            ASSERT_EQ(host->alerts().size() - alertsBefore, 1u);
            const QString alert = alertTitles().back();
            EXPECT_TRUE(alert.contains(QLatin1String("Fire TV"))) << alert.toStdString();
            EXPECT_FALSE(alert.contains(QLatin1String("Samsung"))) << alert.toStdString();
            controller->finish();
            settle();
        }
    }
}

// Mirroring to a DLNA television: the server's "/mirror/<id>" URL, whose metadata names the
// type the stream is served with (not the one of the item's file name, "dummy.ts");
// without a server address the task fails instead of handing over a dead URL.
TEST_F(PlaybackTask, MirrorURLForDLNATelevisionsAndNoneWithoutAServer)
{
    tv.setTransport(QStringLiteral("STOPPED"));
    makeController(QStringLiteral("ScriptedTV"));
    play(QStringLiteral("mirror://OurScreen?noHWEncoder=true"));
    item->setFilename(QStringLiteral("dummy.ts"));  // as the movie-player observer names it
    advance(2000);
    ASSERT_FALSE(tv.received().empty());
    const QString uri = tv.received().front().input(QStringLiteral("CurrentURI"));
    EXPECT_TRUE(uri.startsWith(kServer + QStringLiteral("/mirror/"))) << uri.toStdString();
    EXPECT_EQ(uri.section(QLatin1Char('/'), -1).size(), 40);
    const QString metadata = tv.received().front().input(QStringLiteral("CurrentURIMetaData"));
    EXPECT_TRUE(metadata.contains(
        QStringLiteral("protocolInfo=\"http-get:*:%1:*\"").arg(ORNXHLSClientContext::httpContentType())))
        << metadata.toStdString();
    controller->finish();
    settle();

    sdk->setHttpServerURL(QString());
    tv.reset();
    makeController(QStringLiteral("ScriptedTV"));
    play(QStringLiteral("mirror://OurScreen"));
    advance(2000);
    EXPECT_TRUE(tv.names().isEmpty());
    EXPECT_EQ(controller->taskManager()->currentTask(), nullptr);
    EXPECT_EQ(host->alerts().size(), 1u);
}

}  // namespace

namespace {

// A playing item that stands still for a second is buffering; one that moves is not.
TEST_F(PlaybackTask, BufferingWhileThePositionStandsStill)
{
    tv.setTransport(QStringLiteral("STOPPED"));
    makeController(QStringLiteral("ScriptedTV"));
    int changes = 0;
    ORNXNotifications::RegisterObserver(this, ORNX_MEDIA_RENDERER_BUFFERING_CHANGED,
                                        [&](const orv::Notification&) { ++changes; });
    tv.setPosition(0, 60);
    play();
    advance(2000);
    ASSERT_EQ(controller->state()->transportState(), ORNXRendererTransportStatePlaying);
    EXPECT_TRUE(controller->state()->isBuffering()) << "position 0";
    for (int second = 1; second <= 3; ++second) {
        tv.setPosition(second, 60);
        advance(500);
        EXPECT_FALSE(controller->state()->isBuffering()) << second;
        advance(400);
    }
    advance(1200);  // stands still at 3 s
    EXPECT_TRUE(controller->state()->isBuffering());
    EXPECT_GE(changes, 3);
    ORNXNotifications::UnregisterObserver(this);
}

// An item re-served from an HLS source that reaches its last second is stopped 4 s later,
// unless a new playback request comes first.
TEST_F(PlaybackTask, HLSItemIsStoppedNearItsEnd)
{
    for (const bool newRequest : {false, true}) {
        SCOPED_TRACE(newRequest ? "new request in between" : "left alone");
        tv.reset();
        tv.setTransport(QStringLiteral("STOPPED"));
        makeController(QStringLiteral("ScriptedTV"));
        item = ORNXMediaItem::createWithUri(kMovie, QStringLiteral("Stream"));
        item->setMediaType(1);
        item->mainResource()->setIsHLSProxy(true);
        item->mainResource()->setDuration(120);
        controller->addPlaybackTask(
            item, 1, ORNXPlaybackOptions::create(true, true, false, std::nullopt, std::nullopt));
        tv.setPosition(100, 120);
        advance(2500);
        ASSERT_EQ(controller->state()->transportState(), ORNXRendererTransportStatePlaying);
        tv.setPosition(119.2, 120);
        advance(200);
        EXPECT_TRUE(controller->shouldStopHLSPlayback());
        if (newRequest) play();
        advance(3700);
        EXPECT_FALSE(tv.names().contains(QStringLiteral("Stop")));
        advance(400);
        EXPECT_EQ(tv.names().contains(QStringLiteral("Stop")), !newRequest);
        controller->finish();
        settle();
    }
}

}  // namespace

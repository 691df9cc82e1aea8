// The playback state the device-and-media API publishes from the reports of the renderer
// controller and of the Cast, Roku and receiver-app clients, and the threads it publishes on.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <thread>

#include "DevicesAndMediaTestSupport.h"
#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXModel/MediaItems/ORNXMediaItem.h"
#include "ORNXModel/MediaItems/ORNXMediaItemResource.h"
#include "ORNXModel/MediaItems/ORNXMediaPlayList.h"
#include "ORNXModel/renderers/ORNXRendererDeviceState.h"
#include "cast/ChromecastController.h"
#include "cast/OCMediaStatus.h"
#include "facade/Orvantide_DevicesAndMedia.h"
#include "platform/NotificationCenter.h"
#include "support/RunLoop.h"

namespace dm_test {
namespace {

using testing_support::runMainThreadUntilIdle;

// Every announcement, as "property=value", and whether each came on the main thread.
class Announcements {
public:
    explicit Announcements(Orvantide_DevicesAndMedia& api)
    {
        using A = Orvantide_DevicesAndMedia;
        watch(api, &A::transportStateChanged, "transportState");
        watch(api, &A::trackPositionChanged, "trackPosition");
        watch(api, &A::durationChanged, "duration");
        watch(api, &A::relativePlaybackPositionChanged, "relative");
        watch(api, &A::volumeChanged, "volume");
        watch(api, &A::muteChanged, "mute");
        watch(api, &A::qualityTierChanged, "tier");
        watch(api, &A::playbackCompletedChanged, "completed");
        watch(api, &A::deviceCountChanged, "deviceCount");
    }
    QStringList take()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(seen_, {});
    }
    bool allOnMain() const { return offMain_ == 0; }

private:
    template <class T>
    void watch(Orvantide_DevicesAndMedia& api, void (Orvantide_DevicesAndMedia::*signal)(T), const char* name)
    {
        QObject::connect(
            &api, signal, &api,
            [this, name](T value) {
                if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++offMain_;
                std::lock_guard lock(mutex_);
                seen_.append(
                    QStringLiteral("%1=%2").arg(QLatin1String(name), QVariant::fromValue(value).toString()));
            },
            Qt::DirectConnection);
    }
    std::mutex mutex_;
    QStringList seen_;
    std::atomic<int> offMain_{0};
};

class PublishedState : public DevicesAndMediaTest {
protected:
    void SetUp() override
    {
        DevicesAndMediaTest::SetUp();
        api_ = Orvantide_DevicesAndMedia::sharedInstance();
        announcements_ = std::make_unique<Announcements>(*api_);
    }
    void post(const QString& name, const QVariantMap& userInfo = {}, std::shared_ptr<void> object = nullptr)
    {
        orv::Notification n;
        n.name = name;
        n.sender = object.get();
        n.object = std::move(object);
        n.userInfo = userInfo;
        orv::NotificationCenter::defaultCenter().post(n);
        runMainThreadUntilIdle();
    }
    // A renderer that reports `transport` with the given position info, playing an item of
    // `itemDuration` seconds (no current item with a negative duration).
    std::shared_ptr<TestRenderer> renderer(const QString& uuid, const QString& alias,
                                           const QString& transport, double trackDuration,
                                           double trackPosition, int64_t itemDuration = 0)
    {
        auto device = std::make_shared<KindDevice>(1, uuid, alias, QStringLiteral("10.0.0.1"));
        auto r = std::make_shared<TestRenderer>(device);
        auto state = std::make_shared<ORNXRendererDeviceState>();
        state->beginUpdates();
        state->didReceiveTransportInfo(transport, QStringLiteral("OK"), 1);
        state->didReceivePositionInfo(1, QStringLiteral("http://10.0.0.9/a.mp4"), QString(), trackDuration,
                                      trackPosition);
        state->endUpdates();
        r->setState(state);
        auto playlist = ORNXMediaPlayList::create();
        if (itemDuration >= 0)
            playlist->setCurrentMediaItem(ORNXMediaItem::createWithUri(
                QStringLiteral("http://10.0.0.9/a.mp4"), QStringLiteral("a"), itemDuration));
        r->setPlaylist(playlist);
        return r;
    }
    static QVariantMap castStatus(int64_t playerState, int64_t idleReason, double position, double duration)
    {
        auto status = std::make_shared<OCMediaStatus>(1, nullptr);
        status->setPlayerState(playerState);
        status->setIdleReason(idleReason);
        status->setStreamPosition(position);
        return {{ChromecastController::kStateKey, QVariant::fromValue(OCMediaStatusRef(status))},
                {ChromecastController::kDurationKey, duration}};
    }

    std::shared_ptr<Orvantide_DevicesAndMedia> api_;
    std::unique_ptr<Announcements> announcements_;
};

TEST_F(PublishedState, StartsStoppedWithTheBestTier)
{
    EXPECT_EQ(api_->transportState(), ORNXDeviceTransportStateStopped);
    EXPECT_EQ(api_->qualityTier(), 4);
    EXPECT_EQ(api_->relativePlaybackPosition(), 0);
    EXPECT_FALSE(api_->playbackRequested());
    EXPECT_EQ(Orvantide_DevicesAndMedia::relativePlaybackPositionForPostion(30, 0), 0);
    EXPECT_EQ(Orvantide_DevicesAndMedia::relativePlaybackPositionForPostion(30, 90), 33);
}

struct RendererRow {
    const char* name;
    const char* transport;
    double trackDuration, trackPosition;
    const char* alias;
    bool current;
    int64_t itemDuration;  // -1: the playlist has no current item
    QStringList expected;
    bool requested;
};

void PrintTo(const RendererRow& row, std::ostream* os)
{
    *os << row.name;
}

class RendererReports : public PublishedState, public ::testing::WithParamInterface<RendererRow> {};

TEST_P(RendererReports, PublishStateAndPositionOfTheCurrentRenderer)
{
    const RendererRow& row = GetParam();
    auto reporting =
        renderer(QStringLiteral("r"), QString::fromLatin1(row.alias), QString::fromLatin1(row.transport),
                 row.trackDuration, row.trackPosition, row.itemDuration);
    registry_->setRendererOverride(
        row.current ? reporting : renderer(QStringLiteral("other"), "SonyTV", "STOPPED", 0, 0));
    post(ORNX_DEVICE_STATE_CHANGED, {}, reporting);
    EXPECT_EQ(announcements_->take(), row.expected);
    EXPECT_EQ(api_->playbackRequested(), row.requested);
}

INSTANTIATE_TEST_SUITE_P(
    DevicesAndMedia, RendererReports,
    ::testing::Values(RendererRow{"Playing",
                                  "PLAYING",
                                  100,
                                  30,
                                  "SonyTV",
                                  true,
                                  0,
                                  {"relative=30", "trackPosition=30", "duration=100", "transportState=1"},
                                  true},
                      RendererRow{"MillisecondDurations",
                                  "PLAYING",
                                  5400000,
                                  60,
                                  "ToshibaTV",
                                  true,
                                  0,
                                  {"relative=1", "trackPosition=60", "duration=5400", "transportState=1"},
                                  true},
                      RendererRow{"DurationOfTheItem",
                                  "PAUSED_PLAYBACK",
                                  0,
                                  50,
                                  "SonyTV",
                                  true,
                                  200,
                                  {"relative=25", "trackPosition=50", "duration=200", "transportState=2"},
                                  true},
                      RendererRow{"AnotherRenderersReportIsNotPublished", "PLAYING", 100, 30, "SonyTV", false,
                                  0, QStringList(), false},
                      RendererRow{"TransitioningMovesOnlyTheState",
                                  "TRANSITIONING",
                                  100,
                                  30,
                                  "SonyTV",
                                  true,
                                  0,
                                  {"transportState=4"},
                                  true},
                      RendererRow{"StoppedIsNotARequest",
                                  "STOPPED",
                                  100,
                                  30,
                                  "SonyTV",
                                  true,
                                  0,
                                  {"relative=30", "trackPosition=30", "duration=100"},
                                  false},
                      RendererRow{"NoMediaPresent",
                                  "NO_MEDIA_PRESENT",
                                  0,
                                  0,
                                  "SonyTV",
                                  true,
                                  0,
                                  {"relative=0", "transportState=5"},
                                  false},
                      RendererRow{
                          "WithoutACurrentItemNothing", "PLAYING", 100, 30, "SonyTV", true, -1, {}, false}),
    [](const ::testing::TestParamInfo<RendererRow>& info) { return std::string(info.param.name); });

TEST_F(PublishedState, UnknownRendererCodeIsUndefinedAndTheStateIsAnnouncedOnlyOnChange)
{
    api_->copyState(7);
    api_->copyState(7);
    api_->copyState(5);  // buffering
    runMainThreadUntilIdle();
    EXPECT_EQ(announcements_->take(), (QStringList{"transportState=0", "transportState=6"}));
    EXPECT_TRUE(api_->playbackRequested());
}

// A new playback on a renderer whose last report was Playing (left over from a playback whose
// stop never reached it) reaches PLAYING without any change of the reported state: its start
// is announced all the same, and only while the current renderer plays.
TEST_F(PublishedState, PlaybackThatReachedPlayingIsAnnouncedOverAStalePlayingReport)
{
    auto playing =
        renderer(QStringLiteral("r"), QStringLiteral("SonyTV"), QStringLiteral("PLAYING"), 100, 30);
    registry_->setRendererOverride(playing);
    post(ORNX_DEVICE_STATE_CHANGED, {}, playing);
    ASSERT_TRUE(announcements_->take().contains(QStringLiteral("transportState=1")));
    post(ORNX_DEVICE_STATE_CHANGED, {}, playing);
    EXPECT_FALSE(announcements_->take().contains(QStringLiteral("transportState=1")));

    post(OrvantidePlaybackStarted);
    EXPECT_EQ(announcements_->take(), QStringList{QStringLiteral("transportState=1")});

    registry_->setRendererOverride(
        renderer(QStringLiteral("r"), QStringLiteral("SonyTV"), QStringLiteral("STOPPED"), 100, 30));
    post(OrvantidePlaybackStarted);
    EXPECT_TRUE(announcements_->take().isEmpty());
}

// A television used before is switched off while another one plays: its controller ends (and
// says Stopped of itself) but the current television's playback goes on. The current one's
// end, or any while none is current, is published.
TEST_F(PublishedState, ARendererThatEndsStopsThePublishedStateOnlyWhenItIsTheCurrentOne)
{
    // As the service manager installs it.
    struct Publisher {
        Publisher()
        {
            ORNXMediaRenderer::installTransportStatePublisher([](const ORNXMediaRenderer& r, int32_t code) {
                Orvantide_DevicesAndMedia::sharedInstance()->copyStateOfRenderer(r, code);
            });
        }
        ~Publisher() { ORNXMediaRenderer::installTransportStatePublisher(nullptr); }
    } publisher;
    auto bedroom =
        renderer(QStringLiteral("bedroom"), QStringLiteral("SonyTV"), QStringLiteral("STOPPED"), 0, 0);
    auto livingRoom =
        renderer(QStringLiteral("living"), QStringLiteral("SonyTV"), QStringLiteral("PLAYING"), 100, 30);
    registry_->setRendererOverride(livingRoom);
    post(ORNX_DEVICE_STATE_CHANGED, {}, livingRoom);
    ASSERT_EQ(api_->transportState(), ORNXDeviceTransportStatePlaying);
    announcements_->take();

    bedroom->finish();
    runMainThreadUntilIdle();
    EXPECT_EQ(api_->transportState(), ORNXDeviceTransportStatePlaying);
    EXPECT_TRUE(announcements_->take().isEmpty());

    livingRoom->finish();
    runMainThreadUntilIdle();
    EXPECT_EQ(announcements_->take(), QStringList{QStringLiteral("transportState=3")});

    api_->copyState(0);
    runMainThreadUntilIdle();
    registry_->setRendererOverride(nullptr);
    renderer(QStringLiteral("den"), QStringLiteral("SonyTV"), QStringLiteral("PLAYING"), 0, 0)->finish();
    runMainThreadUntilIdle();
    EXPECT_EQ(api_->transportState(), ORNXDeviceTransportStateStopped) << "no device is current";
}

TEST_F(PublishedState, RenderingControlAnnouncesVolumeAndMuteWhenTheyChange)
{
    auto r = renderer(QStringLiteral("r"), QStringLiteral("SonyTV"), QStringLiteral("PLAYING"), 0, 0);
    r->setRendererVolume(0.5f, true);
    post(ORNX_DEVICE_STATE_RENDERING_CONTROL_CHANGED, {}, r);
    post(ORNX_DEVICE_STATE_RENDERING_CONTROL_CHANGED, {}, r);
    post(ORNX_MEDIA_ITEM_PLAYBACK_STARTED, {}, r);
    EXPECT_EQ(announcements_->take(), (QStringList{"volume=0.5", "mute=true"}));
}

// The HTTP server reports the end of its last connection from its connection thread.
TEST_F(PublishedState, StopOfPlayingContentCompletesOnlyARequestedPlaybackThatStopped)
{
    const auto stopPlaying = [] {
        std::thread server([] { orv::NotificationCenter::defaultCenter().post(ORNXDidStopPlayingContent); });
        server.join();
        runMainThreadUntilIdle();
    };
    api_->copyState(0);  // PLAYING
    runMainThreadUntilIdle();
    stopPlaying();
    EXPECT_FALSE(api_->playbackCompleted()) << "still playing";
    api_->copyState(2);  // STOPPED
    runMainThreadUntilIdle();
    stopPlaying();
    EXPECT_TRUE(api_->playbackCompleted());
    EXPECT_FALSE(api_->playbackRequested());
    announcements_->take();
    stopPlaying();
    EXPECT_TRUE(announcements_->take().isEmpty()) << "no request left to complete";
}

TEST_F(PublishedState, CastStatusesAndDisconnections)
{
    post(ORNXChromecastRendererStateChangedNotificationForDeviceAndMedia,
         castStatus(OCMediaStatus::kPlayerStatePlaying, 0, 30, 90));
    EXPECT_EQ(announcements_->take(),
              (QStringList{"transportState=1", "trackPosition=30", "duration=90", "relative=33"}));

    post(ORNXChromecastRendererStateChangedNotificationForDeviceAndMedia,
         castStatus(OCMediaStatus::kPlayerStateIdle, OCMediaStatus::kIdleReasonFinished, 90, 90));
    EXPECT_EQ(announcements_->take(),
              (QStringList{"transportState=3", "completed=true", "trackPosition=90", "relative=100"}));
    EXPECT_EQ(log_.calls(), QStringList{"stopScreenGrabbing"});

    // An unchanged state neither completes nor stops grabbing again.
    api_->changePlaybackCompleted(false);
    log_.clear();
    post(ORNXChromecastRendererStateChangedNotificationForDeviceAndMedia,
         castStatus(OCMediaStatus::kPlayerStateIdle, OCMediaStatus::kIdleReasonFinished, 90, 90));
    EXPECT_FALSE(api_->playbackCompleted());
    EXPECT_TRUE(log_.calls().isEmpty());
    announcements_->take();

    // A disconnection resets, and tells the observers each time.
    for (int i = 0; i < 2; ++i) {
        post(ORNXChromecastRendererStateChangedNotificationForDeviceAndMedia);
        EXPECT_EQ(announcements_->take(), (QStringList{"transportState=3", "trackPosition=0", "relative=0"}));
    }
    EXPECT_EQ(log_.calls().size(), 2);

    post(ORNXChromecastRendererStateChangedNotificationForDeviceAndMedia,
         castStatus(OCMediaStatus::kPlayerStateIdle, OCMediaStatus::kIdleReasonNone, 0, 0));
    EXPECT_EQ(api_->transportState(), ORNXDeviceTransportStateUndefined);
}

TEST_F(PublishedState, CastAvailabilityMovesTheDeviceCountOnTopOfTheRegistry)
{
    add(std::make_shared<KindDevice>(1, QStringLiteral("a"), QStringLiteral("SonyTV"),
                                     QStringLiteral("10.0.0.1")));
    add(std::make_shared<KindDevice>(1, QStringLiteral("b"), QStringLiteral("SonyTV"),
                                     QStringLiteral("10.0.0.2")));
    runMainThreadUntilIdle();
    EXPECT_EQ(api_->deviceCount(), 2);
    post(ORNXChromecastRendererAvailabilityChangedNotificationForDeviceAndMedia);  // a Cast device went
                                                                                   // offline
    EXPECT_EQ(api_->deviceCount(), 1);
    post(ORNXChromecastRendererAvailabilityChangedNotificationForDeviceAndMedia, {{"online", true}});
    EXPECT_EQ(api_->deviceCount(), 2);
    EXPECT_EQ(announcements_->take(),
              (QStringList{"deviceCount=1", "deviceCount=2", "deviceCount=1", "deviceCount=2"}));
}

TEST_F(PublishedState, CastFailureAsksTheHostThenAlerts)
{
    const QVariantMap failure{{ChromecastController::kFailureReasonKey, 2},
                              {ChromecastController::kFailureHeaderKey, QStringLiteral("Playback Error")},
                              {ChromecastController::kFailureMessageKey, QStringLiteral("Failed")}};
    post(ORNXChromecastRendererPlaybackFailureNotificationForDeviceAndMedia, failure);
    delegate_->setShowAlertAnswer(true);
    post(ORNXChromecastRendererPlaybackFailureNotificationForDeviceAndMedia, failure);
    EXPECT_EQ(delegate_->alertTypesAsked(), (std::vector<int32_t>{2, 2}));
    ASSERT_EQ(delegate_->alerts().size(), 1u);
    EXPECT_EQ(delegate_->alerts()[0].title, QStringLiteral("Playback Error"));
    EXPECT_EQ(delegate_->alerts()[0].message, QStringLiteral("Failed"));
    EXPECT_EQ(delegate_->alerts()[0].type, 7);
    EXPECT_EQ(log_.calls(), (QStringList{"stopScreenGrabbing", "stopScreenGrabbing"}));
}

TEST_F(PublishedState, RokuProgress)
{
    post(ORNXRokuMediaPlaybackProgressNotificationForDeviceAndMedia,
         {{"status", "playing"}, {"session", "s1"}, {"duration", 200.0}, {"position", 50.0}});
    EXPECT_EQ(announcements_->take(),
              (QStringList{"transportState=1", "duration=200", "trackPosition=50", "relative=25"}));
    post(ORNXRokuMediaPlaybackProgressNotificationForDeviceAndMedia,
         {{"status", "finished"}, {"duration", 200.0}, {"position", 200.0}});
    EXPECT_EQ(announcements_->take(),
              (QStringList{"transportState=3", "completed=true", "trackPosition=200", "relative=100"}));
    EXPECT_EQ(log_.calls(), QStringList{"stopScreenGrabbing"});
    post(ORNXRokuMediaPlaybackProgressNotificationForDeviceAndMedia, {{"status", "Playing"}});
    EXPECT_EQ(announcements_->take(),
              (QStringList{"transportState=0", "duration=0", "trackPosition=0", "relative=0"}))
        << "outside the vocabulary; missing values count as 0";
}

TEST_F(PublishedState, ReceiverProgressSkipsMissingValues)
{
    post(ORNXLGTVWSMediaPlaybackProgressNotificationForDeviceAndMedia,
         {{"status", "buffering"}, {"duration", 60.0}, {"position", 6.0}, {"tier", 2}});
    EXPECT_EQ(announcements_->take(),
              (QStringList{"transportState=6", "duration=60", "trackPosition=6", "relative=10", "tier=2"}));
    post(ORNXLGTVWSMediaPlaybackProgressNotificationForDeviceAndMedia, {{"status", "none"}});
    EXPECT_EQ(announcements_->take(), QStringList{"transportState=5"});
    EXPECT_EQ(api_->qualityTier(), 2);
    EXPECT_EQ(api_->duration(), 60);
}

// This edition has neither the Samsung receiver app nor the relay: their reports are not
// followed. An API made while either switch is on follows them.
TEST_F(PublishedState, SamsungAndRelayProgressOnlyWithTheirSwitchesAtCreation)
{
    post(ORNXWSMediaPlaybackProgressNotificationForDeviceAndMedia, {{"status", "playing"}});
    EXPECT_EQ(api_->transportState(), ORNXDeviceTransportStateStopped);

    features_->samsungNative = true;
    auto withSamsung = std::make_shared<Orvantide_DevicesAndMedia>();
    features_->samsungNative = false;
    post(ORNXWSMediaPlaybackProgressNotificationForDeviceAndMedia, {{"status", "playing"}, {"tier", 3}});
    EXPECT_EQ(withSamsung->transportState(), ORNXDeviceTransportStatePlaying);
    EXPECT_EQ(withSamsung->qualityTier(), 3);
}

// Reports arrive on the Cast, Roku, WebSocket, UPnP and HTTP threads at once; they are applied
// one at a time on the main thread, so observers are told there, and never twice in a row of
// the same state.
TEST_F(PublishedState, ReportsFromManyThreadsAreAnnouncedOnTheMainThreadInOneOrder)
{
    std::vector<int32_t> states;
    QObject::connect(
        api_.get(), &Orvantide_DevicesAndMedia::transportStateChanged, api_.get(),
        [&](int32_t state) { states.push_back(state); }, Qt::DirectConnection);
    constexpr int kReports = 200;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    auto& center = orv::NotificationCenter::defaultCenter();
    threads.emplace_back([&] {
        while (!go) {
        }
        for (int i = 0; i < kReports; ++i)
            center.post(ORNXRokuMediaPlaybackProgressNotificationForDeviceAndMedia, nullptr,
                        {{"status", i % 2 ? "playing" : "paused"}, {"position", double(i)}});
    });
    threads.emplace_back([&] {
        while (!go) {
        }
        for (int i = 0; i < kReports; ++i)
            center.post(ORNXLGTVWSMediaPlaybackProgressNotificationForDeviceAndMedia, nullptr,
                        {{"status", i % 2 ? "buffering" : "stopped"}, {"tier", i % 4 + 1}});
    });
    threads.emplace_back([&] {
        while (!go) {
        }
        for (int i = 0; i < kReports; ++i) center.post(ORNXDidStopPlayingContent);
    });
    threads.emplace_back([&] {
        while (!go) {
        }
        for (int i = 0; i < kReports; ++i) api_->copyState(i % 6);
    });
    go = true;
    for (auto& t : threads) t.join();
    runMainThreadUntilIdle();
    EXPECT_TRUE(announcements_->allOnMain());
    ASSERT_FALSE(states.empty());
    for (size_t i = 1; i < states.size(); ++i) ASSERT_NE(states[i], states[i - 1]) << "at " << i;
    EXPECT_EQ(states.back(), api_->transportState());
}

}  // namespace
}  // namespace dm_test

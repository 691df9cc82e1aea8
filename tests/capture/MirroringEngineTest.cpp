// The session engine on a fake clock: start and its failures, the stop roads with their
// delays, a teardown left over from an old session, the activity watch ending stalled
// sessions, playback failures from other threads, and the stream-data hooks' answers.
// The pipeline objects are left out (the factories make none); the device manager and the
// device-and-media API are fakes the test drives.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "capture/DeviceManager.h"
#include "capture/DevicesAndMedia.h"
#include "capture/MPEG2TSDataProvider.h"
#include "capture/MirroringEngine.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "support/FakeTaskRunner.h"
#include "support/TimeScale.h"

namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kS = 1'000'000'000;

class FakeDevices : public DeviceManager {
public:
    QString currentDeviceAlias() const override
    {
        return device ? device->alias().value_or(QString()) : QString::fromLatin1(kAliasWithoutDevice);
    }
    bool isCurrentDeviceCMAF() const override { return cmaf; }
    bool isCurrentDeviceHLS() const override { return false; }
    std::shared_ptr<ORNXRendererDevice> currentDevice() const override { return device; }

    std::shared_ptr<ORNXRendererDevice> device;
    bool cmaf = false;
};

class FakeApi : public DevicesAndMedia::Api {
public:
    int32_t transportState() const override { return state.load(); }
    double trackPosition() const override { return position.load(); }
    double duration() const override { return 0; }
    int32_t qualityTier() const override { return 4; }
    void playMedia(const QUrl& url, const std::shared_ptr<ORNXRendererDevice>&, bool fromExtension) override
    {
        std::lock_guard lock(mutex);
        plays.push_back(url.toString());
        EXPECT_FALSE(fromExtension);
    }
    void stopMediaOnDevice(const std::shared_ptr<ORNXRendererDevice>&) override
    {
        std::lock_guard lock(mutex);
        ++stops;
    }
    Token addObserver(Observer observer) override
    {
        std::lock_guard lock(mutex);
        observers[next] = std::move(observer);
        return next++;
    }
    void removeObserver(Token token) override
    {
        std::lock_guard lock(mutex);
        observers.erase(token);
    }
    // Publishes a change as the API does: the value first, then the observers.
    void report(const QString& key)
    {
        std::vector<Observer> called;
        {
            std::lock_guard lock(mutex);
            for (auto& [token, observer] : observers) called.push_back(observer);
        }
        for (auto& observer : called) observer(key);
    }
    void reportState(int32_t value)
    {
        state.store(value);
        report(QStringLiteral("transportState"));
    }
    size_t observerCount()
    {
        std::lock_guard lock(mutex);
        return observers.size();
    }

    std::atomic<int32_t> state{0};
    std::atomic<double> position{0};
    std::mutex mutex;
    std::vector<QString> plays;
    int stops = 0;
    std::map<Token, Observer> observers;
    Token next = 1;
};

struct PostedError {
    int32_t code;
    int32_t stateWhenPosted;
    int64_t atNs;
};

class MirroringEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        devices_->device = std::make_shared<ORNXRendererDevice>();
        devices_->device->setFriendlyName(QStringLiteral("Living room"));
        devices_->device->setAlias(QStringLiteral("GenericTV"));
        DeviceManager::install(devices_);
        DevicesAndMedia::install(api_);
        MirroringEngine::Options o;
        o.controlRunner = &runner_;
        o.makeDataProvider = [this] { return makeProvider_ ? makeProvider_() : nullptr; };
        o.makeSampleProcessor = [] { return nullptr; };
        o.makeCaptureEngine = [] { return nullptr; };
        o.defineTargetStreamResolution = [] {};
        o.askSoundServer = [](auto answered) { answered(CaptureEngine::SoundAtStart{}); };
        o.startCapture = [this](const CaptureEngine::SoundAtStart&, std::function<void(int32_t)> done) {
            done(captureResult_);
        };
        engine_ = MirroringEngine::create(o);
        orv::NotificationCenter::defaultCenter().addObserver(
            this, MirroringEngineErrorNotification,
            [this](const orv::Notification& n) {
                std::lock_guard lock(mutex_);
                errors_.push_back({n.userInfo.value(QStringLiteral("ErrorCode")).toInt(),
                                   engine_->currentState(), orv::nowNs()});
            },
            engine_.get());
    }
    void TearDown() override
    {
        orv::NotificationCenter::defaultCenter().removeObserver(this);
        engine_->stopStreamGeneration();
        runner_.runUntilIdle();
        engine_.reset();
        DeviceManager::install(nullptr);
        DevicesAndMedia::install(nullptr);
    }
    std::vector<PostedError> errors()
    {
        std::lock_guard lock(mutex_);
        return errors_;
    }
    // Starts a session and lets the watch timer come up.
    void start()
    {
        engine_->startMirroring();
        runner_.runUntilIdle();
    }
    void requestData()
    {
        engine_->readDataOfLength(188 * 10, [](const QByteArray&, bool) {});
    }

    orv::FakeClock clock_;
    orv::ScopedClock installed_{clock_};
    orv::FakeTaskRunner runner_{clock_};
    std::shared_ptr<FakeDevices> devices_ = std::make_shared<FakeDevices>();
    std::shared_ptr<FakeApi> api_ = std::make_shared<FakeApi>();
    std::shared_ptr<MirroringEngine> engine_;
    int32_t captureResult_ = 0;
    std::function<std::shared_ptr<MPEG2TSDataProvider>()> makeProvider_;
    std::mutex mutex_;
    std::vector<PostedError> errors_;
};

TEST_F(MirroringEngineTest, StartWithoutADeviceStaysIdleAndPostsNothing)
{
    devices_->device = nullptr;
    std::vector<int32_t> states;
    QObject::connect(engine_.get(), &MirroringEngine::currentStateChanged,
                     [&](int32_t s) { states.push_back(s); });
    start();
    EXPECT_EQ(states, (std::vector<int32_t>{2, 1}));
    EXPECT_TRUE(api_->plays.empty());
    EXPECT_FALSE(engine_->hasActivityCheckTimer());
    EXPECT_TRUE(errors().empty());
}

TEST_F(MirroringEngineTest, CaptureFailurePostsItsCodeWhileStartingAndNeverPlays)
{
    for (const auto& [result, code] : {std::pair{1, 106}, std::pair{2, 107}}) {
        captureResult_ = result;
        start();
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(errors().back().code, code);
        EXPECT_EQ(errors().back().stateWhenPosted, MirroringEngine::MirroringEngineStateStarting);
        EXPECT_EQ(engine_->currentState(), MirroringEngine::MirroringEngineStateIdle);
        EXPECT_TRUE(api_->plays.empty());
        EXPECT_EQ(api_->observerCount(), 0u);  // observation never began
        EXPECT_FALSE(engine_->hasActivityCheckTimer());
        runner_.advanceMs(60'000);  // and no watch ends it again
        EXPECT_EQ(errors().size(), 1u);
        std::lock_guard lock(mutex_);
        errors_.clear();
    }
}

TEST_F(MirroringEngineTest, StartPlaysTheLiveStreamAndFollowsThePlayingReport)
{
    start();
    // (As a URL the pseudo host reads in lower case; the device layer matches the scheme.)
    EXPECT_EQ(api_->plays, (std::vector<QString>{QUrl(QStringLiteral("mirror://OurScreen")).toString()}));
    EXPECT_TRUE(engine_->hasActivityCheckTimer());
    EXPECT_EQ(engine_->currentState(), MirroringEngine::MirroringEngineStateStarting);
    api_->reportState(1);
    EXPECT_EQ(engine_->currentState(), MirroringEngine::MirroringEngineStateMirroring);
    EXPECT_TRUE(engine_->didTVStartPlaying());
    runner_.advanceMs(2500);
    EXPECT_DOUBLE_EQ(engine_->mirroringDuration(), 2.0);  // updated by each check
}

struct StopCase {
    const char* name;
    const char* alias;
    int32_t stateAtStop;                     // the API's transport state when the stop begins
    std::optional<int64_t> stoppedReportMs;  // when the device reports Stopped
    int64_t teardownMs;                      // when the engine is idle again
    int stopCommands;
    bool reportedPlaying = true;  // false: the stop comes while the start is under way
};

class MirroringEngineStopTest : public MirroringEngineTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(MirroringEngineStopTest, TearsDownOnTheDevicesReportOrAfterSixSeconds)
{
    const StopCase& c = GetParam();
    devices_->device->setAlias(QString::fromLatin1(c.alias));
    start();
    if (c.reportedPlaying) api_->reportState(1);
    api_->state.store(c.stateAtStop);
    int completions = 0;
    engine_->stopMirroringWithCompletionBlock([&] {
        ++completions;
        EXPECT_EQ(engine_->currentState(), MirroringEngine::MirroringEngineStateIdle);
    });
    EXPECT_EQ(engine_->currentState(), MirroringEngine::MirroringEngineStateStopping);
    EXPECT_FALSE(engine_->hasActivityCheckTimer());
    EXPECT_EQ(api_->stops, c.stopCommands);
    int64_t idleAtMs = -1;
    for (int64_t t = 1; t <= c.teardownMs + 1 && idleAtMs < 0; ++t) {
        runner_.advanceMs(1);
        if (c.stoppedReportMs && t == *c.stoppedReportMs) api_->reportState(3);
        if (engine_->currentState() == MirroringEngine::MirroringEngineStateIdle) idleAtMs = t;
    }
    EXPECT_EQ(idleAtMs, c.teardownMs);
    runner_.advanceMs(20'000);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(api_->observerCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, MirroringEngineStopTest,
    ::testing::Values(StopCase{"rokuStoppedAfterOneSecond", "ROKU", 1, 1000, 5000, 1},
                      StopCase{"genericStoppedAfterOneSecond", "GenericTV", 1, 1000, 1000, 1},
                      StopCase{"genericNeverReportingStopped", "GenericTV", 1, std::nullopt, 6000, 1},
                      StopCase{"sonyNeverReportingStopped", "SonyTV", 1, std::nullopt, 10000, 1},
                      StopCase{"alreadyStoppedGetsNoStopCommand", "GenericTV", 3, std::nullopt, 6000, 0},
                      // The play command is on its way: the stop must follow it to the device.
                      StopCase{"stoppedBeforeTheStartGetsAStopCommand", "GenericTV", 3, std::nullopt, 6000, 1,
                               false}),
    [](const auto& info) { return std::string(info.param.name); });

// A late Stopped report gives a delayed alias two teardowns (4 s after the report, and 4 s
// after the 6 s step); the restart that the first one completes must survive the second.
TEST_F(MirroringEngineTest, TeardownScheduledForAnOldSessionLeavesANewOneRunning)
{
    devices_->device->setAlias(QStringLiteral("ROKU"));
    start();
    api_->reportState(1);
    engine_->restartMirroringOrStartIfIdle(false);
    runner_.advanceMs(3000);
    api_->reportState(3);     // teardown due at 7 s
    runner_.advanceMs(3000);  // the 6 s step finds the session still stopping: another at 10 s
    EXPECT_EQ(engine_->currentState(), MirroringEngine::MirroringEngineStateStopping);
    runner_.advanceMs(1000);  // 7 s: torn down, and the completion starts the new session
    ASSERT_EQ(api_->plays.size(), 2u);
    EXPECT_EQ(engine_->currentState(), MirroringEngine::MirroringEngineStateStarting);
    api_->reportState(1);
    runner_.advanceMs(5000);  // past the old session's second teardown
    EXPECT_EQ(engine_->currentState(), MirroringEngine::MirroringEngineStateMirroring);
    EXPECT_TRUE(engine_->hasActivityCheckTimer());
    EXPECT_FALSE(engine_->isDisabledKVO());
    EXPECT_TRUE(errors().empty());
}

TEST_F(MirroringEngineTest, SilentDeviceEndsWith102AfterTheTeardown)
{
    start();
    api_->reportState(1);
    runner_.advanceMs(200);
    requestData();
    const int64_t requested = orv::nowNs();
    runner_.advanceMs(29'800);  // the checks up to 29.8 s after the request
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(engine_->currentState(), MirroringEngine::MirroringEngineStateMirroring);
    runner_.advanceMs(1000);  // the check at 30.8 s stops the session
    EXPECT_EQ(engine_->currentState(), MirroringEngine::MirroringEngineStateStopping);
    EXPECT_TRUE(errors().empty());  // the error follows the teardown
    runner_.advanceMs(6000);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].code, 102);
    EXPECT_EQ(errors()[0].stateWhenPosted, MirroringEngine::MirroringEngineStateIdle);
    EXPECT_GT(errors()[0].atNs - requested, 30 * kS);
    runner_.advanceMs(60'000);
    EXPECT_EQ(errors().size(), 1u);  // one session, one error
}

TEST_F(MirroringEngineTest, PositionUpdatesGive101OnlyFromTheFifthOn)
{
    for (int updates : {4, 5}) {
        start();
        api_->reportState(1);
        api_->report(QStringLiteral("trackPosition"));  // before any request: not counted
        requestData();
        for (int i = 0; i < updates; ++i) {
            api_->position.store(i);
            api_->report(QStringLiteral("trackPosition"));
        }
        EXPECT_EQ(engine_->trackPositionUpdatesCount(), uint64_t(updates));
        // Data keeps coming; positions stop.
        for (int s = 0; s < 45 && errors().empty(); ++s) {
            requestData();
            runner_.advanceMs(1000);
        }
        runner_.runUntilIdle();
        if (updates == 4) {
            EXPECT_TRUE(errors().empty());
            engine_->stopStreamGeneration();
            runner_.runUntilIdle();
        } else {
            ASSERT_EQ(errors().size(), 1u);
            EXPECT_EQ(errors()[0].code, 101);
        }
    }
}

TEST_F(MirroringEngineTest, PlaybackFailureFromAnyThreadStopsWith105)
{
    start();
    std::thread([&] { engine_->playbackFailedWithError(7); }).join();
    runner_.runUntilIdle();
    EXPECT_EQ(engine_->currentState(), MirroringEngine::MirroringEngineStateStopping);
    runner_.advanceMs(6000);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].code, 105);
    EXPECT_EQ(errors()[0].stateWhenPosted, MirroringEngine::MirroringEngineStateIdle);
}

// A played file's failure comes through the same delegate call; with no session to stop the
// engine stays idle and the file screen hears of it at once, not after a teardown's wait.
TEST_F(MirroringEngineTest, PlaybackFailureWithoutASessionIsPostedAtOnceAndLeavesTheEngineIdle)
{
    std::vector<int32_t> states;
    QObject::connect(engine_.get(), &MirroringEngine::currentStateChanged,
                     [&](int32_t s) { states.push_back(s); });
    std::thread([&] { engine_->playbackFailedWithError(6); }).join();
    runner_.runUntilIdle();
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].code, 105);
    EXPECT_EQ(errors()[0].stateWhenPosted, MirroringEngine::MirroringEngineStateIdle);
    EXPECT_TRUE(states.empty()) << "no stopping state for a session that does not exist";
    EXPECT_EQ(api_->stops, 0) << "the file's own screen stops it";
    runner_.advanceMs(20'000);
    EXPECT_EQ(errors().size(), 1u);
}

TEST_F(MirroringEngineTest, TSReadWithoutAProviderAnswersNullPacketsWithTheDevicesPacketSize)
{
    for (const auto& [alias, use192] :
         {std::pair{"SonyTV", true}, std::pair{"GenericTV", false}, std::pair{"", false}}) {
        if (*alias)
            devices_->device->setAlias(QString::fromLatin1(alias));
        else
            devices_->device = nullptr;
        int calls = 0;
        QByteArray data;
        bool flag = !use192;
        EXPECT_TRUE(engine_->readDataOfLength(1316, [&](const QByteArray& d, bool f) {
            ++calls;
            data = d;
            flag = f;
        }));
        EXPECT_EQ(calls, 1) << alias;
        EXPECT_EQ(data, MPEG2TSDataProvider::nullTSPacketsOfSize(18'800)) << alias;
        EXPECT_EQ(flag, use192) << alias;
    }
    EXPECT_TRUE(engine_->lastTvDataRequestTime());  // recorded also without a session
}

// The session's provider answers later, from its own queue; the caller is never held. A read
// still waiting when the session ends gets null packets.
TEST_F(MirroringEngineTest, TSReadOfASessionIsAnsweredByTheProviderLater)
{
    makeProvider_ = [] {
        return std::make_shared<MPEG2TSDataProvider>(false, [] { return QStringLiteral("GenericTV"); });
    };
    start();
    ASSERT_TRUE(engine_->tsDataProvider());
    std::mutex m;
    std::condition_variable cv;
    std::optional<QByteArray> answer;
    engine_->readDataOfLength(188 * 100, [&](const QByteArray& data, bool) {
        std::lock_guard lock(m);
        answer = data;
        cv.notify_all();
    });
    {
        std::lock_guard lock(m);
        EXPECT_FALSE(answer);  // no stream data yet
    }
    engine_->stopStreamGeneration();
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, testing_support::scaled(std::chrono::seconds(5)),
                            [&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, MPEG2TSDataProvider::nullTSPacketsOfSize(18'800));
}

// A television's GET asks the session's encoder for a key frame at once and for more a moment
// later (players that drop what they probed, and Kodi, set up their streams on the first and
// need a later one); a session that ended in between is left alone.
TEST_F(MirroringEngineTest, TelevisionsGETAsksForAKeyFrameNowAndMoreAMomentLater)
{
    EXPECT_FALSE(engine_->resetStream());  // no session: no key frame to promise
    makeProvider_ = [] {
        return std::make_shared<MPEG2TSDataProvider>(false, [] { return QStringLiteral("GenericTV"); });
    };
    start();
    const auto provider = engine_->tsDataProvider();
    ASSERT_TRUE(provider);
    EXPECT_TRUE(engine_->resetStream());
    EXPECT_TRUE(provider->takeKeyFrameRequest());
    // A reader that keeps nothing of its probe (32 KB, read within a quarter second) decodes
    // from the next key frame: it comes soon after.
    runner_.advance(350'000'000);
    EXPECT_TRUE(provider->takeKeyFrameRequest());
    // Kodi's probe reads half a second of stream from the first key frame and then wants
    // another: one comes soon after that point, and one more by a second after the GET.
    runner_.advance(150'000'000);
    EXPECT_FALSE(provider->takeKeyFrameRequest());
    runner_.advance(300'000'000);
    EXPECT_TRUE(provider->takeKeyFrameRequest());
    runner_.advance(200'000'000);
    EXPECT_TRUE(provider->takeKeyFrameRequest());
    runner_.advance(10'000'000'000);
    EXPECT_FALSE(provider->takeKeyFrameRequest());
}

TEST_F(MirroringEngineTest, CMAFReadWithoutAMuxerWaitsOnlyForASessionThatMakesOne)
{
    struct Answer {
        int calls = 0;
        QByteArray data;
    };
    auto read = [&](Answer& a) {
        return engine_->readCMAFFragmentsOfMaxLength(
            65536, 0, [&a](const QByteArray& d, int64_t, int64_t, int64_t, int64_t) {
                ++a.calls;
                a.data = d;
            });
    };
    // Idle engine: answered once the wait limit passes.
    Answer idle;
    EXPECT_TRUE(read(idle));
    EXPECT_EQ(idle.calls, 0);
    runner_.advance(MirroringEngine::kCMAFMuxerWaitLimitNs - 1);
    EXPECT_EQ(idle.calls, 0);
    runner_.advance(1);
    EXPECT_EQ(idle.calls, 1);
    EXPECT_TRUE(idle.data.isEmpty());

    // A CMAF session makes its muxer with its first frame, which a slow start brings late:
    // its read waits past the limit, and the session's end answers it, once.
    devices_->cmaf = true;
    start();
    Answer inSession;
    read(inSession);
    runner_.advance(3 * MirroringEngine::kCMAFMuxerWaitLimitNs);
    EXPECT_EQ(inSession.calls, 0);
    engine_->stopStreamGeneration();
    EXPECT_EQ(inSession.calls, 1);
    runner_.advance(3 * MirroringEngine::kCMAFMuxerWaitLimitNs);
    EXPECT_EQ(inSession.calls, 1);

    // An MPEG-TS session makes no muxer: its stray CMAF read is answered at the limit.
    devices_->cmaf = false;
    start();
    Answer tsSession;
    read(tsSession);
    runner_.advance(MirroringEngine::kCMAFMuxerWaitLimitNs);
    EXPECT_EQ(tsSession.calls, 1);
    EXPECT_TRUE(tsSession.data.isEmpty());
}

}  // namespace

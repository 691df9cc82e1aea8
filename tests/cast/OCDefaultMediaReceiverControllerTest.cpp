// The receiver controller (launch recognition, receiver status, the status poll) and the
// heartbeat channel, on a recording connection.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "RecordingTransport.h"
#include "cast/OCCastConstants.h"
#include "cast/OCDefaultMediaReceiverController.h"
#include "cast/OCDefaultMediaReceiverControllerDelegate.h"
#include "cast/OCHeartbeatChannel.h"
#include "cast/OCMediaControlChannel.h"
#include "platform/Clock.h"
#include "support/FakeTaskRunner.h"

namespace {

const QString kApp = QStringLiteral("7C41D39E");

struct RecordingDelegate : OCDefaultMediaReceiverControllerDelegate {
    int launched = 0;
    std::vector<QJsonValue> launchErrors;
    std::vector<OCMediaReceiverStatus> statuses;
    std::vector<OCMediaStatusRef> mediaStatuses;
    void applicationDidLaunchSuccessfully() override { ++launched; }
    void applicationFailedToLaunchWithError(const QJsonValue& reason) override
    {
        launchErrors.push_back(reason);
    }
    void mediaDidLoadSuccessfully(int64_t) override {}
    void mediaReceiverControllerStatusDidUpdate(OCDefaultMediaReceiverController&,
                                                const OCMediaReceiverStatus& status) override
    {
        statuses.push_back(status);
    }
    void mediaReceiverControllerMediaStatusDidUpdate(OCDefaultMediaReceiverController&,
                                                     const OCMediaStatusRef& status) override
    {
        mediaStatuses.push_back(status);
    }
};

QString receiverStatus(const QJsonObject& status)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"type", "RECEIVER_STATUS"}, {"requestId", 1}, {"status", status}})
            .toJson());
}

QJsonObject withApp(const QString& transportId, QJsonObject status = {})
{
    status.insert("applications",
                  QJsonArray{QJsonObject{{"appId", "OTHER"}, {"transportId", "t-other"}},
                             QJsonObject{{"appId", kApp},
                                         {"displayName", "Receiver"},
                                         {"namespaces", QJsonArray{QJsonObject{{"name", "x"}}}},
                                         {"statusText", "Running"},
                                         {"transportId", transportId}}});
    return status;
}

class ReceiverController : public ::testing::Test {
protected:
    void SetUp() override
    {
        transport_ = std::make_shared<RecordingTransport>(runner_);
        controller_->setChromecastAppID(kApp);
        controller_->setDelegate(delegate_);
        ASSERT_TRUE(transport_->addChannel(controller_));
    }
    void receive(const QString& text) { transport_->receive(OCCastConstants::kReceiverNamespace, text); }
    void mediaStatus(const char* playerState)
    {
        transport_->receive(OCCastConstants::kMediaNamespace,
                            QStringLiteral("{\"type\":\"MEDIA_STATUS\",\"status\":[{\"mediaSessionId\":1,"
                                           "\"playerState\":\"%1\"}]}")
                                .arg(QLatin1String(playerState)));
    }

    orv::FakeClock clock_;
    orv::ScopedClock installed_{clock_};
    orv::FakeTaskRunner runner_{clock_};
    std::shared_ptr<RecordingTransport> transport_;
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
    std::shared_ptr<OCDefaultMediaReceiverController> controller_ =
        OCDefaultMediaReceiverController::create(OCCastConstants::kReceiverNamespace);
};

TEST_F(ReceiverController, StatusListingTheApplicationCompletesTheLaunchOnce)
{
    EXPECT_TRUE(controller_->senderId().startsWith("sender-"));
    receive(receiverStatus(withApp("transport-9")));
    receive(receiverStatus(withApp("transport-9")));
    EXPECT_EQ(delegate_->launched, 1);
    EXPECT_EQ(delegate_->statuses.size(), 2u);
    const auto connects = transport_->sentOfType("CONNECT");
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].nameSpace, OCCastConstants::kConnectionNamespace);
    EXPECT_EQ(connects[0].sourceId, controller_->senderId());
    EXPECT_EQ(connects[0].destinationId, QStringLiteral("transport-9"));
    EXPECT_EQ(transport_->channel(OCCastConstants::kMediaNamespace), controller_->mediaChannel());
    const auto requests = transport_->sentOfType("GET_STATUS");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].nameSpace, OCCastConstants::kMediaNamespace);
    EXPECT_EQ(requests[0].sourceId, controller_->senderId());
    EXPECT_EQ(requests[0].destinationId, QStringLiteral("transport-9"));
}

struct StatusCase {
    const char* name;
    QJsonObject first;
    QJsonObject second;
    bool activeInput;
    bool standBy;
    float level;
    bool muted;
    int applications;
};

class ReceiverStatuses : public ReceiverController, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ReceiverStatuses, FieldsKeepTheirValueWhenLeftOut)
{
    const StatusCase& c = GetParam();
    receive(receiverStatus(c.first));
    receive(receiverStatus(c.second));
    const OCMediaReceiverStatus status = controller_->status();
    EXPECT_EQ(status.isActiveInput, c.activeInput);
    EXPECT_EQ(status.isStandBy, c.standBy);
    EXPECT_FLOAT_EQ(status.volumeLevel, c.level);
    EXPECT_EQ(status.volumeMuted, c.muted);
    EXPECT_EQ(status.applications.size(), c.applications);
}

const QJsonObject kFull = withApp("t", {{"isActiveInput", true},
                                        {"isStandBy", false},
                                        {"volume", QJsonObject{{"level", 0.25}, {"muted", true}}}});

INSTANTIATE_TEST_SUITE_P(
    Table, ReceiverStatuses,
    ::testing::Values(
        StatusCase{"MissingVolumeKeepsIt", kFull, QJsonObject{{"isActiveInput", false}}, false, false, 0.25f,
                   true, 2},
        StatusCase{"MissingApplicationsKeepsThem", kFull,
                   QJsonObject{{"volume", QJsonObject{{"level", 1.0}}}}, true, false, 1.0f, true, 2},
        StatusCase{"EmptyApplicationsClearThem", kFull, QJsonObject{{"applications", QJsonArray{}}}, true,
                   false, 0.25f, true, 0},
        StatusCase{"StandBy", kFull, QJsonObject{{"isStandBy", true}}, true, true, 0.25f, true, 2},
        StatusCase{"NullCountsAsMissing", kFull,
                   QJsonObject{{"isActiveInput", QJsonValue::Null},
                               {"volume", QJsonObject{{"muted", QJsonValue::Null}}}},
                   true, false, 0.25f, true, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReceiverController, TheAwaitedApplicationReadsReadyToCast)
{
    receive(receiverStatus(withApp("transport-1")));
    ASSERT_EQ(delegate_->statuses.size(), 1u);
    const auto& applications = delegate_->statuses[0].applications;
    ASSERT_EQ(applications.size(), 2);
    EXPECT_EQ(applications[0].statusText, QString()) << "other applications stay as sent";
    EXPECT_EQ(applications[1].statusText, QStringLiteral("Ready To Cast"));
    EXPECT_EQ(applications[1].displayName, QStringLiteral("Receiver"));
    EXPECT_EQ(applications[1].namespaces.size(), 1);
}

TEST_F(ReceiverController, StandByKeepsTheLaunchWaitingUntilItEnds)
{
    receive(receiverStatus(withApp("transport-1", {{"isStandBy", true}})));
    EXPECT_EQ(delegate_->launched, 0);
    EXPECT_TRUE(controller_->transportId().isEmpty());
    EXPECT_EQ(delegate_->statuses.size(), 1u);
    receive(receiverStatus(withApp("transport-1", {{"isStandBy", false}})));
    EXPECT_EQ(delegate_->launched, 1);
}

TEST_F(ReceiverController, StatusWithoutTheApplicationCallsNothing)
{
    receive(receiverStatus(
        {{"applications", QJsonArray{QJsonObject{{"appId", "OTHER"}, {"transportId", "t"}}}}}));
    EXPECT_TRUE(delegate_->statuses.empty());
    EXPECT_EQ(delegate_->launched, 0);
}

TEST_F(ReceiverController, LaunchErrorReachesTheDelegateAndTheLaunchStillCounts)
{
    receive(QStringLiteral("{\"type\":\"LAUNCH_ERROR\",\"reason\":\"NOT_FOUND\"}"));
    ASSERT_EQ(delegate_->launchErrors.size(), 1u);
    EXPECT_EQ(delegate_->launchErrors[0].toString(), QStringLiteral("NOT_FOUND"));
    receive(receiverStatus(withApp("transport-1")));
    EXPECT_EQ(delegate_->launched, 1);
}

TEST_F(ReceiverController, WhilePlayingTheStatusIsPolledOncePerSecondByOneChain)
{
    receive(receiverStatus(withApp("transport-1")));
    transport_->clearSent();
    mediaStatus("PLAYING");
    mediaStatus("PLAYING");  // unsolicited statuses start no second chain
    mediaStatus("PLAYING");
    EXPECT_EQ(delegate_->mediaStatuses.size(), 3u);
    runner_.advanceMs(999);
    EXPECT_TRUE(transport_->sentOfType("GET_STATUS").empty());
    runner_.advanceMs(1);
    EXPECT_EQ(transport_->sentOfType("GET_STATUS").size(), 1u);
    mediaStatus("PLAYING");  // the answer
    runner_.advanceMs(1000);
    EXPECT_EQ(transport_->sentOfType("GET_STATUS").size(), 2u);
    mediaStatus("PAUSED");
    runner_.advanceMs(5000);
    EXPECT_EQ(transport_->sentOfType("GET_STATUS").size(), 2u) << "the chain ends with the first other state";
}

TEST_F(ReceiverController, CommandsGoThroughTheMediaChannel)
{
    receive(receiverStatus(withApp("transport-1")));
    mediaStatus("PLAYING");
    transport_->clearSent();
    controller_->loadMediaFromURL(QStringLiteral("http://h/s"), QStringLiteral("video/mp4"), true);
    controller_->pause();
    controller_->seekToPosition(7);
    controller_->stop();
    QStringList types;
    for (const auto& sent : transport_->sent()) types << sent.json().value("type").toString();
    EXPECT_EQ(types, (QStringList{"LOAD", "PAUSE", "SEEK", "APP_UPDATE", "STOP"}));
    const auto load = transport_->sentOfType("LOAD").at(0).json();
    EXPECT_EQ(load.value("media").toObject().value("streamType").toInt(), 2);
    EXPECT_EQ(load.value("media").toObject().value("streamDuration").toDouble(-1), 0.0);
}

TEST(HeartbeatChannel, OnePingWhenRegisteredAndAPongForEachPing)
{
    orv::FakeClock clock;
    orv::FakeTaskRunner runner(clock);
    auto transport = std::make_shared<RecordingTransport>(runner);
    auto heartbeat = std::make_shared<OCHeartbeatChannel>();
    EXPECT_FALSE(heartbeat->sendTextMessage(QStringLiteral("{}"))) << "never registered";
    ASSERT_TRUE(transport->addChannel(heartbeat));
    transport->receive(OCCastConstants::kHeartbeatNamespace, QStringLiteral("{\"type\":\"PING\"}"));
    transport->receive(OCCastConstants::kHeartbeatNamespace, QStringLiteral("{\"type\":\"PONG\"}"));
    transport->receive(OCCastConstants::kHeartbeatNamespace, QStringLiteral("PING"));
    QStringList texts;
    for (const auto& sent : transport->sent()) {
        texts << sent.text;
        EXPECT_EQ(sent.nameSpace, OCCastConstants::kHeartbeatNamespace);
        EXPECT_EQ(sent.sourceId, QStringLiteral("sender-0"));
        EXPECT_EQ(sent.destinationId, QStringLiteral("receiver-0"));
    }
    EXPECT_EQ(texts, (QStringList{"{\"type\":\"PING\"}", "{\"type\":\"PONG\"}", "{\"type\":\"PONG\"}"}));
    EXPECT_EQ(heartbeat->generateRequestID(), 1);
    EXPECT_EQ(heartbeat->generateRequestID(), 2);
}

TEST(HeartbeatChannel, KeepsPingingWhileRegisteredSoTheReceiverKeepsTheConnection)
{
    // A receiver drops a sender that stops sending PINGs, whatever PINGs of its own it sends.
    orv::FakeClock clock;
    orv::FakeTaskRunner runner(clock);
    auto transport = std::make_shared<RecordingTransport>(runner);
    auto heartbeat = std::make_shared<OCHeartbeatChannel>();
    ASSERT_TRUE(transport->addChannel(heartbeat));
    EXPECT_EQ(transport->sentOfType("PING").size(), 1u);
    runner.advance(OCHeartbeatChannel::kPingIntervalNs - 1);
    EXPECT_EQ(transport->sentOfType("PING").size(), 1u);
    runner.advance(1);
    EXPECT_EQ(transport->sentOfType("PING").size(), 2u);
    runner.advance(3 * OCHeartbeatChannel::kPingIntervalNs);
    EXPECT_EQ(transport->sentOfType("PING").size(), 5u);

    ASSERT_TRUE(transport->removeChannel(heartbeat));
    runner.advance(3 * OCHeartbeatChannel::kPingIntervalNs);
    EXPECT_EQ(transport->sentOfType("PING").size(), 5u) << "no PING once the channel left its connection";
}

}  // namespace

// The media channel: the statuses it builds from the receiver application's messages and the
// commands it sends.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "RecordingTransport.h"
#include "cast/OCCastConstants.h"
#include "cast/OCMediaControlChannel.h"
#include "cast/OCMediaControlChannelDelegate.h"
#include "platform/Clock.h"
#include "support/FakeTaskRunner.h"

namespace {

struct RecordingDelegate : OCMediaControlChannelDelegate {
    std::vector<int64_t> loads;
    std::vector<OCCastError> loadFailures;
    int statusUpdates = 0;
    std::vector<int64_t> completed;
    void mediaControlChannelDidCompleteLoadWithSessionID(OCMediaControlChannel&, int64_t id) override
    {
        loads.push_back(id);
    }
    void mediaControlChannelDidFailToLoadMediaWithError(OCMediaControlChannel&, const OCCastError& e) override
    {
        loadFailures.push_back(e);
    }
    void mediaControlChannelDidUpdateStatus(OCMediaControlChannel&) override { ++statusUpdates; }
    void mediaControlChannelRequestDidCompleteWithID(OCMediaControlChannel&, int64_t id) override
    {
        completed.push_back(id);
    }
};

class MediaChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        transport_ = std::make_shared<RecordingTransport>(runner_);
        delegate_ = std::make_shared<RecordingDelegate>();
        channel_->setDelegate(delegate_);
        channel_->setSourceId(QStringLiteral("sender-7"));
        channel_->setDestinationId(QStringLiteral("transport-1"));
        ASSERT_TRUE(transport_->addChannel(channel_));
    }
    // A message of `type` whose status element is `element` (none: no "status" member).
    void receive(const QString& type, const std::optional<QJsonObject>& element, int64_t requestId = 0)
    {
        QJsonObject message{{QStringLiteral("type"), type}, {QStringLiteral("requestId"), qint64(requestId)}};
        if (element) message.insert(QStringLiteral("status"), QJsonArray{*element});
        channel_->didReceiveTextMessage(QString::fromUtf8(QJsonDocument(message).toJson()));
    }
    void receiveEmptyStatus()
    {
        channel_->didReceiveTextMessage(QStringLiteral("{\"type\":\"MEDIA_STATUS\",\"status\":[]}"));
    }
    OCMediaInformation someMedia() const
    {
        return OCMediaInformation(QStringLiteral("http://10.0.0.1/a.mp4"), 2, QStringLiteral("video/mp4"), {},
                                  0, {});
    }

    orv::FakeClock clock_;
    orv::FakeTaskRunner runner_{clock_};
    std::shared_ptr<RecordingTransport> transport_;
    std::shared_ptr<RecordingDelegate> delegate_;
    std::shared_ptr<OCMediaControlChannel> channel_ = std::make_shared<OCMediaControlChannel>();
};

struct StateCase {
    const char* name;
    QJsonValue playerState;
    QJsonValue idleReason;
    int64_t expectedState;
    int64_t expectedIdleReason;
};

class MediaChannelStates : public MediaChannel, public ::testing::WithParamInterface<StateCase> {};

TEST_P(MediaChannelStates, ReceiverTextsMapToCodes)
{
    const StateCase& c = GetParam();
    QJsonObject element{{QStringLiteral("mediaSessionId"), 3}};
    if (!c.playerState.isUndefined()) element.insert(QStringLiteral("playerState"), c.playerState);
    if (!c.idleReason.isUndefined()) element.insert(QStringLiteral("idleReason"), c.idleReason);
    receive(QStringLiteral("MEDIA_STATUS"), element);
    const auto status = channel_->mediaStatus();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->playerState(), c.expectedState);
    EXPECT_EQ(status->idleReason(), c.expectedIdleReason);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MediaChannelStates,
    ::testing::Values(StateCase{"Idle", "IDLE", QJsonValue::Undefined, 1, 0},
                      StateCase{"Playing", "PLAYING", QJsonValue::Undefined, 2, 0},
                      StateCase{"Paused", "PAUSED", QJsonValue::Undefined, 3, 0},
                      StateCase{"Buffering", "BUFFERING", QJsonValue::Undefined, 4, 0},
                      StateCase{"LowerCaseIsUnknown", "playing", QJsonValue::Undefined, 0, 0},
                      StateCase{"OtherTextIsUnknown", "LOADING", QJsonValue::Undefined, 0, 0},
                      StateCase{"Missing", QJsonValue::Undefined, QJsonValue::Undefined, 0, 0},
                      StateCase{"NotAText", 2, QJsonValue::Undefined, 0, 0},
                      StateCase{"FinishedIsOne", "IDLE", "FINISHED", 1, 1},
                      StateCase{"Cancelled", "IDLE", "CANCELLED", 1, 2},
                      StateCase{"Interrupted", "IDLE", "INTERRUPTED", 1, 3},
                      StateCase{"Error", "IDLE", "ERROR", 1, 4},
                      StateCase{"UnknownReasonStillStops", "IDLE", "SOMETHING_NEW", 1, 5},
                      StateCase{"NullReason", "IDLE", QJsonValue::Null, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediaChannel, StatusFieldsAndMissingVolume)
{
    receive(QStringLiteral("MEDIA_STATUS"),
            QJsonObject{{QStringLiteral("mediaSessionId"), 9},
                        {QStringLiteral("currentTime"), 12.25},
                        {QStringLiteral("playbackRate"), 1},
                        {QStringLiteral("volume"),
                         QJsonObject{{QStringLiteral("level"), 0.5}, {QStringLiteral("muted"), true}}}});
    auto status = channel_->mediaStatus();
    EXPECT_EQ(status->mediaSessionID(), 9);
    EXPECT_DOUBLE_EQ(status->streamPosition(), 12.25);
    EXPECT_FLOAT_EQ(status->playbackRate(), 1.f);
    EXPECT_FLOAT_EQ(status->volume(), 0.5f);
    EXPECT_TRUE(status->isMuted());

    receive(QStringLiteral("MEDIA_STATUS"), QJsonObject{{QStringLiteral("mediaSessionId"), 9}});
    status = channel_->mediaStatus();
    EXPECT_FLOAT_EQ(status->volume(), 0.f) << "a status without volume reports none";
    EXPECT_FALSE(status->isMuted());
}

TEST_F(MediaChannel, MediaFieldsStickWhenLaterStatusesLeaveThemOut)
{
    const QJsonObject first{
        {QStringLiteral("media"), QJsonObject{{QStringLiteral("contentId"), "http://x/a.mp4"},
                                              {QStringLiteral("streamType"), 2},
                                              {QStringLiteral("contentType"), "video/mp4"},
                                              {QStringLiteral("metadata"), QJsonObject{{"title", "A"}}},
                                              {QStringLiteral("duration"), 90.5}}}};
    receive(QStringLiteral("MEDIA_STATUS"), first);
    for (const QJsonValue& duration :
         {QJsonValue(0), QJsonValue(QJsonValue::Null), QJsonValue(QJsonValue::Undefined)}) {
        QJsonObject media{{QStringLiteral("streamType"), 0}};
        if (!duration.isUndefined()) media.insert(QStringLiteral("duration"), duration);
        receive(QStringLiteral("MEDIA_STATUS"), QJsonObject{{QStringLiteral("media"), media}});
        const auto info = channel_->mediaStatus()->mediaInformation();
        EXPECT_DOUBLE_EQ(info->streamDuration(), 90.5);
        EXPECT_EQ(info->streamType(), 2);
        EXPECT_EQ(info->contentID(), QStringLiteral("http://x/a.mp4"));
        EXPECT_EQ(info->contentType(), QStringLiteral("video/mp4"));
        EXPECT_EQ(info->metadata().toObject().value("title").toString(), QStringLiteral("A"));
    }
}

TEST_F(MediaChannel, CommandsNeedAStatusFirst)
{
    EXPECT_EQ(channel_->loadMedia(someMedia(), true), -1);
    EXPECT_EQ(channel_->play(), -1);
    EXPECT_EQ(channel_->seekToTimeInterval(3), -1);
    EXPECT_TRUE(channel_->pendingRequests().empty());
    EXPECT_TRUE(transport_->sent().empty());

    // The status request and our receiver's stop notice go out without one, for session 0.
    EXPECT_EQ(channel_->requestStatus(), 1);
    channel_->sendStop();
    const auto sent = transport_->sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].json().value("type").toString(), QStringLiteral("GET_STATUS"));
    EXPECT_EQ(sent[0].json().value("mediaSessionId").toInt(-1), 0);
    EXPECT_EQ(sent[0].nameSpace, OCCastConstants::kMediaNamespace);
    EXPECT_EQ(sent[1].json().value("type").toString(), QStringLiteral("APP_UPDATE"));
    EXPECT_EQ(sent[1].json().value("stop").toInt(), 1);
    EXPECT_EQ(sent[1].json().value("mediaSessionId").toInt(-1), 0);
    EXPECT_EQ(sent[1].nameSpace, OCCastConstants::kAppStatusNamespace);
    EXPECT_EQ(sent[1].destinationId, QStringLiteral("transport-1"));
}

TEST_F(MediaChannel, AnEmptyStatusEnablesCommandsForSessionZero)
{
    receiveEmptyStatus();
    EXPECT_EQ(delegate_->statusUpdates, 1);
    ASSERT_TRUE(channel_->mediaStatus());
    EXPECT_EQ(channel_->mediaStatus()->playerState(), 0);
    const int64_t load = channel_->loadMedia(someMedia(), true);
    EXPECT_EQ(channel_->play(), load + 1) << "consecutive commands draw consecutive ids";
    EXPECT_EQ(channel_->pause(), load + 2);
    EXPECT_EQ(channel_->stop(), load + 3);
    EXPECT_EQ(channel_->seekToTimeInterval(42.5), load + 4);
    const auto sent = transport_->sent();
    ASSERT_EQ(sent.size(), 5u);
    const QStringList types{"LOAD", "PLAY", "PAUSE", "STOP", "SEEK"};
    for (size_t i = 0; i < sent.size(); ++i) {
        const QJsonObject json = sent[i].json();
        EXPECT_EQ(json.value("type").toString(), types[int(i)]);
        EXPECT_EQ(json.value("requestId").toInteger(), load + int64_t(i));
        EXPECT_EQ(sent[i].sourceId, QStringLiteral("sender-7"));
        EXPECT_EQ(sent[i].destinationId, QStringLiteral("transport-1"));
        if (i > 0) {
            EXPECT_EQ(json.value("mediaSessionId").toInt(-1), 0);
        }
    }
    const QJsonObject loadMessage = sent[0].json();
    EXPECT_TRUE(loadMessage.value("autoplay").toBool());
    EXPECT_EQ(loadMessage.value("currentTime").toDouble(-1), 0.0);
    const QJsonObject media = loadMessage.value("media").toObject();
    EXPECT_EQ(media.value("contentId").toString(), QStringLiteral("http://10.0.0.1/a.mp4"));
    EXPECT_EQ(media.value("streamType").toInt(), 2);
    EXPECT_EQ(media.value("contentType").toString(), QStringLiteral("video/mp4"));
    EXPECT_TRUE(media.value("metadata").isObject());
    EXPECT_TRUE(media.value("customData").isObject());
    EXPECT_EQ(sent[4].json().value("currentTime").toDouble(), 42.5);
}

TEST_F(MediaChannel, AnsweredLoadCompletesOnceAndLeavesThePendingTable)
{
    receiveEmptyStatus();
    const int64_t load = channel_->loadMedia(someMedia(), true);
    EXPECT_EQ(channel_->pendingRequests().at(load), QStringLiteral("LOAD"));
    receive(QStringLiteral("MEDIA_STATUS"), QJsonObject{{QStringLiteral("mediaSessionId"), 4}}, 0);
    EXPECT_TRUE(delegate_->loads.empty()) << "request id 0 answers no load";
    receive(QStringLiteral("MEDIA_STATUS"), QJsonObject{{QStringLiteral("mediaSessionId"), 4}}, load);
    receive(QStringLiteral("MEDIA_STATUS"), QJsonObject{{QStringLiteral("mediaSessionId"), 4}}, load);
    EXPECT_EQ(delegate_->loads, std::vector<int64_t>{4});
    EXPECT_TRUE(channel_->pendingRequests().empty());
    EXPECT_EQ(delegate_->completed.back(), load);
}

TEST_F(MediaChannel, FailedLoadIsReportedAndReplacesTheStatus)
{
    receive(QStringLiteral("MEDIA_STATUS"),
            QJsonObject{{QStringLiteral("mediaSessionId"), 4}, {QStringLiteral("playerState"), "PLAYING"}});
    const int64_t load = channel_->loadMedia(someMedia(), true);
    const int updates = delegate_->statusUpdates;
    channel_->didReceiveTextMessage(QStringLiteral("{\"type\":\"LOAD_FAILED\",\"requestId\":%1}").arg(load));
    ASSERT_EQ(delegate_->loadFailures.size(), 1u);
    EXPECT_EQ(delegate_->loadFailures[0].domain, QStringLiteral("load_failed"));
    EXPECT_EQ(delegate_->loadFailures[0].code, -1);
    EXPECT_EQ(delegate_->loadFailures[0].localizedDescription, QStringLiteral("Failed to load media"));
    EXPECT_EQ(delegate_->statusUpdates, updates) << "only MEDIA_STATUS announces a status";
    EXPECT_EQ(channel_->mediaStatus()->mediaSessionID(), 0);
    EXPECT_EQ(channel_->mediaStatus()->playerState(), 0);
    EXPECT_TRUE(channel_->pendingRequests().empty());
}

TEST_F(MediaChannel, TextsThatAreNoObjectOrEmptyChangeNothing)
{
    receiveEmptyStatus();
    const auto before = channel_->mediaStatus();
    for (const char* text : {"not json", "[1,2]", "{}", "\"MEDIA_STATUS\""})
        channel_->didReceiveTextMessage(QString::fromLatin1(text));
    EXPECT_EQ(channel_->mediaStatus(), before);
    EXPECT_EQ(delegate_->statusUpdates, 1);
}

TEST_F(MediaChannel, RequestStatusForNoneRemovesTheStatus)
{
    receiveEmptyStatus();
    EXPECT_GT(channel_->requestStatusForID(nullptr), 0);
    EXPECT_FALSE(channel_->mediaStatus());
    EXPECT_EQ(channel_->play(), -1);
}

TEST_F(MediaChannel, NothingGoesOutWithoutAConnection)
{
    auto loose = std::make_shared<OCMediaControlChannel>();
    EXPECT_EQ(loose->requestStatus(), -1);
    EXPECT_FALSE(loose->sendTextMessage(QStringLiteral("{}")));
}

}  // namespace

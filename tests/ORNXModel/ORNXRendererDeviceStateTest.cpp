#include <gtest/gtest.h>

#include "ORNXCommon/ORNXNotifications.h"
#include "ORNXModel/renderers/ORNXRendererDeviceState.h"
#include "support/RunLoop.h"

namespace {

TEST(ORNXRendererDeviceState, NewStateHasNoMedia)
{
    ORNXRendererDeviceState state;
    EXPECT_EQ(state.transportState(), ORNXRendererTransportStateNoMediaPresent);
    EXPECT_EQ(state.transportStateString(), QStringLiteral("NOMEDIAPRESENT"));
    EXPECT_EQ(state.transportStatus(), ORNXRendererTransportStatusOK);
    EXPECT_EQ(state.trackPosition(), 0);
    EXPECT_EQ(state.trackURI(), QString(""));
    EXPECT_FALSE(state.trackURI().isNull());
    EXPECT_EQ(state.transportActions(), ORNXRendererTransportActionPlay);
    EXPECT_FALSE(state.transportStatusString().has_value());
}

struct WordCase {
    const char* text;
    int32_t state;
    const char* word;
};

TEST(ORNXRendererDeviceState, StateTextsAndTheirWords)
{
    const WordCase cases[] = {
        {"PLAYING", 0, "PLAYING"},
        {"PAUSED_PLAYBACK", 1, "PAUSED"},
        {"STOPPED", 2, "STOPPED"},
        {"TRANSITIONING", 3, "TRANSITIONING"},
        {"NO_MEDIA_PRESENT", 4, "NOMEDIAPRESENT"},
        {"playing", 4, "NOMEDIAPRESENT"},
        {"", 4, "NOMEDIAPRESENT"},
    };
    for (const WordCase& c : cases) {
        ORNXRendererDeviceState state;
        state.beginUpdates();
        state.didReceiveTransportInfo(QString::fromLatin1(c.text), QStringLiteral("OK"), 1);
        state.endUpdates();
        EXPECT_EQ(state.transportState(), c.state) << c.text;
        EXPECT_EQ(state.transportStateString(), QString::fromLatin1(c.word)) << c.text;
    }
    EXPECT_EQ(ORNXRendererDeviceState::stringForTransportState(5), QStringLiteral("BUFFERING"));
    EXPECT_EQ(ORNXRendererDeviceState::stringForTransportState(9), QStringLiteral("None"));
}

TEST(ORNXRendererDeviceState, StatusTextsAndActionLists)
{
    EXPECT_EQ(ORNXRendererDeviceState::transportStatusForText("ERROR_OCCURRED"), 1);
    EXPECT_EQ(ORNXRendererDeviceState::transportStatusForText("STATUS_MEDIA_END"), 2);
    EXPECT_EQ(ORNXRendererDeviceState::transportStatusForText("URI"), 3);
    EXPECT_EQ(ORNXRendererDeviceState::transportStatusForText("PREPARE"), 4);
    EXPECT_EQ(ORNXRendererDeviceState::transportStatusForText("OK"), 0);
    EXPECT_EQ(ORNXRendererDeviceState::transportStatusForText("error_occurred"), 0);

    EXPECT_EQ(ORNXRendererDeviceState::transportActionsForText("Play,Stop,Seek"), 13);
    EXPECT_EQ(ORNXRendererDeviceState::transportActionsForText("Play, Stop"), 1);  // blanks are not trimmed
    EXPECT_EQ(ORNXRendererDeviceState::transportActionsForText("Pause,Next,Previous,X"), 50);
    EXPECT_EQ(ORNXRendererDeviceState::transportActionsForText(""), 0);
}

TEST(ORNXRendererDeviceState, CommitComputesChangeFlagsAndKeepsPendingValues)
{
    ORNXRendererDeviceState state;
    state.beginUpdates();
    state.didReceivePositionInfo(1, QStringLiteral("http://h/a.mp4"), QStringLiteral("<DIDL/>"), 60, 5);
    state.didReceiveTransportInfo(QStringLiteral("PLAYING"), QStringLiteral("OK"), 1);
    state.endUpdates();
    EXPECT_TRUE(state.trackURIChanged());
    EXPECT_TRUE(state.transportStateChanged());
    EXPECT_FALSE(state.transportStatusChanged());
    EXPECT_EQ(state.transportActions(), 0);  // the first commit never received actions
    EXPECT_EQ(state.transportStatusString(), QStringLiteral("OK"));
    EXPECT_FALSE(state.isUpdating());

    // A poll with transport information only commits the previous position again.
    state.beginUpdates();
    state.didReceiveTransportInfo(QStringLiteral("PAUSED_PLAYBACK"), QStringLiteral("ERROR_OCCURRED"), 0);
    state.didReceiveTransportActions(QStringLiteral("Play,Stop"));
    state.endUpdates();
    EXPECT_FALSE(state.trackURIChanged());
    EXPECT_TRUE(state.transportStateChanged());
    EXPECT_TRUE(state.transportStatusChanged());
    EXPECT_EQ(state.trackPosition(), 5);
    EXPECT_EQ(state.trackDuration(), 60);
    EXPECT_EQ(state.trackURI(), QStringLiteral("http://h/a.mp4"));
    EXPECT_EQ(state.transportActions(), 5);
    EXPECT_EQ(state.transportStateString(), QStringLiteral("PAUSED"));

    // An aborted poll commits nothing now, but its values stay pending for the next commit.
    state.beginUpdates();
    state.didReceivePositionInfo(2, QStringLiteral("http://h/b.mp4"), QString(), 30, 1);
    state.abortUpdates();
    EXPECT_EQ(state.trackURI(), QStringLiteral("http://h/a.mp4"));
    state.endUpdates();  // commits even without an open transaction
    EXPECT_EQ(state.trackURI(), QStringLiteral("http://h/b.mp4"));
    EXPECT_EQ(state.currentTrack(), 2);
}

TEST(ORNXRendererDeviceState, ReceivingOutsideATransactionIsRefusedWithoutChange)
{
    ORNXRendererDeviceState state;
    EXPECT_FALSE(state.didReceivePositionInfo(3, QStringLiteral("http://h/x"), QString(), 10, 2));
    EXPECT_FALSE(state.didReceiveTransportInfo(QStringLiteral("PLAYING"), QStringLiteral("OK"), 1));
    EXPECT_FALSE(state.didReceiveTransportActions(QStringLiteral("Play")));
    state.endUpdates();
    EXPECT_EQ(state.trackURI(), QString(""));
    EXPECT_EQ(state.transportState(), ORNXRendererTransportStateNoMediaPresent);
    EXPECT_EQ(state.transportActions(), 0);
}

TEST(ORNXRendererDeviceState, EndingWithANotificationPostsWithoutCommitting)
{
    auto state = std::make_shared<ORNXRendererDeviceState>();
    const QString name = QStringLiteral("ORNXRendererDeviceStateTestNotification");
    int received = 0;
    const void* object = nullptr;
    const int observer = 0;
    ORNXNotifications::RegisterObserver(&observer, name, [&](const orv::Notification& notification) {
        ++received;
        object = notification.object.get();
    });
    state->beginUpdates();
    state->didReceiveTransportInfo(QStringLiteral("PLAYING"), QStringLiteral("OK"), 1);
    state->endUpdatesWithNotification(name);
    state->endUpdatesWithNotification(QString());  // an empty name posts nothing
    EXPECT_FALSE(state->isUpdating());
    EXPECT_EQ(state->transportState(), ORNXRendererTransportStateNoMediaPresent);
    EXPECT_TRUE(testing_support::runUntil([&] { return received == 1; }));
    EXPECT_EQ(object, state.get());
    ORNXNotifications::UnregisterObserver(&observer);
}

}  // namespace

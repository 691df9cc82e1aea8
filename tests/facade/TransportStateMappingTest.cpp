// How every device kind's report maps to the published transport state.
#include <gtest/gtest.h>

#include "cast/OCMediaStatus.h"
#include "facade/ORNXTransportStateMapping.h"

namespace {

using M = ORNXTransportStateMapping;

TEST(TransportStateMapping, RendererCodes)
{
    struct Row {
        int32_t code, state;
        bool requested;
    };
    const Row rows[] = {{0, 1, true}, {1, 2, true},  {2, 3, false}, {3, 4, true},  {4, 5, false},
                        {5, 6, true}, {6, 0, false}, {7, 0, false}, {-1, 0, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        EXPECT_EQ(M::stateForRendererCode(r.code), r.state);
        EXPECT_EQ(M::rendererCodeRequestsPlayback(r.code), r.requested);
    }
}

TEST(TransportStateMapping, CastPlayerStates)
{
    struct Row {
        int64_t playerState, idleReason;
        int32_t state;
    };
    const Row rows[] = {
        {OCMediaStatus::kPlayerStateIdle, OCMediaStatus::kIdleReasonNone, 0},
        {OCMediaStatus::kPlayerStateIdle, OCMediaStatus::kIdleReasonFinished, 3},
        {OCMediaStatus::kPlayerStateIdle, OCMediaStatus::kIdleReasonError, 3},
        {OCMediaStatus::kPlayerStatePlaying, OCMediaStatus::kIdleReasonNone, 1},
        {OCMediaStatus::kPlayerStatePaused, OCMediaStatus::kIdleReasonNone, 2},
        {OCMediaStatus::kPlayerStateBuffering, OCMediaStatus::kIdleReasonNone, 6},
        {OCMediaStatus::kPlayerStateUnknown, OCMediaStatus::kIdleReasonNone, 0},
        {42, OCMediaStatus::kIdleReasonFinished, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.playerState << "/" << r.idleReason);
        EXPECT_EQ(M::stateForCastPlayerState(r.playerState, r.idleReason), r.state);
    }
}

TEST(TransportStateMapping, ProgressStatusTexts)
{
    const std::pair<const char*, int32_t> rows[] = {
        {"playing", 1}, {"paused", 2}, {"stopped", 3}, {"buffering", 6}, {"finished", 3},
        {"error", 3},   {"none", 5},   {"Playing", 0}, {"", 0},          {"idle", 0},
    };
    for (const auto& [text, state] : rows)
        EXPECT_EQ(M::stateForStatusText(QString::fromLatin1(text)), state) << text;
}

TEST(TransportStateMapping, RelativePosition)
{
    struct Row {
        double position, duration;
        int32_t percent;
    };
    const Row rows[] = {{30, 0, 0}, {30, 90, 33},           {90, 90, 100},
                        {0, 90, 0}, {1e300, 1, 2147483647}, {std::nan(""), 10, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.position << "/" << r.duration);
        EXPECT_EQ(M::relativePlaybackPosition(r.position, r.duration), r.percent);
    }
}

}  // namespace

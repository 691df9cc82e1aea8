// How the reports of every device kind map to the published transport state
// (ORNXDeviceTransportState: 0 undefined, 1 playing, 2 paused, 3 stopped, 4 transitioning,
// 5 no media present, 6 buffering), and the relative position published beside it.
#pragma once
#include <QString>
#include <cstdint>

class ORNXTransportStateMapping {
public:
    // A DLNA renderer's transport-state code (0 PLAYING ... 5 buffering): the code plus one;
    // any other code is undefined.
    static int32_t stateForRendererCode(int32_t code);
    // Whether a renderer code marks the playback as requested (playing, paused,
    // transitioning, buffering).
    static bool rendererCodeRequestsPlayback(int32_t code);
    // A Cast media status's player state (OCMediaStatus codes) and idle reason: IDLE is
    // stopped after an idle reason and undefined without one.
    static int32_t stateForCastPlayerState(int64_t playerState, int64_t idleReason);
    // The status text of a Roku or receiver-app progress report (exact, case-sensitive).
    static int32_t stateForStatusText(const QString& status);
    // Whole percent of `position` in `duration`, truncated; 0 for a duration of 0.
    static int32_t relativePlaybackPosition(double position, double duration);
};

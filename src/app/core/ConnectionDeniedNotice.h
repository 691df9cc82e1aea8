// The alert after a television refused our connection is shown once per run of the
// application, or once again after the television's allow-connection prompt was shown anew,
// whichever of its two listeners (the popover and the mirroring screen) sees the refusal
// first. Thread-safe.
#pragma once

class ConnectionDeniedNotice {
public:
    // The error code of a refusal that the user must answer on the television.
    static constexpr int kDeniedErrorCode = 401;

    // True exactly once per run: the caller that gets true shows the alert.
    static bool claim();
    // The allow-connection prompt is up again: the next refusal is shown again.
    static void rearm();
    // Tests start a new "run".
    static void resetForTesting();
};

// The alert after a television refused our connection is shown once per run of the
// application, or once again after the television's allow-connection prompt was shown anew,
// whichever of its two listeners (the popover and the mirroring screen) sees the refusal
// first. Thread-safe.
#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

class ConnectionDeniedNotice {
public:
    // The error code of a refusal that the user must answer on the television.
    static constexpr int kDeniedErrorCode = 401;

    // True exactly once per run: the caller that gets true shows the alert.
    static bool claim();
    // For a refusal notice (`userInfo` of the device-denied notification) that this caller is
    // the one to show: the refusing television's name, after logging the refusal through `log`.
    // Nothing for other notices, or when the alert was shown already (which is logged too).
    static std::optional<QString> claimFor(const QVariantMap& userInfo,
                                           const std::function<void(const QString&)>& log);
    // The allow-connection prompt is up again: the next refusal is shown again.
    static void rearm();
    // Tests start a new "run".
    static void resetForTesting();
};

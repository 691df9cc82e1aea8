// The mirroring session's stall rules, checked once a second by the session engine: how long
// the session has run, whether the sender holds too much unconsumed stream data, and which
// error (if any) ends a session whose device stopped reporting positions, stopped or never
// started requesting data, or never reported Playing.
//
// A plain function of what the engine observed, so the thresholds are tested on their own.
// Times are nanoseconds of the pipeline's monotonic clock (orv::nowNs()).
#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

class ActivityWatch {
public:
    struct Observed {
        int64_t nowNs = 0;
        std::optional<int64_t> sessionStartNs;        // the last start; none outside a session
        std::optional<int64_t> lastDataRequestNs;     // none: the device never asked for data
        std::optional<int64_t> lastPositionUpdateNs;  // none: no position update counted
        uint64_t positionUpdates = 0;
        bool didTVStartPlaying = false;
        QString deviceAlias;
        std::optional<QString> deviceProductCap;
        uint64_t bufferedBytes = 0;  // TS data generated but not yet read
    };
    struct Verdict {
        double mirroringDuration = 0;  // seconds since the start; 0 without one
        int32_t errorCode = 0;         // 0: none; else the code that ends the session
        QStringList logLines;          // warnings and one line per matching error rule
    };

    static Verdict check(const Observed& observed);

    // More than this many unconsumed bytes are worth a warning (about a minute of a fast stream).
    static constexpr uint64_t kUnconsumedDataWarningBytes = 10'000'000;
    // A device that has reported positions for a while keeps doing so while it plays.
    static constexpr uint64_t kMinimumPositionUpdates = 5;
    static constexpr int64_t kPositionUpdateSilenceNs = 30'000'000'000;
    static constexpr int64_t kDataRequestSilenceNs = 30'000'000'000;
    static constexpr double kNoDataRequestLimitSec = 40.0;
    static constexpr double kStartPlaybackLimitSec = 40.0;
    // 2013 Samsung televisions take far longer to start a stream.
    static constexpr double kSlowStartPlaybackLimitSec = 60.0;
};

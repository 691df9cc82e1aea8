// The four quality tiers of a transport-stream session and the rule that steps between them.
//
// Tier 0 is the best the session's settings allow, tier 3 the lowest: each tier lowers the
// encoder's data rates by a third of the way down to about a thirtieth of the maximum and
// gives the TV 5/3 s more latency allowance (when acceleration is on). The frame path hands
// in, at every frame, how many bytes the TS encoder still holds; when the average of the last
// 60 counts stays above one second of the tier's top rate for more than 2 s, the next lower
// tier is asked for; when it stays below two thirds of that for more than 3 s, the next
// higher one.
//
// The tier table, the tier in force and the measurement window are one guarded group: the
// frame queue measures while the control thread may rebuild the tiers. Times are nanoseconds
// of the pipeline's clock.
#pragma once
#include <QStringList>
#include <array>
#include <cstdint>
#include <deque>
#include <optional>

#include "capture/VideoSettings.h"
#include "platform/Guarded.h"

struct AdaptiveSettingsTier {
    DataRateSettings dataRate;
    double playbackAccelerationMargin = -1;  // seconds; negative: acceleration off
};

class AdaptiveSettingsTiers {
public:
    static constexpr uint32_t kTierCount = 4;
    static constexpr uint32_t kNoTier = UINT32_MAX;  // none in force yet
    static constexpr size_t kMaxSamples = 60;        // about two seconds of frames
    static constexpr int64_t kLowerTierHoldNs = 2'000'000'000;
    static constexpr int64_t kHigherTierHoldNs = 3'000'000'000;
    static constexpr double kHigherTierDivisor = 1.5;
    // How far the margin of tier 3 lies above the base margin.
    static constexpr double kMarginSpanSec = 5.0;

    // Rebuilds the four tiers from the settings' rates and acceleration margin; the log lines
    // describe them.
    QStringList updateAdaptiveSettingsTiers(const DataRateSettings& rates, double accelerationMargin);
    std::optional<AdaptiveSettingsTier> tier(uint32_t index) const;

    uint32_t currentAdaptiveSettingsTier() const;
    // Puts `index` in force and clears the pending direction; false (nothing changed) for an
    // index above 3, or for the tier in force without `force`.
    bool setCurrentTier(uint32_t index, bool force, int64_t nowNs);

    // One buffered-byte count from the frame path. Returns the tier to apply now (which may
    // lie outside 0..3: such a move is to be ignored, and then is tried again at the next
    // measurement), or none.
    std::optional<int64_t> adaptStreamSettingsForTSBufferSize(uint64_t bytes, int64_t nowNs);

    void placeBufferSizeSample(uint64_t bytes);
    int64_t averagebufferSampleSize() const;
    void resetStatistics();
    int32_t adaptiveSettingsTierChangeIndication() const;

private:
    struct State {
        std::array<AdaptiveSettingsTier, kTierCount> tiers{};
        uint32_t current = kNoTier;
        int32_t indication = 0;        // +1 towards a lower tier, -1 towards a higher one
        int64_t indicationTimeNs = 0;  // when the indication last changed
        std::deque<uint64_t> samples;
    };
    static int64_t average(const State& s);
    orv::Guarded<State> state_;
};

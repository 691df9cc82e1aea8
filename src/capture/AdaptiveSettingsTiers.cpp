#include "capture/AdaptiveSettingsTiers.h"

#include <numeric>

QStringList AdaptiveSettingsTiers::updateAdaptiveSettingsTiers(const DataRateSettings& rates,
                                                               double accelerationMargin)
{
    const uint64_t maxStep = (rates.maxBytesPerSecond - rates.maxBytesPerSecond / 30) / 3;
    const uint64_t minStep = rates.minBytesPerSecond / 3;
    const uint64_t idleStep = rates.minBytesPerSecondWhenNotPlaying / 3;
    const double marginStep = accelerationMargin > 0 ? kMarginSpanSec / 3 : 0;
    std::array<AdaptiveSettingsTier, kTierCount> tiers;
    QStringList lines{QStringLiteral("Adaptive stream settings tiers:")};
    for (uint32_t i = 0; i < kTierCount; ++i) {
        AdaptiveSettingsTier& t = tiers[i];
        t.dataRate.maxBytesPerSecond = rates.maxBytesPerSecond - i * maxStep;
        t.dataRate.minBytesPerSecond = rates.minBytesPerSecond - i * minStep;
        t.dataRate.minBytesPerSecondWhenNotPlaying = rates.minBytesPerSecondWhenNotPlaying - i * idleStep;
        t.playbackAccelerationMargin = accelerationMargin + i * marginStep;
        lines << QStringLiteral("  Tier %1: max %2, min %3, minWhenNotPlaying %4, acceleration margin %5")
                     .arg(i)
                     .arg(t.dataRate.maxBytesPerSecond)
                     .arg(t.dataRate.minBytesPerSecond)
                     .arg(t.dataRate.minBytesPerSecondWhenNotPlaying)
                     .arg(t.playbackAccelerationMargin, 0, 'f', 2);
    }
    state_.with([&](State& s) { s.tiers = tiers; });
    return lines;
}

std::optional<AdaptiveSettingsTier> AdaptiveSettingsTiers::tier(uint32_t index) const
{
    if (index >= kTierCount) return std::nullopt;
    return state_.read([&](const State& s) { return s.tiers[index]; });
}

uint32_t AdaptiveSettingsTiers::currentAdaptiveSettingsTier() const
{
    return state_.get(&State::current);
}

bool AdaptiveSettingsTiers::setCurrentTier(uint32_t index, bool force, int64_t nowNs)
{
    return state_.with([&](State& s) {
        if (index >= kTierCount || (index == s.current && !force)) return false;
        s.current = index;
        s.indication = 0;
        s.indicationTimeNs = nowNs;
        return true;
    });
}

int64_t AdaptiveSettingsTiers::average(const State& s)
{
    if (s.samples.empty()) return 0;
    const uint64_t sum = std::accumulate(s.samples.begin(), s.samples.end(), uint64_t(0));
    return int64_t(sum / s.samples.size());
}

void AdaptiveSettingsTiers::placeBufferSizeSample(uint64_t bytes)
{
    state_.with([&](State& s) {
        s.samples.push_back(bytes);
        while (s.samples.size() > kMaxSamples) s.samples.pop_front();
    });
}

int64_t AdaptiveSettingsTiers::averagebufferSampleSize() const
{
    return state_.read([](const State& s) { return average(s); });
}

void AdaptiveSettingsTiers::resetStatistics()
{
    state_.with([](State& s) { s.samples.clear(); });
}

int32_t AdaptiveSettingsTiers::adaptiveSettingsTierChangeIndication() const
{
    return state_.get(&State::indication);
}

std::optional<int64_t> AdaptiveSettingsTiers::adaptStreamSettingsForTSBufferSize(uint64_t bytes,
                                                                                 int64_t nowNs)
{
    return state_.with([&](State& s) -> std::optional<int64_t> {
        s.samples.push_back(bytes);
        while (s.samples.size() > kMaxSamples) s.samples.pop_front();
        if (s.current >= kTierCount) return std::nullopt;  // no tier in force yet
        const int64_t avg = average(s);
        const int64_t threshold = int64_t(s.tiers[s.current].dataRate.maxBytesPerSecond);
        const int64_t lowerBound = int64_t(double(threshold) / kHigherTierDivisor);
        int32_t direction = 0;
        int64_t holdNs = 0;
        if (avg > threshold) {
            direction = 1;
            holdNs = kLowerTierHoldNs;
        } else if (avg < lowerBound) {
            direction = -1;
            holdNs = kHigherTierHoldNs;
        }
        if (direction != s.indication) {
            s.indication = direction;
            s.indicationTimeNs = nowNs;
            return std::nullopt;
        }
        if (direction == 0 || nowNs - s.indicationTimeNs <= holdNs) return std::nullopt;
        const int64_t next = int64_t(s.current) + direction;
        if (next >= 1 && next <= 3) s.samples.clear();
        return next;
    });
}

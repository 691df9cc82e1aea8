#include "capture/VideoSettingsRules.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

#include "ORNXCommon/ORNXLog.h"

namespace {

constexpr double kStreamAspect = 16.0 / 9.0;

// Each caller keeps its own log budget.
void log(const QString& message, ORNXLogSite site = ORNXLogSite::current())
{
    ORNXLogClass("SampleProcessor", message, false, site);
}

bool isOneOf(const QString& alias, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (alias == QLatin1String(name)) return true;
    return false;
}

QString yesNo(bool flag)
{
    return flag ? QStringLiteral("YES") : QStringLiteral("NO");
}

}  // namespace

FrameSize VideoSettingsRules::targetVideoResolution(FrameSize rawFrame, bool usingX264Encoder)
{
    log(QStringLiteral("Original raw video frame size: %1 x %2")
            .arg(rawFrame.width, 0, 'f', 1)
            .arg(rawFrame.height, 0, 'f', 1));
    const FrameSize box = usingX264Encoder ? FrameSize{1920, 1080} : FrameSize{3840, 2160};
    double longSide = std::max(rawFrame.width, rawFrame.height);
    double shortSide = std::min(rawFrame.width, rawFrame.height);
    FrameSize result = box;
    if (shortSide > 0) {
        const double ratio = longSide / shortSide;
        if (ratio < kStreamAspect)
            longSide = shortSide * kStreamAspect;
        else if (ratio > kStreamAspect)
            shortSide = longSide / kStreamAspect;
        if (!(longSide > box.width || shortSide > box.height)) result = {longSide, shortSide};
    }
    log(QStringLiteral("Adapted target video resolution: %1 x %2")
            .arg(result.width, 0, 'f', 1)
            .arg(result.height, 0, 'f', 1));
    return result;
}

bool VideoSettingsRules::isSamsungReceiverApp(const QString& alias)
{
    return isOneOf(alias, {"SamsungTVNative", "SamsungTVNative_Manual", "RUDSamsung"});
}

VideoSettingsRules::Derivation VideoSettingsRules::derive(const VideoSettings& previous, FrameSize target,
                                                          const Device& device, int32_t lastSamsungTier)
{
    Derivation out;
    VideoSettings& s = out.settings;
    s.maxPlaybackAccelerationSec = previous.maxPlaybackAccelerationSec;
    s.width = uint32_t(target.width);
    s.height = uint32_t(target.height);
    s.framesPerSecond = 30;
    s.maxKeyFrameInterval = 0;
    DataRateSettings& rate = s.dataRateVT;
    rate.maxBytesPerSecond = s.height == 2160 ? 3'000'000 : s.height == 720 ? 500'000 : 1'500'000;
    rate.minBytesPerSecond = 0;
    rate.minBytesPerSecondWhenNotPlaying = 0;
    s.dataRateX264 = {true, false, s.height > 720 ? 300u : 200u, 1};
    s.playbackAccelerationMargin = 1.5;
    s.bufferDurationAccelerationMargin = -1;
    double& margin = s.playbackAccelerationMargin;

    const QString& alias = device.alias;
    if (alias == QLatin1String("SamsungTV")) {
        rate.minBytesPerSecondWhenNotPlaying = 500'000;
        s.dataRateX264.useCRF = true;
        margin += 1.5;
    }
    if (isSamsungReceiverApp(alias)) {
        margin = -1;
        s.bufferDurationAccelerationMargin = 0.5;
        const int32_t tier = lastSamsungTier < 0 ? 2 : lastSamsungTier;
        if (auto tiered = applySamsungTier(s, tier, device.takesCMAF)) {
            s = *tiered;
            out.samsungTierApplied = tier;
        }
    }
    if (alias.startsWith(QLatin1String("RUD"))) rate.maxBytesPerSecond = 500'000;
    if (alias == QLatin1String("LGDLNATV")) {
        rate.minBytesPerSecond = 1'000'000;
        rate.minBytesPerSecondWhenNotPlaying = 1'000'000;
        margin += 2.5;
    }
    if (isOneOf(alias, {"LGTVNative", "OONCMAFLG"})) {
        margin += 1.0;
        if (device.takesCMAF)
            s.maxKeyFrameInterval = device.mirroringWindow ? 10 : 15;
        else
            rate.minBytesPerSecondWhenNotPlaying = 1'000'000;
    }
    if (alias == QLatin1String("SonyTV")) {
        rate.minBytesPerSecond = 500'000;
        rate.minBytesPerSecondWhenNotPlaying = 500'000;
        margin = -1;
        if (s.framesPerSecond > 25) s.framesPerSecond = 25;
    }
    if (alias == QLatin1String("PhilipsTV")) {
        margin = -1;
        s.dataRateX264.bitrateFactor = 2;
        out.stopWaitingForStreamData = true;
    }
    if (isOneOf(alias, {"ROKU", "ROKU_Manual"})) {
        rate.minBytesPerSecond = 1'200'000;
        rate.minBytesPerSecondWhenNotPlaying = 1'200'000;
        s.dataRateX264.intraRefresh = false;
        s.dataRateX264.useCRF = true;
        margin += 0.7;
    }
    if (isOneOf(alias, {"CAST", "CASTGoogle"})) {
        if (device.takesCMAF)
            margin = -1;
        else
            margin += 1.0;
        s.dataRateX264.intraRefresh = false;
        s.dataRateX264.useCRF = true;
        s.maxPlaybackAccelerationSec = 15;
    }
    if (alias == QLatin1String("PanasonicTV")) {
        rate.minBytesPerSecondWhenNotPlaying = 2'000'000;
        margin -= 0.5;
    }
    if (alias == QLatin1String("ANDROIDTV")) {
        s.dataRateX264.useCRF = true;
        s.maxPlaybackAccelerationSec = 15;
    }
    if (isOneOf(alias, {"FireTV", "FireTVOON"})) s.dataRateX264.useCRF = true;
    if (alias == QLatin1String("HisenseTV")) {
        margin += 1.0;
        rate.minBytesPerSecond = 500'000;
        rate.minBytesPerSecondWhenNotPlaying = 500'000;
    }
    if (alias == QLatin1String("TCLTV")) {
        rate.minBytesPerSecondWhenNotPlaying = 2'000'000;
        out.stopWaitingForStreamData = true;
        margin += 2.0;
    }
    if (rate.maxBytesPerSecond < rate.minBytesPerSecond) rate.maxBytesPerSecond = rate.minBytesPerSecond;
    return out;
}

std::optional<VideoSettings> VideoSettingsRules::applySamsungTier(const VideoSettings& settings, int32_t tier,
                                                                  bool takesCMAF)
{
    struct Tier {
        uint32_t width, height, fps;
        uint64_t maxBytesPerSecond;
    };
    static constexpr Tier kTiers[] = {
        {1920, 1080, 30, 1'500'000},
        {1920, 1080, 25, 1'000'000},
        {1280, 720, 25, 750'000},
        {1280, 720, 25, 500'000},
    };
    if (tier < 1 || tier > 4) {
        log(QStringLiteral("ERROR: Unexpected Samsung native app quality tier %1").arg(tier));
        return std::nullopt;
    }
    VideoSettings s = settings;
    const Tier& t = kTiers[tier - 1];
    s.width = t.width;
    s.height = t.height;
    s.framesPerSecond = t.fps;
    s.dataRateVT.maxBytesPerSecond = t.maxBytesPerSecond;
    if (takesCMAF) {
        log(QStringLiteral("Samsung CMAF Device Found"));
        s.width = 1920;
        s.height = 1080;
        s.framesPerSecond = 30;
        s.maxKeyFrameInterval = 15;
        s.dataRateVT.maxBytesPerSecond = 1'000'000;
    }
    return s;
}

uint32_t VideoSettingsRules::startingAdaptiveTier(const QString& alias)
{
    return isOneOf(alias, {"SonyTV", "CAST", "CASTGoogle", "SamsungTVNative", "SamsungTVNative_Manual"}) ? 0
                                                                                                         : 2;
}

QString VideoSettingsRules::describe(const VideoSettings& s)
{
    return QStringLiteral(
               "Video settings: width = %1, height = %2, FPS = %3, base accelerationMargin = %4 sec, "
               "maxBytesPerSecond = %5, minBytesPerSecond = %6, minBytesPerSecondWhenNotPlaying = %7, "
               "intraRefresh = %8, CRF = %9, vbvBufferSize = %10, bitrateFactor = %11")
        .arg(s.width)
        .arg(s.height)
        .arg(s.framesPerSecond)
        .arg(s.playbackAccelerationMargin, 0, 'f', 1)
        .arg(s.dataRateVT.maxBytesPerSecond)
        .arg(s.dataRateVT.minBytesPerSecond)
        .arg(s.dataRateVT.minBytesPerSecondWhenNotPlaying)
        .arg(yesNo(s.dataRateX264.intraRefresh))
        .arg(yesNo(s.dataRateX264.useCRF))
        .arg(s.dataRateX264.vbvBufferSize)
        .arg(s.dataRateX264.bitrateFactor);
}

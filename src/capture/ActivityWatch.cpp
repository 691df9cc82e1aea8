#include "capture/ActivityWatch.h"

#include "capture/MirroringEngine.h"

ActivityWatch::Verdict ActivityWatch::check(const Observed& o)
{
    Verdict v;
    if (o.sessionStartNs) v.mirroringDuration = double(o.nowNs - *o.sessionStartNs) / 1e9;
    if (o.bufferedBytes > kUnconsumedDataWarningBytes)
        v.logLines << QStringLiteral("WARNING: %1 bytes (%2 MB) of TS data are generated but not consumed")
                          .arg(o.bufferedBytes)
                          .arg(o.bufferedBytes / 1'000'000);
    // Every matching rule is logged; the last one decides the code.
    if (o.positionUpdates >= kMinimumPositionUpdates && o.lastPositionUpdateNs &&
        o.nowNs - *o.lastPositionUpdateNs > kPositionUpdateSilenceNs) {
        v.errorCode = MirroringEngine::MirroringErrorTrackPositionTimeout;
        v.logLines << QStringLiteral("ERROR %1: TrackPosition updates timeout after %2 sec")
                          .arg(v.errorCode)
                          .arg(double(kPositionUpdateSilenceNs) / 1e9, 0, 'f', 2);
    }
    if (o.lastDataRequestNs && o.nowNs - *o.lastDataRequestNs > kDataRequestSilenceNs) {
        v.errorCode = MirroringEngine::MirroringErrorNewDataRequestsTimeout;
        v.logLines
            << QStringLiteral(
                   "ERROR %1: New TV data requests timeout - requests stopped appearing since %2 sec ago")
                   .arg(v.errorCode)
                   .arg(double(kDataRequestSilenceNs) / 1e9, 0, 'f', 2);
    }
    if (v.mirroringDuration > kNoDataRequestLimitSec && !o.lastDataRequestNs) {
        v.errorCode = MirroringEngine::MirroringErrorNoDataRequestsTimeout;
        v.logLines << QStringLiteral("ERROR %1: No TV data requests timeout after %2 sec")
                          .arg(v.errorCode)
                          .arg(kNoDataRequestLimitSec, 0, 'f', 2);
    }
    const bool slowStarter = o.deviceAlias == QLatin1String("SamsungTV") && o.deviceProductCap &&
                             o.deviceProductCap->contains(QLatin1String("Y2013"));
    const double startLimit = slowStarter ? kSlowStartPlaybackLimitSec : kStartPlaybackLimitSec;
    if (v.mirroringDuration > startLimit && !o.didTVStartPlaying) {
        v.errorCode = MirroringEngine::MirroringErrorStartPlaybackTimeout;
        v.logLines << QStringLiteral("ERROR %1: Start TV playback timeout after %2 sec")
                          .arg(v.errorCode)
                          .arg(startLimit, 0, 'f', 2);
    }
    return v;
}

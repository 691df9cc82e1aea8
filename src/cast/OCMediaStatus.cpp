#include "cast/OCMediaStatus.h"

#include <QString>

int64_t OCMediaStatus::playerStateFromText(const QString& text)
{
    if (text == QLatin1String("IDLE")) return kPlayerStateIdle;
    if (text == QLatin1String("PLAYING")) return kPlayerStatePlaying;
    if (text == QLatin1String("PAUSED")) return kPlayerStatePaused;
    if (text == QLatin1String("BUFFERING")) return kPlayerStateBuffering;
    return kPlayerStateUnknown;
}

int64_t OCMediaStatus::idleReasonFromText(const QString& text)
{
    if (text.isEmpty()) return kIdleReasonNone;
    if (text == QLatin1String("FINISHED")) return kIdleReasonFinished;
    if (text == QLatin1String("CANCELLED")) return kIdleReasonCancelled;
    if (text == QLatin1String("INTERRUPTED")) return kIdleReasonInterrupted;
    if (text == QLatin1String("ERROR")) return kIdleReasonError;
    return kIdleReasonOther;
}

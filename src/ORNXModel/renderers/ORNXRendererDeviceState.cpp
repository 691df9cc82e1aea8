#include "ORNXModel/renderers/ORNXRendererDeviceState.h"

#include <QHash>
#include <memory>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNotifications.h"

void ORNXRendererDeviceState::beginUpdates()
{
    state_.put(&State::isUpdating, true);
}

void ORNXRendererDeviceState::endUpdates()
{
    state_.with([](State& s) {
        s.trackURIChanged = s.pending.trackURI != s.committed.trackURI;
        s.transportStateChanged = s.pending.transportState != s.committed.transportState;
        s.transportStatusChanged = s.pending.transportStatus != s.committed.transportStatus;
        s.committed = s.pending;
        s.isUpdating = false;
    });
    printState();
}

void ORNXRendererDeviceState::abortUpdates()
{
    state_.put(&State::isUpdating, false);
}

void ORNXRendererDeviceState::endUpdatesWithNotification(const QString& notificationName)
{
    abortUpdates();
    if (notificationName.isEmpty()) return;
    // The state travels as the notification's object when a controller holds it by shared_ptr.
    ORNXNotifications::Post(notificationName, std::static_pointer_cast<void>(weak_from_this().lock()), true);
}

bool ORNXRendererDeviceState::updatePending(const char* operation, const std::function<void(Report&)>& change)
{
    const bool updating = state_.with([&](State& s) {
        if (s.isUpdating) change(s.pending);
        return s.isUpdating;
    });
    if (!updating)
        ORNXLog(this, QStringLiteral("ERROR: %1 refused: You must use the %2 method before updating data")
                          .arg(QLatin1String(operation), QStringLiteral("beginUpdates")));
    return updating;
}

bool ORNXRendererDeviceState::didReceivePositionInfo(int64_t track, const QString& trackURI,
                                                     const QString& trackMetadata, double trackDuration,
                                                     double trackPosition)
{
    return updatePending("didReceivePositionInfo", [&](Report& r) {
        r.currentTrack = track;
        r.trackURI = trackURI;
        r.trackMetadata = trackMetadata;
        r.trackDuration = trackDuration;
        r.trackPosition = trackPosition;
    });
}

bool ORNXRendererDeviceState::didReceiveTransportInfo(const QString& transportState,
                                                      const QString& transportStatus, int64_t playbackSpeed)
{
    return updatePending("didReceiveTransportInfo", [&](Report& r) {
        r.playbackSpeed = playbackSpeed;
        r.transportState = transportStateForText(transportState);
        r.transportStatus = transportStatusForText(transportStatus);
        r.transportStateText = transportState;
        r.transportStatusText = transportStatus;
    });
}

bool ORNXRendererDeviceState::didReceiveTransportActions(const QString& actions)
{
    return updatePending("didReceiveTransportActions",
                         [&](Report& r) { r.transportActions = transportActionsForText(actions); });
}

int32_t ORNXRendererDeviceState::transportStateForText(const QString& text)
{
    static const QHash<QString, int32_t> states = {
        {QStringLiteral("PLAYING"), ORNXRendererTransportStatePlaying},
        {QStringLiteral("STOPPED"), ORNXRendererTransportStateStopped},
        {QStringLiteral("PAUSED_PLAYBACK"), ORNXRendererTransportStatePausedPlayback},
        {QStringLiteral("TRANSITIONING"), ORNXRendererTransportStateTransitioning},
    };
    return states.value(text, ORNXRendererTransportStateNoMediaPresent);
}

int32_t ORNXRendererDeviceState::transportStatusForText(const QString& text)
{
    static const QHash<QString, int32_t> statuses = {
        {QStringLiteral("ERROR_OCCURRED"), ORNXRendererTransportStatusErrorOccurred},
        {QStringLiteral("STATUS_MEDIA_END"), ORNXRendererTransportStatusMediaEnd},
        {QStringLiteral("URI"), ORNXRendererTransportStatusURI},
        {QStringLiteral("PREPARE"), ORNXRendererTransportStatusPrepare},
    };
    return statuses.value(text, ORNXRendererTransportStatusOK);
}

int32_t ORNXRendererDeviceState::transportActionsForText(const QString& text)
{
    static const QHash<QString, int32_t> actions = {
        {QStringLiteral("Play"), ORNXRendererTransportActionPlay},
        {QStringLiteral("Pause"), ORNXRendererTransportActionPause},
        {QStringLiteral("Stop"), ORNXRendererTransportActionStop},
        {QStringLiteral("Seek"), ORNXRendererTransportActionSeek},
        {QStringLiteral("Next"), ORNXRendererTransportActionNext},
        {QStringLiteral("Previous"), ORNXRendererTransportActionPrevious},
    };
    int32_t result = 0;
    for (const QString& piece : text.split(QLatin1Char(','))) result += actions.value(piece, 0);
    return result;
}

QString ORNXRendererDeviceState::stringForTransportState(int32_t state)
{
    switch (state) {
        case ORNXRendererTransportStatePlaying:
            return QStringLiteral("PLAYING");
        case ORNXRendererTransportStatePausedPlayback:
            return QStringLiteral("PAUSED");
        case ORNXRendererTransportStateStopped:
            return QStringLiteral("STOPPED");
        case ORNXRendererTransportStateTransitioning:
            return QStringLiteral("TRANSITIONING");
        case ORNXRendererTransportStateNoMediaPresent:
            return QStringLiteral("NOMEDIAPRESENT");
        case ORNXRendererTransportStateBuffering:
            return QStringLiteral("BUFFERING");
        default:
            return QStringLiteral("None");
    }
}

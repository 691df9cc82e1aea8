#include "ORNXModel/renderers/ORNXRendererDeviceState.h"

#include <QHash>
#include <memory>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNotifications.h"

#define ORNX_LOCKED_GETTER(Type, getter, expression) \
    Type ORNXRendererDeviceState::getter() const     \
    {                                                \
        std::lock_guard lock(mutex_);                \
        return expression;                           \
    }

ORNX_LOCKED_GETTER(int64_t, currentTrack, position_.currentTrack)
ORNX_LOCKED_GETTER(QString, trackURI, position_.trackURI)
ORNX_LOCKED_GETTER(QString, trackMetadata, position_.trackMetadata)
ORNX_LOCKED_GETTER(double, trackDuration, position_.trackDuration)
ORNX_LOCKED_GETTER(double, trackPosition, position_.trackPosition)
ORNX_LOCKED_GETTER(int32_t, transportState, transport_.transportState)
ORNX_LOCKED_GETTER(int32_t, transportStatus, transport_.transportStatus)
ORNX_LOCKED_GETTER(int64_t, playbackSpeed, transport_.playbackSpeed)
ORNX_LOCKED_GETTER(QString, transportStateString, stringForTransportState(transport_.transportState))
ORNX_LOCKED_GETTER(std::optional<QString>, transportStatusString, transportStatusText_)
ORNX_LOCKED_GETTER(int32_t, transportActions, transportActions_)
ORNX_LOCKED_GETTER(bool, trackURIChanged, trackURIChanged_)
ORNX_LOCKED_GETTER(bool, transportStateChanged, transportStateChanged_)
ORNX_LOCKED_GETTER(bool, transportStatusChanged, transportStatusChanged_)
ORNX_LOCKED_GETTER(bool, isBuffering, isBuffering_)
ORNX_LOCKED_GETTER(bool, isUpdating, isUpdating_)

#undef ORNX_LOCKED_GETTER

void ORNXRendererDeviceState::setIsBuffering(bool buffering)
{
    std::lock_guard lock(mutex_);
    isBuffering_ = buffering;
}

void ORNXRendererDeviceState::beginUpdates()
{
    std::lock_guard lock(mutex_);
    isUpdating_ = true;
}

void ORNXRendererDeviceState::endUpdates()
{
    std::lock_guard lock(mutex_);
    trackURIChanged_ = pendingPosition_.trackURI != position_.trackURI;
    transportStateChanged_ = pendingTransport_.transportState != transport_.transportState;
    transportStatusChanged_ = pendingTransport_.transportStatus != transport_.transportStatus;
    transportActions_ = pendingTransportActions_;
    transportStateText_ = pendingTransportStateText_;
    transportStatusText_ = pendingTransportStatusText_;
    position_ = pendingPosition_;
    transport_ = pendingTransport_;
    isUpdating_ = false;
    printState();
}

void ORNXRendererDeviceState::abortUpdates()
{
    std::lock_guard lock(mutex_);
    isUpdating_ = false;
}

void ORNXRendererDeviceState::endUpdatesWithNotification(const QString& notificationName)
{
    abortUpdates();
    if (notificationName.isEmpty()) return;
    // The state travels as the notification's object when a controller holds it by shared_ptr.
    ORNXNotifications::Post(notificationName, std::static_pointer_cast<void>(weak_from_this().lock()), true);
}

bool ORNXRendererDeviceState::checkUpdating(const char* operation) const
{
    if (isUpdating_) return true;
    ORNXLog(this, QStringLiteral("ERROR: %1 refused: You must use the %2 method before updating data")
                      .arg(QLatin1String(operation), QStringLiteral("beginUpdates")));
    return false;
}

bool ORNXRendererDeviceState::didReceivePositionInfo(int64_t track, const QString& trackURI,
                                                     const QString& trackMetadata, double trackDuration,
                                                     double trackPosition)
{
    std::lock_guard lock(mutex_);
    if (!checkUpdating("didReceivePositionInfo")) return false;
    pendingPosition_ = PositionInfo{track, trackURI, trackMetadata, trackDuration, trackPosition};
    return true;
}

bool ORNXRendererDeviceState::didReceiveTransportInfo(const QString& transportState,
                                                      const QString& transportStatus, int64_t playbackSpeed)
{
    std::lock_guard lock(mutex_);
    if (!checkUpdating("didReceiveTransportInfo")) return false;
    pendingTransport_.playbackSpeed = playbackSpeed;
    pendingTransport_.transportState = transportStateForText(transportState);
    pendingTransport_.transportStatus = transportStatusForText(transportStatus);
    pendingTransportStateText_ = transportState;
    pendingTransportStatusText_ = transportStatus;
    return true;
}

bool ORNXRendererDeviceState::didReceiveTransportActions(const QString& actions)
{
    std::lock_guard lock(mutex_);
    if (!checkUpdating("didReceiveTransportActions")) return false;
    pendingTransportActions_ = transportActionsForText(actions);
    return true;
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

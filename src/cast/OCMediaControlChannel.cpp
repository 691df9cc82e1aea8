#include "cast/OCMediaControlChannel.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "cast/OCCastConstants.h"
#include "cast/OCChannelTransport.h"
#include "cast/OCMediaControlChannelDelegate.h"

namespace {
const QString kType = QStringLiteral("type");
const QString kRequestId = QStringLiteral("requestId");
const QString kMediaSessionId = QStringLiteral("mediaSessionId");

// A member of the expected JSON type, or nothing: null and other types count as missing.
std::optional<double> number(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble()) return std::nullopt;
    return value.toDouble();
}

std::optional<QString> text(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

QJsonObject object(const QJsonObject& object, const QString& key)
{
    return object.value(key).toObject();  // empty unless it is an object
}
}  // namespace

OCMediaControlChannel::OCMediaControlChannel() : OCCastChannel(OCCastConstants::kMediaNamespace) {}

void OCMediaControlChannel::setDelegate(const std::weak_ptr<OCMediaControlChannelDelegate>& delegate)
{
    state_.with([&](State& s) { s.delegate = delegate; });
}

OCMediaStatusRef OCMediaControlChannel::mediaStatus() const
{
    return state_.read([](const State& s) { return s.mediaStatus; });
}

std::map<int64_t, QString> OCMediaControlChannel::pendingRequests() const
{
    return state_.read([](const State& s) { return s.pendingRequests; });
}

int64_t OCMediaControlChannel::sendCommand(QJsonObject message, bool needsStatus, const QString& nameSpace)
{
    const OCMediaStatusRef status = mediaStatus();
    if (needsStatus && !status) return -1;
    const auto transport = deviceManager();
    if (!transport) return -1;
    const int64_t requestID = generateRequestID();
    message.insert(kRequestId, qint64(requestID));
    if (!message.contains(kMediaSessionId) && nameSpace != OCCastConstants::kReceiverNamespace)
        message.insert(kMediaSessionId, qint64(status ? status->mediaSessionID() : 0));
    const QString json = toJson(message);
    const bool sent = nameSpace == protocolNamespace() ? sendTextMessage(json)
                      : nameSpace == OCCastConstants::kReceiverNamespace
                          ? transport->sendTextMessage(json, nameSpace, OCCastConstants::kDefaultSourceId,
                                                       OCCastConstants::kDefaultDestinationId)
                          : transport->sendTextMessage(json, nameSpace, sourceId(), destinationId());
    return sent ? requestID : -1;
}

int64_t OCMediaControlChannel::sendCommand(const QJsonObject& message, bool needsStatus)
{
    return sendCommand(message, needsStatus, protocolNamespace());
}

int64_t OCMediaControlChannel::loadMedia(const OCMediaInformation& media, bool autoplay, double playPosition)
{
    if (!mediaStatus() || !deviceManager()) return -1;
    const QJsonValue customData =
        media.customData().isObject() ? media.customData() : QJsonValue(QJsonObject());
    const QJsonObject mediaObject{{QStringLiteral("contentId"), media.contentID()},
                                  {QStringLiteral("streamType"), qint64(media.streamType())},
                                  {QStringLiteral("contentType"), media.contentType()},
                                  {QStringLiteral("metadata"), QJsonObject()},
                                  {QStringLiteral("streamDuration"), media.streamDuration()},
                                  {QStringLiteral("customData"), customData}};
    const int64_t requestID = generateRequestID();
    const QJsonObject message{{kType, kLoadRequest},
                              {QStringLiteral("media"), mediaObject},
                              {QStringLiteral("autoplay"), autoplay},
                              {QStringLiteral("currentTime"), playPosition},
                              {kRequestId, qint64(requestID)}};
    // Entered before the send: the answer may arrive before sendTextMessage returns.
    state_.with([&](State& s) { s.pendingRequests[requestID] = kLoadRequest; });
    if (sendTextMessage(toJson(message))) return requestID;
    state_.with([&](State& s) { s.pendingRequests.erase(requestID); });
    return -1;
}

int64_t OCMediaControlChannel::play()
{
    return sendCommand({{kType, QStringLiteral("PLAY")}}, true);
}

int64_t OCMediaControlChannel::pause()
{
    return sendCommand({{kType, QStringLiteral("PAUSE")}}, true);
}

int64_t OCMediaControlChannel::stop()
{
    return sendCommand({{kType, QStringLiteral("STOP")}}, true);
}

int64_t OCMediaControlChannel::seekToTimeInterval(double position)
{
    return sendCommand({{kType, QStringLiteral("SEEK")}, {QStringLiteral("currentTime"), position}}, true);
}

int64_t OCMediaControlChannel::setStreamVolume(float level)
{
    const OCMediaStatusRef status = mediaStatus();
    return sendCommand({{kType, QStringLiteral("SET_VOLUME")},
                        {QStringLiteral("volume"), QJsonObject{{QStringLiteral("level"), double(level)}}},
                        {kMediaSessionId, qint64(status ? status->mediaSessionID() : 0)}},
                       true, OCCastConstants::kReceiverNamespace);
}

int64_t OCMediaControlChannel::setStreamMuted(bool muted)
{
    const OCMediaStatusRef status = mediaStatus();
    return sendCommand({{kType, QStringLiteral("SET_VOLUME")},
                        {QStringLiteral("volume"), QJsonObject{{QStringLiteral("muted"), muted}}},
                        {kMediaSessionId, qint64(status ? status->mediaSessionID() : 0)}},
                       true, OCCastConstants::kReceiverNamespace);
}

int64_t OCMediaControlChannel::requestStatus()
{
    return sendCommand({{kType, QStringLiteral("GET_STATUS")}}, false);
}

int64_t OCMediaControlChannel::requestStatusForID(const OCMediaStatusRef& status)
{
    state_.with([&](State& s) { s.mediaStatus = status; });
    return requestStatus();
}

int64_t OCMediaControlChannel::sendAppDetails(const QString& details)
{
    return sendCommand({{kType, QStringLiteral("APP_UPDATE")}, {QStringLiteral("appDetails"), details}}, true,
                       OCCastConstants::kAppStatusNamespace);
}

void OCMediaControlChannel::sendStop()
{
    sendCommand({{kType, QStringLiteral("APP_UPDATE")}, {QStringLiteral("stop"), 1}}, false,
                OCCastConstants::kAppStatusNamespace);
}

void OCMediaControlChannel::didReceiveTextMessage(const QString& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject() || document.object().isEmpty()) return;
    const QJsonObject message = document.object();
    const QString type = message.value(kType).toString();
    const bool isStatus = type == QLatin1String("MEDIA_STATUS");
    const bool isLoadFailed = type == QLatin1String("LOAD_FAILED");
    const int64_t requestID = int64_t(number(message, kRequestId).value_or(0));
    const QJsonArray statuses = message.value(QStringLiteral("status")).toArray();
    const QJsonObject element = statuses.isEmpty() ? QJsonObject() : statuses.first().toObject();
    const QJsonObject media = object(element, QStringLiteral("media"));
    const QJsonObject volume = object(element, QStringLiteral("volume"));

    bool loadCompleted = false;
    bool loadFailed = false;
    OCMediaStatusRef built;
    std::shared_ptr<OCMediaControlChannelDelegate> delegate;
    state_.with([&](State& s) {
        if (auto v = ::text(media, QStringLiteral("contentId"))) s.contentID = *v;
        if (auto v = number(media, QStringLiteral("streamType")); v && int64_t(*v) != 0)
            s.streamType = int64_t(*v);
        if (auto v = ::text(media, QStringLiteral("contentType"))) s.contentType = *v;
        const QJsonValue metadata = media.value(QStringLiteral("metadata"));
        if (!metadata.isNull() && !metadata.isUndefined()) s.metadata = metadata;
        if (auto v = number(media, QStringLiteral("duration")); v && *v != 0) s.streamDuration = *v;
        s.mediaInformation = std::make_shared<OCMediaInformation>(s.contentID, s.streamType, s.contentType,
                                                                  s.metadata, s.streamDuration, QJsonValue());
        auto status = std::make_shared<OCMediaStatus>(
            int64_t(int32_t(number(element, kMediaSessionId).value_or(0))), s.mediaInformation);
        // The receiver's position is read in single precision.
        status->setStreamPosition(double(float(number(element, QStringLiteral("currentTime")).value_or(0))));
        status->setPlaybackRate(float(number(element, QStringLiteral("playbackRate")).value_or(0)));
        status->setPlayerState(OCMediaStatus::playerStateFromText(
            ::text(element, QStringLiteral("playerState")).value_or(QString())));
        status->setIdleReason(OCMediaStatus::idleReasonFromText(
            ::text(element, QStringLiteral("idleReason")).value_or(QString())));
        status->setVolume(float(number(volume, QStringLiteral("level")).value_or(0)));
        status->setIsMuted(volume.value(QStringLiteral("muted")).toBool(false));
        s.mediaStatus = status;
        built = status;
        // An answered load leaves the table: its id is not looked for again.
        const auto pending = s.pendingRequests.find(requestID);
        if (pending != s.pendingRequests.end() && pending->second == kLoadRequest &&
            (isStatus || isLoadFailed)) {
            (isStatus ? loadCompleted : loadFailed) = true;
            s.pendingRequests.erase(pending);
        }
        delegate = s.delegate.lock();
    });
    if (!delegate) return;
    if (loadCompleted)
        delegate->mediaControlChannelDidCompleteLoadWithSessionID(*this, built->mediaSessionID());
    if (loadFailed)
        delegate->mediaControlChannelDidFailToLoadMediaWithError(
            *this, OCCastError{QStringLiteral("load_failed"), -1, QStringLiteral("Failed to load media")});
    if (isStatus) {
        delegate->mediaControlChannelDidUpdateStatus(*this);
        delegate->mediaControlChannelRequestDidCompleteWithID(*this, requestID);
    }
}

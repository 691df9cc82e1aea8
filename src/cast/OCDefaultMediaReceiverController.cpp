#include "cast/OCDefaultMediaReceiverController.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include "cast/OCCastConstants.h"
#include "cast/OCChannelTransport.h"
#include "cast/OCDefaultMediaReceiverControllerDelegate.h"
#include "cast/OCMediaControlChannel.h"

namespace {
// Sender ids are "sender-" and a number below this bound.
constexpr quint32 kSenderNumberBound = 99'999;

QString newSenderId()
{
    return QStringLiteral("sender-%1").arg(QRandomGenerator::global()->bounded(kSenderNumberBound));
}
}  // namespace

std::shared_ptr<OCDefaultMediaReceiverController> OCDefaultMediaReceiverController::create(
    const QString& nameSpace)
{
    std::shared_ptr<OCDefaultMediaReceiverController> controller(
        new OCDefaultMediaReceiverController(nameSpace));
    controller->mediaChannel_->setDelegate(controller);
    return controller;
}

OCDefaultMediaReceiverController::OCDefaultMediaReceiverController(const QString& nameSpace)
    : OCCastChannel(nameSpace),
      senderId_(newSenderId()),
      mediaChannel_(std::make_shared<OCMediaControlChannel>())
{
}

void OCDefaultMediaReceiverController::setDelegate(
    const std::weak_ptr<OCDefaultMediaReceiverControllerDelegate>& delegate)
{
    state_.with([&](State& s) { s.delegate = delegate; });
}

OCMediaReceiverStatus OCDefaultMediaReceiverController::status() const
{
    return state_.read([](const State& s) { return s.status; });
}

QString OCDefaultMediaReceiverController::chromecastAppID() const
{
    return state_.read([](const State& s) { return s.chromecastAppID; });
}

void OCDefaultMediaReceiverController::setChromecastAppID(const QString& appID)
{
    state_.with([&](State& s) { s.chromecastAppID = appID; });
}

bool OCDefaultMediaReceiverController::applicationHasLaunched() const
{
    return state_.read([](const State& s) { return s.applicationHasLaunched; });
}

QString OCDefaultMediaReceiverController::transportId() const
{
    return state_.read([](const State& s) { return s.transportId; });
}

OCMediaStatusRef OCDefaultMediaReceiverController::mediaStatus() const
{
    return mediaChannel_->mediaStatus();
}

void OCDefaultMediaReceiverController::play()
{
    mediaChannel_->play();
}

void OCDefaultMediaReceiverController::pause()
{
    mediaChannel_->pause();
}

void OCDefaultMediaReceiverController::stop()
{
    mediaChannel_->sendStop();
    mediaChannel_->stop();
}

void OCDefaultMediaReceiverController::seekToPosition(double seconds)
{
    mediaChannel_->seekToTimeInterval(seconds);
}

void OCDefaultMediaReceiverController::loadMediaFromURL(const QString& url, const QString& contentType,
                                                        bool autoplay)
{
    // Stream type 2: the receiver plays the stream as it comes (a live stream).
    mediaChannel_->loadMedia(OCMediaInformation(url, 2, contentType, QJsonValue(), 0, QJsonValue()),
                             autoplay);
}

void OCDefaultMediaReceiverController::sendAppDetails(const QString& details)
{
    mediaChannel_->sendAppDetails(details);
}

void OCDefaultMediaReceiverController::requestMediaStatus()
{
    mediaChannel_->requestStatus();
}

void OCDefaultMediaReceiverController::requestMediaStatus(const OCMediaStatusRef& status)
{
    mediaChannel_->requestStatusForID(status);
}

std::optional<OCMediaReceiverApplication> OCDefaultMediaReceiverController::mediaReceiverApplication()
{
    return state_.with([](State& s) -> std::optional<OCMediaReceiverApplication> {
        for (OCMediaReceiverApplication& application : s.status.applications) {
            if (application.appId != s.chromecastAppID) continue;
            application.statusText = kReadyToCast;
            return application;
        }
        return std::nullopt;
    });
}

void OCDefaultMediaReceiverController::didReceiveTextMessage(const QString& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject()) return;
    const QJsonObject message = document.object();
    const QString type = message.value(QStringLiteral("type")).toString();
    const auto delegate = state_.read([](const State& s) { return s.delegate.lock(); });
    if (type == QLatin1String("LAUNCH_ERROR")) {
        if (delegate) delegate->applicationFailedToLaunchWithError(message.value(QStringLiteral("reason")));
        return;
    }
    if (type != QLatin1String("RECEIVER_STATUS")) return;
    applyReceiverStatus(message.value(QStringLiteral("status")).toObject());
    const auto application = mediaReceiverApplication();
    if (!application) return;
    const OCMediaReceiverStatus status = state_.with([&](State& s) {
        if (!s.status.isStandBy) s.transportId = application->transportId;
        return s.status;
    });
    if (delegate) delegate->mediaReceiverControllerStatusDidUpdate(*this, status);
    completeLaunch();
}

void OCDefaultMediaReceiverController::applyReceiverStatus(const QJsonObject& status)
{
    state_.with([&](State& s) {
        OCMediaReceiverStatus& stored = s.status;
        const QJsonValue active = status.value(QStringLiteral("isActiveInput"));
        if (active.isBool()) stored.isActiveInput = active.toBool();
        const QJsonValue standBy = status.value(QStringLiteral("isStandBy"));
        if (standBy.isBool()) stored.isStandBy = standBy.toBool();
        const QJsonObject volume = status.value(QStringLiteral("volume")).toObject();
        if (volume.value(QStringLiteral("level")).isDouble())
            stored.volumeLevel = float(volume.value(QStringLiteral("level")).toDouble());
        if (volume.value(QStringLiteral("muted")).isBool())
            stored.volumeMuted = volume.value(QStringLiteral("muted")).toBool();
        const QJsonValue applications = status.value(QStringLiteral("applications"));
        if (!applications.isArray()) return;
        stored.applications.clear();
        for (const QJsonValue& value : applications.toArray()) {
            const QJsonObject entry = value.toObject();
            OCMediaReceiverApplication application;
            application.appId = entry.value(QStringLiteral("appId")).toString();
            application.displayName = entry.value(QStringLiteral("displayName")).toString();
            application.namespaces = entry.value(QStringLiteral("namespaces")).toArray();
            application.statusText = entry.value(QStringLiteral("statusText")).toString();
            application.transportId = entry.value(QStringLiteral("transportId")).toString();
            stored.applications.append(application);
        }
    });
}

void OCDefaultMediaReceiverController::completeLaunch()
{
    const auto launch = state_.with([](State& s) -> std::optional<QString> {
        if (s.applicationHasLaunched || s.transportId.isEmpty()) return std::nullopt;
        s.applicationHasLaunched = true;
        return s.transportId;
    });
    if (!launch) return;
    const auto transport = deviceManager();
    if (transport) {
        transport->sendTextMessage(QStringLiteral("{\"type\":\"CONNECT\"}"),
                                   OCCastConstants::kConnectionNamespace, senderId_, *launch);
    }
    mediaChannel_->setSourceId(senderId_);
    mediaChannel_->setDestinationId(*launch);
    if (transport) transport->addChannel(mediaChannel_);
    if (const auto delegate = state_.read([](const State& s) { return s.delegate.lock(); }))
        delegate->applicationDidLaunchSuccessfully();
    requestMediaStatus();
}

void OCDefaultMediaReceiverController::mediaControlChannelDidCompleteLoadWithSessionID(
    OCMediaControlChannel& channel, int64_t sessionID)
{
    if (const auto delegate = state_.read([](const State& s) { return s.delegate.lock(); }))
        delegate->mediaDidLoadSuccessfully(sessionID);
}

void OCDefaultMediaReceiverController::mediaControlChannelDidUpdateStatus(OCMediaControlChannel& channel)
{
    const OCMediaStatusRef status = channel.mediaStatus();
    if (const auto delegate = state_.read([](const State& s) { return s.delegate.lock(); }))
        delegate->mediaReceiverControllerMediaStatusDidUpdate(*this, status);
    if (!status || status->playerState() != OCMediaStatus::kPlayerStatePlaying) return;
    const auto transport = deviceManager();
    // One request chain at a time: statuses the receiver sends on its own while a request is
    // scheduled do not start another.
    if (!transport || statusPollScheduled_.exchange(true)) return;
    transport->executeWorkAfter(kStatusPollIntervalNs, [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self) return;
        self->statusPollScheduled_.store(false);
        self->requestMediaStatus();
    });
}

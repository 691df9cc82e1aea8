#include "tvclients/relay/RUDDevice.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNotificationNames.h"
#include "platform/NotificationCenter.h"
#include "platform/PoolHandoff.h"
#include "tvclients/relay/OONTSStreamer.h"
#include "tvclients/relay/RUDDeviceDelegate.h"
#include "tvclients/relay/RelayMessages.h"

namespace {
const QString kDefaultAlias = QStringLiteral("OONTS");

QString compactJSON(const QVariantMap& map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

std::optional<QString> textAt(const QVariantMap& map, const char* key)
{
    const QVariant value = map.value(QLatin1String(key));
    if (!value.isValid() || value.isNull()) return std::nullopt;
    return value.toString();
}

// "rotateOnDevice" comes as a number or as numeric text; anything else counts as 0.
bool rotateFlag(const QVariant& value)
{
    bool ok = false;
    const qlonglong number = value.toString().trimmed().toLongLong(&ok);
    if (ok) return number == 1;
    const double real = value.toDouble(&ok);
    return ok && qlonglong(real) == 1;
}

int32_t playbackStateFor(const QString& status, int32_t unchanged)
{
    static const std::pair<const char*, int32_t> kStates[] = {
        {"playing", 2}, {"buffering", 3}, {"paused", 4}, {"finished", 5}, {"stopped", 6}, {"error", 7}};
    for (const auto& [name, state] : kStates)
        if (status == QLatin1String(name)) return state;
    return unchanged;
}
}  // namespace

std::shared_ptr<RUDDevice> RUDDevice::initWithRemoteID(const QString& remoteID, const QString& sessionID,
                                                       std::weak_ptr<RUDDeviceDelegate> delegate,
                                                       OONCMAFStreamer::Environment environment)
{
    std::shared_ptr<RUDDevice> device(new RUDDevice(remoteID, sessionID, std::move(delegate), environment));
    // The session id stays out of the log: it admits anyone who holds it to the session.
    ORNXLog(device.get(), QStringLiteral("initWithRemoteID %1").arg(remoteID));
    const auto request = [weak = std::weak_ptr<RUDDevice>(device)] {
        if (const auto self = weak.lock()) self->requestPlayerProperties();
    };
    if (environment.startRead)
        environment.startRead(request);
    else
        orv::startOnPool(*QThreadPool::globalInstance(), request);
    return device;
}

RUDDevice::RUDDevice(const QString& remoteID, const QString& sessionID,
                     std::weak_ptr<RUDDeviceDelegate> delegate, OONCMAFStreamer::Environment environment)
    : remoteID_(remoteID),
      sessionID_(sessionID),
      delegate_(std::move(delegate)),
      environment_(std::move(environment))
{
    ORNXRendererDevice::setAlias(kDefaultAlias);
    setHost(QStringLiteral("0.0.0.0"));
    state_.with([&](State& s) { s.streamer = makeStreamer(false, remoteID_); });
}

RUDDevice::~RUDDevice()
{
    // The pusher drains what it holds and then ends its timer.
    if (const auto streamer = state_.get(&State::streamer)) streamer->setIsStopped(true);
}

std::shared_ptr<OONCMAFStreamer> RUDDevice::makeStreamer(bool cmaf, const QString& peer) const
{
    if (cmaf) return OONCMAFStreamer::initWithDelegate(delegate_, peer, environment_);
    return OONTSStreamer::initWithDelegate(delegate_, peer, environment_);
}

// ---- description

void RUDDevice::setProperties(const QVariantMap& d)
{
    if (const auto v = textAt(d, "friendlyName")) setFriendlyName(*v);
    if (const auto v = textAt(d, "manufacturer")) setManufacturer(*v);
    if (const auto v = textAt(d, "modelName")) setModelName(*v);
    if (const auto v = textAt(d, "modelNumber")) setModelNumber(*v);
    if (const auto v = textAt(d, "uuid")) setUuid(*v);
    state_.with([&](State& s) {
        if (d.contains(QLatin1String("rotateOnDevice")))
            s.rotateOnDevice = rotateFlag(d.value(QLatin1String("rotateOnDevice")));
        if (const auto v = textAt(d, "proxyrequired")) s.proxyrequired = v->toUpper() == QLatin1String("YES");
        if (const auto v = textAt(d, "CMAF")) s.cMAF = v->toUpper() == QLatin1String("YES");
    });
    if (const auto v = textAt(d, "host")) setHost(*v);
    if (const auto v = textAt(d, "localnetwork"))
        state_.put(&State::localnetwork, *v == QLatin1String("yes"));
    if (const auto v = textAt(d, "modelDescription")) setModelDescription(*v);
    reloadStreamer();
}

ORNXRendererDevice::Text RUDDevice::alias() const
{
    const Text maker = manufacturer();
    if (maker == QLatin1String("SAMSUNG")) return QStringLiteral("RUDSamsung");
    if (maker == QLatin1String("ROKU")) return QStringLiteral("RUDRoku");
    if (maker == QLatin1String("LG")) return cMAF() ? QStringLiteral("OONCMAFLG") : QStringLiteral("OONTSLG");
    return kDefaultAlias;
}

// ---- pusher

void RUDDevice::reloadStreamer()
{
    const bool cmaf = cMAF();
    const auto fresh = makeStreamer(cmaf, remoteID_);
    const auto old = state_.with([&](State& s) {
        auto previous = std::move(s.streamer);
        s.streamer = fresh;
        return previous;
    });
    if (old) old->setIsStopped(true);
}

void RUDDevice::sendVideoToProxy(const QString& proxyID)
{
    if (proxyID.isEmpty()) {
        reloadStreamer();
        return;
    }
    const auto streamer = state_.with([&](State& s) {
        s.proxyID = proxyID;
        return s.streamer;
    });
    if (!streamer) return;
    streamer->setPeer(proxyID);
    streamer->readDataFromMirrorEngine();
}

// ---- messages

void RUDDevice::send(const QString& contentType, const QString& content)
{
    if (const auto relay = delegate_.lock())
        relay->sendMesageDict(RelayMessages::toPeer(remoteID_, contentType, content, 0));
}

void RUDDevice::requestPlayerProperties()
{
    ORNXLog(this, QStringLiteral("requesting player properties to %1").arg(remoteID_));
    send(QStringLiteral("INFOREQUEST"), compactJSON({{QStringLiteral("pingurl"), kPingURL}}));
}

bool RUDDevice::sendAppInformationUpdate(const QVariantMap& information)
{
    send(QStringLiteral("SENDERINFO"), compactJSON(information));
    return true;
}

void RUDDevice::sendPlaybackCommand(const QString& command, int)
{
    // Every caller gives 0, and the player reads 0 for commands whatever was given.
    send(QStringLiteral("PLAYBACKCONTROL"), command);
}

bool RUDDevice::playMedia(const QString&, const std::optional<QString>&)
{
    // The player shows the pushed stream; the URL and its type are not sent.
    sendPlaybackCommand(QStringLiteral("PLAY"), 0);
    if (!proxyrequired())
        if (const auto pusher = streamer()) pusher->readDataFromMirrorEngine();
    return true;
}

bool RUDDevice::pauseMedia()
{
    sendPlaybackCommand(QStringLiteral("PAUSE"), 0);
    return true;
}

bool RUDDevice::resumeMedia()
{
    sendPlaybackCommand(QStringLiteral("RESUME"), 0);
    return true;
}

bool RUDDevice::seekMedia(uint64_t positionSeconds)
{
    sendPlaybackCommand(QStringLiteral("SEEK_%1").arg(positionSeconds), 0);
    return true;
}

bool RUDDevice::stopMedia()
{
    sendPlaybackCommand(QStringLiteral("STOP"), 0);
    reloadStreamer();
    return true;
}

bool RUDDevice::getPosition()
{
    sendPlaybackCommand(QStringLiteral("POSITION"), 0);
    return true;
}

void RUDDevice::parsePlaybackState(const QVariantMap& content)
{
    RelayMessages::systemLog(QStringLiteral("RUD: received playerstate: %1")
                                 .arg(RelayMessages::forLog(QJsonObject::fromVariantMap(content))));
    const QString status = content.value(QStringLiteral("status")).toString();
    state_.with([&](State& s) { s.playbackState = playbackStateFor(status, s.playbackState); });
    orv::Notification notification;
    notification.name = ORNXWSMediaPlaybackProgressNotificationForDeviceAndMedia;
    notification.object = std::static_pointer_cast<void>(shared_from_this());
    notification.sender = this;
    notification.userInfo = content;
    orv::NotificationCenter::defaultCenter().post(notification);
}

// ---- accessors

QString RUDDevice::proxyID() const
{
    return state_.get(&State::proxyID);
}

std::shared_ptr<OONCMAFStreamer> RUDDevice::streamer() const
{
    return state_.get(&State::streamer);
}

int32_t RUDDevice::playbackState() const
{
    return state_.get(&State::playbackState);
}

bool RUDDevice::rotateOnDevice() const
{
    return state_.get(&State::rotateOnDevice);
}

bool RUDDevice::proxyrequired() const
{
    return state_.get(&State::proxyrequired);
}

bool RUDDevice::cMAF() const
{
    return state_.get(&State::cMAF);
}

bool RUDDevice::localnetwork() const
{
    return state_.get(&State::localnetwork);
}

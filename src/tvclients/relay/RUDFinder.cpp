#include "tvclients/relay/RUDFinder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <mutex>

#include "ORNXCommon/FeatureProtocol.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "ORNXModel/renderers/ORNXRendererKind.h"
#include "dlna/ORNXMediaControllerWrapper.h"
#include "dlna/ORNXNativePlayback.h"
#include "platform/Check.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "platform/Settings.h"
#include "tvclients/firetv_dial/FireTVFinder.h"
#include "tvclients/lg/LGTVWSFinder.h"
#include "tvclients/relay/RUDDevice.h"
#include "tvclients/relay/RelayMessages.h"
#include "tvclients/relay/RelaySessionStore.h"

namespace {
const QString kSamsungRelaySuffix = QStringLiteral("_rud");

std::shared_ptr<FeatureProtocol> features()
{
    return ORNXSDKFacade::hostFeatures();
}

bool hasRole(const QJsonObject& peer, const char* role)
{
    return peer.value(QLatin1String("roles")).toArray().contains(QJsonValue(QLatin1String(role)));
}

orv::Guarded<std::shared_ptr<RUDFinder>>& processClient()
{
    static auto* client = new orv::Guarded<std::shared_ptr<RUDFinder>>();  // never freed
    return *client;
}

// Adds a relay player unless a device found on the local network holds its uuid (main thread).
void offerToRegistry(const std::shared_ptr<RUDDevice>& player)
{
    const auto registry = ORNXMediaControllerWrapper::defaultWrapper();
    if (!registry) return;
    const QString uuid = player->uuid().value_or(QString());
    const auto listed = registry->deviceAtIndex(registry->indexOfDeviceWithUUID(uuid));
    if (listed && listed != player && listed->mrType() != ORNXRendererKindRelay) {
        ORNXLog(registry.get(),
                QStringLiteral("WARNING: relay player %1 names the identity of a device on the "
                               "local network; it is not listed")
                    .arg(player->remoteID()));
        return;
    }
    registry->addMediaRenderer(player);
}

// Takes out the relay player of that uuid, never a device of the local network (main thread).
void withdrawFromRegistry(const QString& uuid)
{
    const auto registry = ORNXMediaControllerWrapper::defaultWrapper();
    if (!registry) return;
    const auto listed = registry->deviceAtIndex(registry->indexOfDeviceWithUUID(uuid));
    if (listed && listed->mrType() == ORNXRendererKindRelay) registry->removeDeviceWithUUID(uuid);
    // The Samsung client's device for a relay player.
    registry->removeDeviceWithUUID(uuid + kSamsungRelaySuffix);
}
}  // namespace

// ---- creation

RUDFinder::HandOvers RUDFinder::standardHandOvers()
{
    HandOvers h;
    h.offer = [](const std::shared_ptr<RUDDevice>& player) {
        orv::MainThread::post([player] { offerToRegistry(player); });
    };
    h.withdraw = [](const std::shared_ptr<RUDDevice>& player) {
        orv::MainThread::post([uuid = player->uuid().value_or(QString())] { withdrawFromRegistry(uuid); });
    };
    h.toLG = [](const std::shared_ptr<RUDDevice>& player) {
        const auto f = features();
        if (f && f->LGNATIVE_SUPPORT()) LGTVWSFinder::onlyInstance()->addDeviceFromRUD(player);
    };
    h.toFireTV = [](const std::shared_ptr<RUDDevice>& player) {
        const auto f = features();
        if (f && f->FIRETV_SUPPORT())
            FireTVFinder::onlyInstance()->addDeviceFromRUD(player, player->remoteID(), player->delegate());
    };
    return h;
}

void RUDFinder::installOnce(bool isExtension)
{
    const auto f = features();
    if (!f || !f->RUD_SUPPORT()) return;
    static std::once_flag once;
    std::call_once(once, [isExtension] {
        static auto* queue = [] {
            auto* q = new orv::SerialQueue(QStringLiteral("queue_identifier"));  // never freed
            q->endWithApplication();
            return q;
        }();
        Options options;
        options.endpoint = QUrl(orv::Settings::standard().stringValue(QLatin1String(kEndpointSetting)));
        options.isExtension = isExtension;
        const auto client = create(std::move(options), *queue);
        processClient().set(client);
        const std::weak_ptr<RUDFinder> weak = client;
        ORNXNativePlayback::Client relay;
        relay.play = [weak](const ORNXNativePlayback::Request& r) {
            if (const auto c = weak.lock()) c->playMedia(QUrl(r.url), r.contentType, r.device);
        };
        relay.stop = [weak](const DevicePtr& device) {
            if (const auto c = weak.lock()) c->stopMediaOnDevice(device);
        };
        relay.reload = [weak] {
            if (const auto c = weak.lock()) c->reloadDevices();
        };
        ORNXNativePlayback::install(ORNXNativePlayback::Family::Relay, std::move(relay));
    });
}

std::shared_ptr<RUDFinder> RUDFinder::onlyInstance()
{
    return processClient().snapshot();
}

std::shared_ptr<RUDFinder> RUDFinder::create(Options options, orv::TaskRunner& runner)
{
    std::shared_ptr<RUDFinder> client(new RUDFinder(std::move(options), runner));
    client->start();
    return client;
}

RUDFinder::RUDFinder(Options options, orv::TaskRunner& runner) : options_(std::move(options)), runner_(runner)
{
}

RUDFinder::~RUDFinder()
{
    if (connection_) connection_->close();
}

void RUDFinder::start()
{
    const auto weak = weak_from_this();
    auto openCount = std::make_shared<int>(0);  // queue only
    connection_ = RelayConnection::create(
        [&] {
            auto c = options_.connection;
            c.endpoint = options_.endpoint;
            return c;
        }(),
        {[weak, openCount] {
             const auto self = weak.lock();
             // The first open lets the joins waiting at the gate out; a later one (or one
             // after a join found the relay down) joins every session again.
             if (self && (++*openCount > 1 || self->joinsMissed_.exchange(false))) self->reconnected();
         },
         [weak](const QString& text) {
             if (const auto self = weak.lock()) self->receive(text);
         }},
        runner_);
    if (options_.endpoint.isEmpty()) {
        ORNXLog(this, QStringLiteral("No relay endpoint is set; the relay is not used"));
        connection_->close();
    } else {
        connection_->open();
    }
    RelaySessionStore store(options_.sessions ? *options_.sessions : RelaySessionStore::standardSettings());
    if (options_.isExtension) {
        for (const QString& session : store.sessionIDs()) connectToDeviceWithSessionID(session);
    } else {
        store.clearPreviousSessionIDs();
    }
}

// ---- sending

void RUDFinder::sendMesageDict(const QVariantMap& message)
{
    if (!sendMessageString(RelayMessages::text(message)))
        ORNXLog(this,
                QStringLiteral("WARNING: relay message %1 to %2 was not sent: the relay is not connected")
                    .arg(message.value(QStringLiteral("contenttype"), message.value(QStringLiteral("action")))
                             .toString(),
                         message.value(QStringLiteral("peer")).toString()));
}

bool RUDFinder::sendMessageString(const QString& text)
{
    return connection_ && connection_->send(text);
}

void RUDFinder::connectToDeviceWithSessionID(const QString& sessionID)
{
    // The id itself stays out of the log.
    ORNXLog(this, QStringLiteral("connectToDeviceWithSessionID"));
    joined_.with([&](QStringList& sessions) { sessions.append(sessionID); });
    if (!sendMessageString(RelayMessages::text(RelayMessages::sessionJoin(sessionID)))) {
        joinsMissed_ = true;
        ORNXLog(this,
                QStringLiteral("WARNING: the relay is not connected; the session is joined once it is"));
    }
    if (!options_.isExtension)
        RelaySessionStore(options_.sessions ? *options_.sessions : RelaySessionStore::standardSettings())
            .rememberSessionID(sessionID);
}

void RUDFinder::reconnected()
{
    ORNX_DCHECK_ON(runner_);
    QStringList sessions = joined_.snapshot();
    sessions.removeDuplicates();
    ORNXLog(
        this,
        QStringLiteral("The relay connection opened again; joining %1 sessions again").arg(sessions.size()));
    for (const QString& session : sessions) sendMesageDict(RelayMessages::sessionJoin(session));
}

// ---- receiving

void RUDFinder::receive(const QString& text)
{
    ORNX_DCHECK_ON(runner_);
    const auto parsed = RelayMessages::parse(text);
    if (!parsed) {
        // Not JSON, and so carrying no session id we can find to hide: only its size is logged.
        RelayMessages::systemLog(
            QStringLiteral("RUD: String Received: %1 characters that are not JSON").arg(text.size()));
        return;
    }
    const QJsonObject& m = *parsed;
    RelayMessages::systemLog(QStringLiteral("RUD: JSON Received: %1").arg(RelayMessages::forLog(m)));
    const QString contentType = m.value(QLatin1String("contenttype")).toString();
    const bool hasSession = m.value(QLatin1String("SESSION_ID")).isString();
    const QString sessionID = m.value(QLatin1String("SESSION_ID")).toString();

    if (contentType == QLatin1String("INFORESPONSE")) inforesponse(m);
    if (m.value(QLatin1String("PEERS")).isArray() && hasSession) {
        for (const QJsonValue& peer : m.value(QLatin1String("PEERS")).toArray())
            if (hasRole(peer.toObject(), "player"))
                foundNewDevice(peer.toObject().value(QLatin1String("connection")).toString(), sessionID);
    }
    if (m.value(QLatin1String("PEER")).isObject() && hasSession)
        peerJoined(m.value(QLatin1String("PEER")).toObject(), sessionID);
    if (m.contains(QLatin1String("LOST_CONNECTION"))) {
        const QString lost = m.value(QLatin1String("LOST_CONNECTION")).toString();
        if (const auto player = deviceForRemoteID(lost)) lostDevice(player);
        if (const auto proxied = deviceWithProxyID(lost)) proxied->sendVideoToProxy(QString());
    }
    if (contentType == QLatin1String("PLAYBACKSTATE")) {
        const auto player = deviceForRemoteID(m.value(QLatin1String("peer")).toString());
        if (player && m.value(QLatin1String("content")).isObject())
            player->parsePlaybackState(m.value(QLatin1String("content")).toObject().toVariantMap());
    }
}

void RUDFinder::peerJoined(const QJsonObject& peer, const QString& sessionID)
{
    const QString connection = peer.value(QLatin1String("connection")).toString();
    if (hasRole(peer, "player")) foundNewDevice(connection, sessionID);
    if (hasRole(peer, "playerproxy")) {
        if (const auto player = deviceWithSessionID(sessionID))
            player->sendVideoToProxy(connection);
        else
            ORNXLog(this, QStringLiteral("Unable to find a player to proxy for session"));
    }
}

void RUDFinder::foundNewDevice(const QString& remoteID, const QString& sessionID)
{
    if (remoteID.isEmpty()) return;
    const auto player = RUDDevice::initWithRemoteID(remoteID, sessionID, weak_from_this(), options_.pushers);
    const auto replaced = devices_.with([&](auto& devices) {
        auto previous = std::move(devices[remoteID]);
        devices[remoteID] = player;
        return previous;
    });
    // The object it replaces pushes no more: one stream per player.
    if (const auto pusher = replaced ? replaced->streamer() : nullptr) pusher->setIsStopped(true);
}

void RUDFinder::inforesponse(const QJsonObject& message)
{
    const auto player = deviceForRemoteID(message.value(QLatin1String("peer")).toString());
    const QString content = message.value(QLatin1String("content")).toString();
    if (!player) {
        ORNXLog(this, QStringLiteral("We did not find a device associated with: %1").arg(content));
        return;
    }
    const auto description = RelayMessages::parse(content);
    if (!description) {
        ORNXLog(this, QStringLiteral("WARNING: the description of relay player %1 is not a JSON object")
                          .arg(player->remoteID()));
        return;
    }
    const QVariantMap d = description->toVariantMap();
    player->setProperties(d);
    player->setAlias(player->alias());
    const HandOvers& h = options_.handOvers;
    if (d.value(QStringLiteral("localnetwork")).toString() != QLatin1String("yes")) {
        if (!player->uuid() || player->uuid()->isEmpty()) {
            ORNXLog(this, QStringLiteral("WARNING: relay player %1 has no uuid; it is not listed")
                              .arg(player->remoteID()));
        } else {
            ORNXLog(this, QStringLiteral(" add the media renderer %1 to mediacontroller from oonfinder")
                              .arg(player->friendlyName().value_or(QString())));
            (h.offer ? h.offer : standardHandOvers().offer)(player);
        }
    }
    if (d.value(QStringLiteral("manufacturer")).toString() == QLatin1String("LG"))
        (h.toLG ? h.toLG : standardHandOvers().toLG)(player);
    if (d.value(QStringLiteral("modelName")).toString() == kFireTVReceiverModel)
        (h.toFireTV ? h.toFireTV : standardHandOvers().toFireTV)(player);
}

void RUDFinder::lostDevice(const std::shared_ptr<RUDDevice>& device)
{
    if (device->remoteID().isEmpty()) return;
    devices_.with([&](auto& devices) {
        const auto it = devices.find(device->remoteID());
        if (it != devices.end() && it->second == device) devices.erase(it);
    });
    if (device->uuid() && !device->uuid()->isEmpty())
        (options_.handOvers.withdraw ? options_.handOvers.withdraw : standardHandOvers().withdraw)(device);
}

void RUDFinder::reloadDevices()
{
    const auto devices = devices_.snapshot();
    for (const auto& [id, player] : devices)
        if (player->uuid() && !player->uuid()->isEmpty() && !player->localnetwork())
            (options_.handOvers.offer ? options_.handOvers.offer : standardHandOvers().offer)(player);
}

// ---- lookups

std::shared_ptr<RUDDevice> RUDFinder::find(const std::function<bool(const RUDDevice&)>& match) const
{
    return devices_.read([&](const auto& devices) -> std::shared_ptr<RUDDevice> {
        for (const auto& [id, player] : devices)
            if (match(*player)) return player;
        return nullptr;
    });
}

std::shared_ptr<RUDDevice> RUDFinder::deviceForRemoteID(const QString& remoteID) const
{
    return devices_.read([&](const auto& devices) -> std::shared_ptr<RUDDevice> {
        const auto it = devices.find(remoteID);
        return it == devices.end() ? nullptr : it->second;
    });
}

std::shared_ptr<RUDDevice> RUDFinder::deviceWithUUID(const QString& uuid) const
{
    return find([&](const RUDDevice& d) { return d.uuid() == uuid; });
}

std::shared_ptr<RUDDevice> RUDFinder::deviceWithProxyID(const QString& proxyID) const
{
    return find([&](const RUDDevice& d) { return !d.proxyID().isEmpty() && d.proxyID() == proxyID; });
}

std::shared_ptr<RUDDevice> RUDFinder::deviceWithSessionID(const QString& sessionID) const
{
    return find([&](const RUDDevice& d) { return d.sessionID() == sessionID; });
}

// ---- playback commands

namespace {
QString uuidOf(const RUDFinder::DevicePtr& device)
{
    return device ? device->uuid().value_or(QString()) : QString();
}
}  // namespace

void RUDFinder::playMedia(const QUrl& url, const std::optional<QString>& contentType, const DevicePtr& device)
{
    if (const auto player = deviceWithUUID(uuidOf(device)))
        player->playMedia(url.toString(QUrl::FullyEncoded), contentType);
    else
        ORNXLog(this, QStringLiteral("WSF : Cannot find specified WS device"));
}

void RUDFinder::pauseMediaOnDevice(const DevicePtr& device)
{
    if (const auto player = deviceWithUUID(uuidOf(device)))
        player->pauseMedia();
    else
        ORNXLog(this, QStringLiteral("WSF : Cannot find specified WS device to PAUSE"));
}

void RUDFinder::resumeMediaOnDevice(const DevicePtr& device)
{
    if (const auto player = deviceWithUUID(uuidOf(device)))
        player->resumeMedia();
    else
        ORNXLog(this, QStringLiteral("WSF : Cannot find specified WS device to RESUME"));
}

void RUDFinder::seekMedia(uint64_t positionSeconds, const DevicePtr& device)
{
    if (const auto player = deviceWithUUID(uuidOf(device)))
        player->seekMedia(positionSeconds);
    else
        ORNXLog(this, QStringLiteral("WSF : Cannot find specified WS device to SEEK"));
}

void RUDFinder::getPositionFromDevice(const DevicePtr& device)
{
    if (const auto player = deviceWithUUID(uuidOf(device))) player->getPosition();
}

void RUDFinder::stopMediaOnDevice(const DevicePtr& device)
{
    if (device)
        device->stopMedia();
    else
        ORNXLog(this, QStringLiteral("WSF : Cannot find specified WS device to STOP"));
}

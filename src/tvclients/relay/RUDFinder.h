// The client of the maker's cloud relay: one WebSocket connection over which the system
// joins relay sessions, learns which players take part, exchanges messages with each player
// and pushes the live stream to it. It keeps the players of every joined session keyed by
// their relay connection id, offers each described player to the renderer registry as a
// renderer of kind 7, hands LG players to the LG client and the Fire TV receiver app to the
// Fire TV registry, and carries playback commands to the players.
//
// Switched by the feature set's RUD_SUPPORT (off in the desktop edition): installOnce() does
// nothing while it is off. The relay's address is the setting kEndpointSetting, empty by
// default: with no endpoint nothing connects, and every send fails at once.
//
// Relay peers are outside input. A player never takes the place of a device found on the
// local network: an offer whose uuid belongs to a listed device that is not a relay player
// is refused, and a lost player takes out only a relay player of its uuid. Session ids are
// never logged.
//
// Threads: every connection callback, and so every received message, the registry of
// players and the player-state notifications, runs on the client's queue
// ("queue_identifier"). Sends come from any thread (RelayConnection's gate). Hand-overs to
// the renderer registry are posted to the main thread (the client never waits for it: the
// main thread may itself be waiting at the send gate).
#pragma once
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <map>
#include <memory>

#include "platform/Guarded.h"
#include "tvclients/relay/OONCMAFStreamer.h"
#include "tvclients/relay/RUDDeviceDelegate.h"
#include "tvclients/relay/RelayConnection.h"

class ORNXRendererDevice;
class RUDDevice;
namespace orv {
class Settings;
class TaskRunner;
}  // namespace orv

class RUDFinder : public RUDDeviceDelegate, public std::enable_shared_from_this<RUDFinder> {
public:
    using DevicePtr = std::shared_ptr<ORNXRendererDevice>;
    // The relay's URL: "wss://host[:port]" (empty: no relay).
    static constexpr const char* kEndpointSetting = "ORNXRelayEndpoint";
    // The model name of the maker's Fire TV receiver app as a relay player reports it.
    static inline const QString kFireTVReceiverModel = QStringLiteral("Orvantide FireTV DLNA DMR");

    // Where players go once described; each has a process default.
    struct HandOvers {
        std::function<void(const std::shared_ptr<RUDDevice>&)> offer;     // to the renderer registry
        std::function<void(const std::shared_ptr<RUDDevice>&)> withdraw;  // out of it
        std::function<void(const std::shared_ptr<RUDDevice>&)> toLG;
        std::function<void(const std::shared_ptr<RUDDevice>&)> toFireTV;
    };
    struct Options {
        QUrl endpoint;
        bool isExtension = false;
        orv::Settings* sessions = nullptr;  // the session store's settings (default: standard)
        RelayConnection::Options connection;
        OONCMAFStreamer::Environment pushers;
        HandOvers handOvers;
    };

    // With RUD_SUPPORT on: makes the client (connecting to the endpoint setting) and installs
    // it as the relay family's player for the renderer controller's play, stop and reload.
    // `isExtension`: the SDK runs inside an application extension (the stored sessions are
    // joined again instead of forgotten). Nothing while the switch is off; once made, later
    // calls do nothing. Any thread.
    static void installOnce(bool isExtension = false);
    // The process's client once installOnce() made it, else nullptr.
    static std::shared_ptr<RUDFinder> onlyInstance();
    // A client of its own on `runner` (tests); opens its connection at once.
    static std::shared_ptr<RUDFinder> create(Options options, orv::TaskRunner& runner);
    ~RUDFinder() override;

    // RUDDeviceDelegate: writes the message as JSON and sends it through the gate.
    void sendMesageDict(const QVariantMap& message) override;
    bool sendMessageString(const QString& text);

    void connectToDeviceWithSessionID(const QString& sessionID);
    void reloadDevices();

    void playMedia(const QUrl& url, const std::optional<QString>& contentType, const DevicePtr& device);
    void pauseMediaOnDevice(const DevicePtr& device);
    void resumeMediaOnDevice(const DevicePtr& device);
    void seekMedia(uint64_t positionSeconds, const DevicePtr& device);
    void stopMediaOnDevice(const DevicePtr& device);
    void getPositionFromDevice(const DevicePtr& device);

    std::shared_ptr<RUDDevice> deviceForRemoteID(const QString& remoteID) const;
    std::shared_ptr<RUDDevice> deviceWithUUID(const QString& uuid) const;
    std::shared_ptr<RUDDevice> deviceWithProxyID(const QString& proxyID) const;
    std::shared_ptr<RUDDevice> deviceWithSessionID(const QString& sessionID) const;
    std::shared_ptr<RelayConnection> connection() const { return connection_; }

    // The standard hand-overs: the renderer registry on the main thread, the LG and Fire TV
    // clients while their switches are on.
    static HandOvers standardHandOvers();

private:
    RUDFinder(Options options, orv::TaskRunner& runner);
    void start();
    // Queue only.
    void receive(const QString& text);
    void reconnected();
    void inforesponse(const QJsonObject& message);
    void foundNewDevice(const QString& remoteID, const QString& sessionID);
    void peerJoined(const QJsonObject& peer, const QString& sessionID);
    void lostDevice(const std::shared_ptr<RUDDevice>& device);
    std::shared_ptr<RUDDevice> find(const std::function<bool(const RUDDevice&)>& match) const;

    const Options options_;
    orv::TaskRunner& runner_;
    std::shared_ptr<RelayConnection> connection_;
    orv::Guarded<std::map<QString, std::shared_ptr<RUDDevice>>> devices_;
    // Sessions joined over this connection's life, joined again after a reconnection.
    orv::Guarded<QStringList> joined_;
    std::atomic<bool> joinsMissed_{false};
};

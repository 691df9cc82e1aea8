// One player reached through the cloud relay (renderer kind 7): made by the relay client when
// a session announces a connection with the role "player". It asks the player for its
// description, takes the description over, derives its alias from it, owns the stream pusher
// that sends the live stream to the player or its proxy, turns playback commands into
// PLAYBACKCONTROL messages and the player's PLAYBACKSTATE reports into the playback-progress
// notification.
//
// Everything in a description is the word of a peer outside this machine. The uuid is the
// identity the player's other flavours (LG, Samsung, Fire TV, Roku) share with it; the relay
// client makes sure it never takes the place of a device found on the local network. The
// host is used only for this player's own requests (the relay flavours that talk to it): the
// renderer registry does not list relay players by host.
//
// Every message goes through `delegate` (the relay client) to `remoteID`. The fields are one
// group under a lock: descriptions and proxy changes come on the relay client's queue,
// commands on the renderer controller's tasks.
#pragma once
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <memory>

#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "platform/Guarded.h"
#include "tvclients/relay/OONCMAFStreamer.h"

class RUDDeviceDelegate;

class RUDDevice : public ORNXRendererDevice {
public:
    // Any fixed http URL: the player answers the request, it does not fetch it.
    static inline const QString kPingURL = QStringLiteral("http://ping.orvantide.invalid/");

    // Sends the INFOREQUEST from a background step of `environment`.
    static std::shared_ptr<RUDDevice> initWithRemoteID(const QString& remoteID, const QString& sessionID,
                                                       std::weak_ptr<RUDDeviceDelegate> delegate,
                                                       OONCMAFStreamer::Environment environment = {});
    ~RUDDevice() override;

    // Applies a description (only the keys present), then replaces the pusher.
    void setProperties(const QVariantMap& description);
    void reloadStreamer();
    // Attaches a proxy connection and starts the push to it; an empty id drops the proxy.
    void sendVideoToProxy(const QString& proxyID);
    void requestPlayerProperties();
    void sendPlaybackCommand(const QString& command, int sequence);
    // Records a PLAYBACKSTATE content and posts the progress notification on this thread.
    void parsePlaybackState(const QVariantMap& content);

    // The alias follows the manufacturer and the CMAF flag at every call.
    Text alias() const override;
    void setAlias(const Text& text) override { ORNXRendererDevice::setAlias(text); }
    int32_t mrType() const override { return ORNXRendererKindRelay; }
    std::optional<bool> doesNativePlayerHandleStreamOrientation() override { return rotateOnDevice(); }
    bool sendAppInformationUpdate(const QVariantMap& information) override;
    bool playMedia(const QString& url, const std::optional<QString>& contentType) override;
    bool pauseMedia() override;
    bool resumeMedia() override;
    bool seekMedia(uint64_t positionSeconds) override;
    bool stopMedia() override;
    bool getPosition() override;

    QString remoteID() const { return remoteID_; }
    QString sessionID() const { return sessionID_; }
    QString proxyID() const;
    std::shared_ptr<OONCMAFStreamer> streamer() const;
    int32_t playbackState() const;
    bool rotateOnDevice() const;
    bool proxyrequired() const;
    bool cMAF() const;
    bool localnetwork() const;
    std::weak_ptr<RUDDeviceDelegate> delegate() const { return delegate_; }

private:
    RUDDevice(const QString& remoteID, const QString& sessionID, std::weak_ptr<RUDDeviceDelegate> delegate,
              OONCMAFStreamer::Environment environment);
    std::shared_ptr<OONCMAFStreamer> makeStreamer(bool cmaf, const QString& peer) const;
    void send(const QString& contentType, const QString& content);

    struct State {
        QString proxyID;
        std::shared_ptr<OONCMAFStreamer> streamer;
        int32_t playbackState = 0;
        bool rotateOnDevice = true;
        bool proxyrequired = true;
        bool cMAF = false;
        bool localnetwork = false;
    };
    const QString remoteID_;
    const QString sessionID_;
    const std::weak_ptr<RUDDeviceDelegate> delegate_;
    const OONCMAFStreamer::Environment environment_;
    orv::Guarded<State> state_;
};

// One Roku player as a playback device. It speaks the player's External Control Protocol
// (HTTP on port 8060: is the receiver channel installed, install it, launch it with a stream)
// and the command link of the running receiver channel (TCP port 54321: short text commands
// out, JSON status lines in, turned into progress notifications). A heartbeat polls the
// channel list while the channel is installed and reports a player that stops answering.
//
// Lives on its runner (the main thread): every request, timer and socket event runs there and
// nothing waits. The activity flags may be read from any thread.
#pragma once
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "tvclients/roku/RokuStatusLineReader.h"

class ORNXHLSWrapperContext;
class QTcpSocket;
class RokuDeviceDelegate;
namespace orv {
class TaskRunner;
}

class RokuDevice : public ORNXRendererDevice {
public:
    // The command link of the receiver channel.
    static constexpr int kCommandPort = 54321;
    // The channel list answers at once on a live player; a silent one counts as a failed beat.
    static constexpr int64_t kChannelListTimeoutNs = 1'500'000'000;
    static constexpr int64_t kHeartbeatIntervalNs = 2'000'000'000;
    static constexpr int64_t kHeartbeatRetryNs = 100'000'000;
    // Failed beats in a row that are retried; the next one reports the player lost.
    static constexpr int kMaxRetriedHeartbeats = 4;
    // The user confirms the installation on the television: the first look after 10 s, then
    // every 5 s, for about five minutes in all.
    static constexpr int64_t kFirstInstallCheckNs = 10'000'000'000;
    static constexpr int64_t kInstallCheckIntervalNs = 5'000'000'000;
    static constexpr int kMaxInstallChecks = 60;
    static constexpr int64_t kConnectTimeoutNs = 30'000'000'000;
    static constexpr int64_t kReconnectCheckNs = 1'000'000'000;
    static constexpr int64_t kPositionRequestDelayNs = 1'000'000'000;

    // The code a failed launch reports to the host's playbackFailedWithError, as a playback
    // task's failure does.
    static constexpr int32_t kLaunchFailedError = 6;

    static inline const QString kProgressNotification =
        QStringLiteral("ORNXRokuMediaPlaybackProgressNotificationForDeviceAndMedia");

    // Identity from a discovered player (or a relay player, `fromRelay`). No request is made.
    static std::shared_ptr<RokuDevice> create(const std::shared_ptr<ORNXRendererDevice>& source,
                                              std::weak_ptr<RokuDeviceDelegate> delegate,
                                              bool fromRelay = false);
    static std::shared_ptr<RokuDevice> create(const std::shared_ptr<ORNXRendererDevice>& source,
                                              std::weak_ptr<RokuDeviceDelegate> delegate, bool fromRelay,
                                              orv::TaskRunner& runner);
    ~RokuDevice() override;

    QString url() const { return url_; }
    QString ipAddress() const;
    std::optional<QString> appID() const;
    bool isActiveRokuDevice() const { return isActiveRokuDevice_.load(); }
    bool isReachable() const { return isReachable_.load(); }
    int32_t flatlineCounter() const;

    // --- the renderer-device interface
    int32_t mrType() const override { return ORNXRendererKindRoku; }
    bool isIOSDevice() const override { return false; }
    bool isActive() const override { return isActiveRokuDevice(); }
    bool canControlVolume() const override { return false; }
    bool canMute() const override { return false; }
    bool supportsNativeHLS() const override { return true; }
    Text iconURL() const override { return std::nullopt; }
    std::optional<bool> isConnected() override { return true; }
    bool isNativePlayerInstalled(BoolCompletion completion) override;
    bool sendAppInformationUpdate(const QVariantMap& information) override;
    bool playMedia(const QString& url, const std::optional<QString>& contentType) override;
    bool pauseMedia() override;
    bool resumeMedia() override;
    bool seekMedia(uint64_t positionSeconds) override;
    bool stopMedia() override;
    bool getPosition() override;

    // --- ECP
    // The channel check, then rokuDeviceDetected to the delegate.
    void fetchOrvantAppID();
    // Asks the channel list whether the receiver channel is installed; `done` gets the answer.
    void checkWhetherDeviceIsActive(std::function<void(bool)> done = {});
    // Starts the heartbeat unless it already runs (one cycle per device).
    void startHeartbeat();
    // Installs the receiver channel and watches for the user's confirmation.
    void addChannel(const QString& channelID);

    // --- command link
    // Sends `command` on the link, opening it when needed. Only the last command handed in
    // before the link connects is sent.
    void sendMessage(const QString& command);
    bool isCommunicationChannelActive() const;
    void initiateCommunicationChannel();

private:
    RokuDevice(std::weak_ptr<RokuDeviceDelegate> delegate, orv::TaskRunner& runner);
    std::weak_ptr<RokuDevice> weakSelf() { return std::static_pointer_cast<RokuDevice>(shared_from_this()); }
    std::shared_ptr<RokuDevice> self() { return std::static_pointer_cast<RokuDevice>(shared_from_this()); }
    std::shared_ptr<RokuDeviceDelegate> delegate() const { return delegate_.lock(); }
    // Runs `work` on the runner after `delayNs` if this device still exists.
    void later(int64_t delayNs, std::function<void(RokuDevice&)> work);

    void heartBeat();
    void installCheck(int checksLeft);
    void runPendingCommand();
    void onConnected(QTcpSocket* socket);
    void onReadyRead(QTcpSocket* socket);
    void onDropped(QTcpSocket* socket);
    void postProgress(const QVariantMap& info);
    // A launch that did not start the receiver channel: logged, published as an "error"
    // status and reported to the host.
    void launchFailed(const QString& reason);

    const std::weak_ptr<RokuDeviceDelegate> delegate_;
    orv::TaskRunner& runner_;
    QString url_;  // set once by create()

    std::atomic<bool> isActiveRokuDevice_{false};
    std::atomic<bool> isReachable_{false};

    // On the runner.
    std::optional<QString> appID_;
    int32_t flatlineCounter_ = 0;
    bool heartbeatRunning_ = false;
    bool lost_ = false;
    std::unique_ptr<QTcpSocket, void (*)(QTcpSocket*)> socket_;
    uint64_t socketGeneration_ = 0;
    RokuStatusLineReader reader_;
    std::optional<QString> pendingCommand_;
    bool isMessageSent_ = false;
    // The playing HLS source's wrapper URLs work while it is held: until a stop or another launch.
    std::shared_ptr<ORNXHLSWrapperContext> hlsWrapper_;
};

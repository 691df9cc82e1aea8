// One LG webOS television, driven over its second-screen protocol (SSAP on "wss://<host>:3001")
// and through our receiver app on it, as a playback device.
//
// Two flavours, fixed at creation: a television found by SSDP opens its own SSAP connection,
// pairs by PIN when an operation needs it (with a stored client key it pairs silently), lists,
// launches and closes the receiver app; a television reached through the cloud relay opens
// none and counts the app as installed, launched and paired. Either way the running app talks
// to us over WSServer: LOAD/PLAY/PAUSE/SEEK/STOP go out, status reports come in, a heartbeat
// keeps the link, and the latency rules tell the mirroring encoder how much it may skip.
//
// The client key and the television's pinned public key live in LGPairingStore. Until the
// receiver app is found the device presents the television's DLNA renderer ("LGDLNATV",
// kind 1); once active it is the receiver app ("LGTVNative", kind 5).
//
// Lives on the main thread (its runner): every event, completion and timer runs there. The
// description fields are the base class's guarded group; the two latency delays are atomic,
// set by the mirroring pipeline from its capture queue.
#pragma once
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "platform/Guarded.h"
#include "tvclients/lg/LGReceiverLatency.h"
#include "tvclients/lg/LGTVFinderDevice.h"
#include "tvclients/lg/SSAPMessages.h"
#include "tvclients/receiverapp/WSReceiverAppDevice.h"
#include "tvclients/receiverapp/WSTVMediaDevice.h"

class RUDDeviceDelegate;
class SSAPConnection;
class ServiceDescription;
class WSLGClient;
namespace orv {
class TaskRunner;
}

class LGTVWSDevice : public ORNXRendererDevice,
                     public WSReceiverAppDevice,
                     public LGTVFinderDevice,
                     public WSTVMediaDevice {
public:
    static inline const QString kServiceID = QStringLiteral("webOS TV");
    static inline const QString kAliasDLNA = QStringLiteral("LGDLNATV");
    static inline const QString kAliasNative = QStringLiteral("LGTVNative");

    // Opening the SSAP connection: retried after 1 s, 2 s, 4 s ... (at most 30 s apart), at
    // most this many times in a row; then the next operation that needs the television tries
    // again. A television that is off must not keep us dialling.
    static constexpr int kMaxOpenAttempts = 6;
    static constexpr int64_t kFirstRetryNs = 1'000'000'000;
    static constexpr int64_t kMaxRetryNs = 30'000'000'000;
    // The app-list request's time-out.
    static constexpr int64_t kAppListTimeoutNs = 3'000'000'000;
    // The store-page poll: every 5 s, for at most ten minutes.
    static constexpr int64_t kInstallPollNs = 5'000'000'000;
    static constexpr int kMaxInstallPolls = 120;
    // LOAD is repeated every 4 s until the app reports "ready", at most this many times.
    static constexpr int64_t kLoadRetryNs = 4'000'000'000;
    static constexpr int kMaxLoadAttempts = 8;
    // A CMAF session whose first segment has not arrived this long after PLAY restarts.
    static constexpr int64_t kFirstSegmentNs = 10'000'000'000;
    // The relay connect request waits for a started WSServer, checking this often, this long.
    static constexpr int64_t kServerRetryNs = 500'000'000;
    static constexpr int kMaxServerRetries = 120;

    // A television found by SSDP; nothing when the record is not a webOS service. `finder`
    // hears when the receiver app is found and answers the webOS version check.
    static std::shared_ptr<LGTVWSDevice> initWithService(const ServiceDescription& service,
                                                         std::weak_ptr<WSLGClient> finder);
    // A television behind the cloud relay: `player` describes it, `remoteID` is its relay
    // connection id and `relay` sends the connect request that tells its app where WSServer is.
    static std::shared_ptr<LGTVWSDevice> initWithRUDDevice(const std::shared_ptr<ORNXRendererDevice>& player,
                                                           const QString& remoteID,
                                                           std::weak_ptr<RUDDeviceDelegate> relay,
                                                           std::weak_ptr<WSLGClient> finder);
    // Tests: new devices run their timers on `runner` (nullptr: the main thread).
    static void setRunnerForTesting(orv::TaskRunner* runner);
    ~LGTVWSDevice() override;

    // --- connection and pairing
    void openSocket(std::function<void(bool)> completion = {});
    void closeSocket() override;
    void connectAppWithKey(const std::optional<QString>& key, std::function<void(bool)> completion);
    void connectApp(std::function<void(bool)> completion);
    bool sendPin(const QString& pin, BoolCompletion completionBlock) override;
    std::optional<bool> isConnected() override { return connected_; }
    std::optional<bool> isConnecting() override { return connecting_; }
    std::optional<bool> isConnectionRequired() override { return !connected_; }
    bool socketOpened() const { return socketOpened_; }
    bool socketOpening() const { return socketOpening_; }
    int conectionState() const { return conectionState_; }
    // Set when the television showed a certificate key other than the pinned one.
    bool certificateKeyChanged() const { return certificateKeyChanged_; }

    // --- identity, derived on every read
    QString serviceUuid() const override { return serviceUuid_; }
    std::optional<QString> getDLNAUUID() override;
    void setDLNAuuid(const QString& uuid) override;
    bool rudDevice() const { return isRUD_; }
    bool isActiveLGTVWSDevice() const override { return identity_.get(&Identity::isActive); }
    void setIsActiveLGTVWSDevice(bool active) override;
    bool shouldForceDLNAwithURL(const std::optional<QString>& url) const;
    Text alias() const override;
    int32_t mrType() const override;
    Text uuid() const override;
    bool isActive() const override { return identity_.get(&Identity::isActive); }
    bool matchesUUID(const QString& uuid) const override;
    bool isIOSDevice() const override { return false; }
    Text iconURL() const override { return std::nullopt; }
    bool supportsNativePlayer() const override { return identity_.get(&Identity::supported); }
    void setSupportsNativePlayer(bool supported) override { identity_.put(&Identity::supported, supported); }
    std::optional<bool> doesSupportNativePlayerForDevice() override
    {
        const auto id = identity_.snapshot();
        return id.supported && !id.isActive;
    }
    std::optional<bool> isNativePlayerRequiredForDevice() override { return false; }
    std::optional<double> getDeviceOSVersion() override { return deviceOSReleaseVersion_; }
    bool setPlaybackURL(const QString& url) override;
    QVariantMap descriptionDict() const override;
    QString ipAddress() const { return host().value_or(QString()); }

    // --- the receiver app on the television
    void fetchAPPListWithCompletion(std::function<void(const std::optional<QString>&)> completion);
    void appInstallationCheckTimerTimedOut();
    bool isAppInstalledInDevice(std::function<void(bool)> completion) override;
    bool isNativePlayerInstalled(BoolCompletion completion) override;
    bool requestNativePlayerInstallation() override;
    void launchAppStoreIfNotInstalled() override;
    void launchAppStore();
    void launchAppWithCompletion(BoolCompletion completion);
    void launchAppWithCompletion(BoolCompletion completion, const QVariantMap& params);
    void closeAppWithCompletion(BoolCompletion completion);
    int installationState() const { return installationState_; }
    int launchState() const { return launchState_; }
    std::optional<bool> getIsNativeAppInstallOnDeviceCheckedFlag() override { return appListChecked_; }

    // --- the running receiver app
    bool playMedia(const QString& url, const std::optional<QString>& contentType) override;
    void playMediaOnReceiverApp(const std::optional<QString>& url, const std::optional<QString>& contentType);
    void play();
    bool pauseMedia() override;
    bool resumeMedia() override { return true; }
    bool seekMedia(uint64_t positionSeconds) override;
    bool stopMedia() override;
    bool getPosition() override { return true; }
    bool sendAppInformationUpdate(const QVariantMap& information) override;
    void sendHeartBeat();
    bool isAlive() const;
    bool doesSupportCMAF() const override { return LGReceiverLatency::takesCMAF(deviceOSReleaseVersion_); }
    std::optional<uint64_t> durationToSkipFrameInNanoSec(uint64_t startPlaybackTimeNs,
                                                         uint64_t accumulatedSkippedFrameTimeNs, uint32_t fps,
                                                         uint32_t maxKeyFrameInterval) override;
    uint64_t durationToSkipFrameInNanoSecForCMAFStream(uint64_t startPlaybackTimeNs,
                                                       uint64_t accumulatedSkippedFrameTimeNs, uint32_t fps,
                                                       uint32_t maxKeyFrameInterval) const;
    void setPlaybackAccelerationMarginSec(double seconds) override;
    double playbackAccelerationMarginSec() const override { return acceptableDelay_ / 1e9; }
    void updateMinAccepableDelay();
    void sendWebSocketDetailViaAppLaunch();
    bool setContinueWithoutReceiverApp(bool flag) override { return true; }
    int playbackState() const { return playbackState_; }
    uint64_t acceptableDelay() const { return acceptableDelay_; }
    uint64_t minAcceptableDelay() const { return minAcceptableDelay_; }

    // --- LGTVFinderDevice
    std::shared_ptr<ORNXRendererDevice> rendererDevice() override { return shared_from_this(); }
    bool isFromRelay() const override { return isRUD_; }

    // --- WSReceiverAppDevice
    Kind receiverKind() const override { return Kind::LG; }
    void processMessage(const QVariantMap& message) override;
    bool acceptsPeerAddress(const QString& address) const override;
    std::optional<QString> alternateHost() const override { return alternateHost_; }
    void setAlternateHost(const QString& host) override { alternateHost_ = host; }
    bool isReceiverAppLaunched() const override { return launchState_ == 1; }

private:
    LGTVWSDevice(const QVariantMap& record, std::weak_ptr<WSLGClient> finder);
    static std::shared_ptr<LGTVWSDevice> initWithDictionary(const QVariantMap& record,
                                                            std::weak_ptr<WSLGClient> finder);
    std::shared_ptr<LGTVWSDevice> self()
    {
        return std::static_pointer_cast<LGTVWSDevice>(shared_from_this());
    }
    std::weak_ptr<LGTVWSDevice> weakSelf() { return self(); }
    void later(int64_t delayNs, std::function<void(LGTVWSDevice&)> work);
    static int64_t retryDelayNs(int attempt);

    void openAtCreation(int attempt);
    void onOpened();
    void onFailed(const QString& error, bool certificateRefused);
    void onClosed(int code, const QString& reason);
    void onMessage(const QString& text);
    void retryRegistration(int attempt);
    void defaultActionsAfterConnectingResponse(bool success);
    bool sendSSAP(const QString& text);
    bool sendSSAP(const QVariantMap& request);

    void gotAppList(const QString& text);
    void gotLaunchReply(const SSAPMessages::Reply& reply);
    void gotCloseReply(bool success);
    bool appListFinds(const std::optional<QString>& text, bool exact = false) const;
    // Records whether the app list shows the receiver app (the device becomes active when it
    // does); returns that.
    bool recordAppListAnswer(const std::optional<QString>& text);
    void becameActive();
    void pollToCheckAppInstallationStatus(int poll);

    void playMediaOnReceiverApp(const std::optional<QString>& url, const std::optional<QString>& contentType,
                                int attempt);
    void playMediaAgain(const QString& url, const std::optional<QString>& contentType, int attempt);
    void applyBuffering();
    void heartbeatTick(uint64_t chain);
    void sendRUDDeviceConnectRequest(const QString& remoteID, int attempt);
    void postProgress(const QVariantMap& message);
    void observeServerStarts();

    // Fixed at creation.
    orv::TaskRunner& runner_;
    const std::weak_ptr<WSLGClient> finder_;
    const QString appID_;
    QString serviceUuid_;
    bool isRUD_ = false;
    std::weak_ptr<RUDDeviceDelegate> relay_;

    // SSAP connection and pairing.
    std::unique_ptr<SSAPConnection> socket_;
    uint64_t openGeneration_ = 0;
    bool socketOpened_ = false;
    bool socketOpening_ = false;
    std::function<void(bool)> socketOpenCB_;
    bool connecting_ = false;
    bool connected_ = false;
    std::optional<QString> registeredKey_;
    std::function<void(bool)> registeredCompletion_;
    std::function<void(bool)> registeredCB_;
    uint64_t registration_ = 0;  // generation of the registration under way
    bool didReceiveInvalidPinError_ = false;
    bool certificateKeyChanged_ = false;
    int conectionState_ = 1;
    std::optional<QString> alternateHost_;
    double deviceOSReleaseVersion_ = 0;
    // What the registry reads from any thread to present the device.
    struct Identity {
        std::optional<QString> dlnaUuid;
        bool isActive = false;
        bool supported = true;
        std::optional<QString> pURL;
    };
    orv::Guarded<Identity> identity_;

    // The receiver app on the television.
    int installationState_ = 2;
    int launchState_ = 0;
    bool appListChecked_ = false;
    std::vector<std::function<void(const std::optional<QString>&)>> gotAppListCBs_;
    uint64_t appListTimer_ = 0;  // generation of the pending time-out
    BoolCompletion openedAppCB_;
    BoolCompletion closedAppCB_;
    std::optional<QString> curLaunchSessionId_;
    uint64_t installPoll_ = 0;

    // The running receiver app.
    int playbackState_ = 0;
    bool shouldPlayOnReady_ = false;
    uint64_t load_ = 0;  // LOADs the play under way has sent (relaunches included)
    std::optional<QString> pStringUrl_;
    std::optional<QString> pType_;
    bool connectedWithReceiverApp_ = false;
    std::optional<QString> sessionId_;
    int64_t lastHearingTime_ = 0;
    int64_t secondsBetweenHeartBeat_ = 1;
    uint64_t heartbeat_ = 0;  // generation of the running heartbeat chain
    bool gotFirstSegment_ = false;
    uint64_t playGeneration_ = 0;
    bool sendNewWebSocketDetail_ = false;
    bool observingServer_ = false;
    uint64_t lastKnownPosition_ = 0;
    int64_t lastPositionUpdateTime_ = 0;
    int64_t buffer_ = 0;  // signed: a buffer end behind the position is no buffer
    int64_t totalBuffer_ = 0;
    std::atomic<uint64_t> acceptableDelay_{LGReceiverLatency::kInitialAcceptableDelayNs};
    std::atomic<uint64_t> minAcceptableDelay_{LGReceiverLatency::kInitialMinAcceptableDelayNs};
    uint64_t totalBufferCount_ = 0;
    int64_t lastStalledTime_ = 0;
    int64_t lastDelayModificationTime_ = 0;
};

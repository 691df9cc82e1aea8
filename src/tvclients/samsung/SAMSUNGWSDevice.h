// One Samsung Tizen television that can play through the maker's receiver app. It stands in
// for the television's DLNA renderer: until the app is found installed, or while the media
// must go the DLNA way (files, software-encoder mirroring), it presents itself as that
// renderer ("SamsungTV", kind 1, the renderer's UUID); once the app is found it is the
// receiver-app device ("SamsungTVNative", kind 5 while a playback URL is set, the
// television's address as UUID).
//
// It asks the television's REST interface on port 8001 whether the app is installed (GET),
// launches it (POST) and opens its store page (PUT); once the app runs it talks to it over
// WSServer (LOAD, PLAY, PAUSE, SEEK, STOP, UPDATE).
//
// Lives on its runner (the main thread): requests answer there, the install poll's timer runs
// there. The identity fields (active flag, playback URL) are one guarded group read from any
// thread; setPlaybackURL() moves its registry work to the main thread.
#pragma once
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "platform/Guarded.h"
#include "tvclients/receiverapp/WSReceiverAppDevice.h"
#include "tvclients/receiverapp/WSTVMediaDevice.h"

class ORNXFetcher;
struct ORNXFetchResult;
class WSDeviceDelegate;
namespace orv {
class TaskRunner;
}

class SAMSUNGWSDevice : public ORNXRendererDevice, public WSReceiverAppDevice, public WSTVMediaDevice {
public:
    // The television's REST interface: "http://<host>:8001/api/v2/applications/<app id>".
    static constexpr int kRESTPort = 8001;
    // The installed check waits this long for the television.
    static constexpr int64_t kInstallCheckTimeoutNs = 3'000'000'000;
    // What URL loading allows a request that sets no time-out of its own (launch, store page).
    static constexpr int64_t kDefaultTimeoutNs = 60'000'000'000;
    // The install poll asks again this long after the previous answer ...
    static constexpr int64_t kInstallPollIntervalNs = 5'000'000'000;
    // ... and gives up when its counter passes this (twelve checks in all).
    static constexpr uint64_t kMaxInstallPollRounds = 10;
    // A REST answer is a short JSON text.
    static constexpr qint64 kMaxBodyBytes = 64 * 1024;
    // LOADs of one play request: the first, and the resends when the app reconnects. An app
    // that keeps reconnecting must not make us send for ever.
    static constexpr int kMaxLoadsPerPlay = 4;
    // The rendezvous service's https base URLs (settings, empty by default: nothing published).
    static constexpr const char* kRendezvousURLSetting = "ORNXRendezvousURL";
    static constexpr const char* kSiblingRendezvousURLSetting = "ORNXSiblingRendezvousURL";

    static inline const QString kDeviceStateNotification = QStringLiteral("ORNXDeviceStateNotification");

    // The receiver app's states as this device tracks them.
    enum NativeAppState : int32_t { NotInstalled = 0, Installed = 1, Connected = 3, NotConnected = 4 };

    // From a DLNA renderer (or a relay player); inactive until its app is found.
    static std::shared_ptr<SAMSUNGWSDevice> initWithDevice(
        const std::shared_ptr<ORNXRendererDevice>& renderer, std::weak_ptr<WSDeviceDelegate> delegate);
    // Devices made afterwards live on `runner` (tests); nullptr: the main thread.
    static void setRunnerForTesting(orv::TaskRunner* runner);
    ~SAMSUNGWSDevice() override;

    // Whether `url` must go the plain DLNA way: files and software-encoder mirroring, but not
    // the streams of the sibling party app.
    static bool shouldForceDLNAwithURL(const std::optional<QUrl>& url);

    // --- identity, derived on every read
    Text uuid() const override;
    Text alias() const override;
    int32_t mrType() const override;
    bool isActive() const override { return isActiveWSDevice(); }
    Text iconURL() const override { return std::nullopt; }
    bool isIOSDevice() const override { return false; }
    bool canControlVolume() const override { return false; }
    bool canMute() const override { return false; }
    bool supportsNativePlayer() const override;
    void setSupportsNativePlayer(bool flag) override;
    QString ipAddress() const { return ORNXRendererDevice::host().value_or(QString()); }
    QString storedUuid() const { return ORNXRendererDevice::uuid().value_or(QString()); }
    // Appends "_rud" to the stored UUID and the DLNA UUID (relay players).
    void markAsRelayPlayer();

    bool isActiveWSDevice() const;
    // A change deselects the current device first when it is this television.
    void setIsActiveWSDevice(bool active);
    std::optional<QUrl> playbackURL() const;
    // Empty: none. When the URL changes whether the media goes the DLNA way, the device's
    // identity changes: it is deselected when current and registered again (main thread).
    bool setPlaybackURL(const QString& url) override;
    std::optional<QString> getDLNAUUID() override;
    QString DLNAuuid() const;

    // --- receiver-app operations
    bool isNativePlayerInstalled(BoolCompletion completion) override;
    bool requestNativePlayerInstallation() override;
    bool launchNativePlayerIfRequired(BoolCompletion completion) override;
    std::optional<bool> doesSupportNativePlayerForDevice() override { return supportsNativePlayer(); }
    std::optional<bool> isNativePlayerRequiredForDevice() override { return false; }
    std::optional<bool> isConnected() override { return isConnectionAllowOnTV_; }
    std::optional<bool> isNativeAppConnected() override { return isConnectionNativeAppAllowOnTV_; }
    bool doesSupportCMAF() const override { return isCMAF_; }
    std::optional<bool> doesNativePlayerHandleStreamOrientation() override
    {
        return isReceiverAppRotationEnabled_;
    }
    std::optional<bool> doesNativePlayerNeedOriginalResolution() override { return false; }
    bool sendAppInformationUpdate(const QVariantMap& information) override;
    std::optional<bool> getIsNativeAppInstallOnDeviceCheckedFlag() override
    {
        return isNativeAppInstallOnDeviceChecked_;
    }

    // --- installation and launch
    // GET: is the app installed? `completion` runs when the television answered or failed.
    void checkWhetherAppInstalledInDevice(std::function<void()> completion);
    // The check, then the finder hears of an installed app and receiverAppInstallStatusCB gets
    // the answer (once).
    void checkReceiverAppInstalledOrNot();
    void setReceiverAppInstallStatusCB(BoolCompletion completion)
    {
        receiverAppInstallStatusCB_ = std::move(completion);
    }
    bool isSamsungNativeAppInstalledOnTV() const;
    // The install poll: checks every 5 s, opening the store page once, until the app is there
    // or the rounds are used up. A new poll replaces a running one.
    void checkDeviceStateAfterInstallCommand();
    // PUT: opens the app's page in the television's store.
    void launchAppStoreInstallPage();
    // POST: launches the app (the television may ask the user to allow us first).
    void connectAppAsync(BoolCompletion completion);
    // Tells the rendezvous service the server's address under the television's address, then
    // runs `then` (also when the publish failed or is not configured).
    void publishSenderInfo(std::function<void()> then = {});

    // --- playback (from the Samsung finder)
    bool playMedia(const QString& url, const std::optional<QString>& contentType) override;
    bool play();
    bool pauseMedia() override;
    bool resumeMedia() override { return true; }
    bool seekMedia(uint64_t positionSeconds) override;
    bool stopMedia() override;
    bool getPosition() override;
    void sendInitialAppDetails();

    // --- state, for the finder and the tests
    int32_t nativeAppState() const { return nativeAppState_; }
    int32_t playbackState() const { return playbackState_; }
    bool isReceiverAppFound() const { return isReceiverAppFound_; }
    bool isInstallPageLaunched() const { return isInstallPageLaunched_; }
    uint64_t installationPollingFlag() const { return installationPollingFlag_; }
    bool installPollRunning() const { return installPoll_ != 0; }

    // --- WSReceiverAppDevice
    Kind receiverKind() const override { return Kind::Samsung; }
    void processMessage(const QVariantMap& message) override;
    bool acceptsPeerAddress(const QString& address) const override;
    std::function<void()> socketServerReady() const override { return socketServerReady_; }
    void wsServerSocketClosed() override;

private:
    explicit SAMSUNGWSDevice(std::weak_ptr<WSDeviceDelegate> delegate);
    std::shared_ptr<SAMSUNGWSDevice> self()
    {
        return std::static_pointer_cast<SAMSUNGWSDevice>(shared_from_this());
    }
    std::weak_ptr<SAMSUNGWSDevice> weakSelf() { return self(); }
    QUrl appURL(const QString& appId) const;  // the address of one application on the TV
    using Reply = std::function<void(SAMSUNGWSDevice&, const ORNXFetchResult&)>;
    void request(const QByteArray& method, const QString& appId, int64_t timeoutNs, Reply reply);
    void postUnauthorized(int errorCode);
    void postProgress(const QVariantMap& message);
    bool isCurrent() const;
    bool sendInstruction(const QVariantMap& message);
    void installPollRound(uint64_t poll);
    void launchAppWithCompletion(std::function<void(bool)> completion);
    void loadStep(const QString& url, const QString& type);
    void applyPlaybackURL(const std::optional<QUrl>& url);

    struct Identity {
        QString DLNAuuid;
        std::optional<QUrl> pURL;
        bool isActiveWSDevice = false;
        bool supportNativePlayer = true;
    };

    const std::weak_ptr<WSDeviceDelegate> delegate_;
    orv::TaskRunner& runner_;
    const QString appId_;
    const QString appIdWAS_;
    orv::Guarded<Identity> identity_;

    // On the runner.
    bool isReceiverAppFound_ = false;
    bool isNativeAppInstallOnDeviceChecked_ = false;
    bool isInstallPageLaunched_ = false;
    uint64_t installationPollingFlag_ = 0;
    uint64_t installPoll_ = 0;  // generation of the running install poll; 0: none
    bool isConnectionAllowOnTV_ = false;
    bool isConnectionNativeAppAllowOnTV_ = false;
    int32_t nativeAppState_ = NotInstalled;
    int32_t playbackState_ = 0;
    bool shouldPlayOnReady_ = false;
    bool isReceiverAppRotationEnabled_ = false;
    bool isCMAF_ = false;
    int loadsLeft_ = 0;  // LOADs the current play request may still send
    std::function<void()> socketServerReady_;
    std::function<void(bool)> connectionCompletionBlock_;
    BoolCompletion receiverAppInstallStatusCB_;
    std::vector<std::shared_ptr<ORNXFetcher>> requests_;  // cancelled with the device
};

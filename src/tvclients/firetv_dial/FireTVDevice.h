// The maker's Fire TV receiver app on one Fire TV, as a playback device. One entry learns of
// the television from up to three origins and its identity follows what it knows:
//   - DIAL discovery of the Fire TV ("FIRETVDIAL", kind 5): asks over DIAL whether the app is
//     installed or running, and launches it;
//   - the app's own UPnP renderer ("FireTV", kind 1): the entry takes the renderer's UUID as
//     its DLNA UUID, becomes active and plays over DLNA;
//   - a relay player of the app ("FireTVOON"): asks the app through the relay to connect to
//     WSServer; the app's "connected" makes the entry active and PLAY goes over WSServer.
//
// Lives on its runner (the main thread): DIAL requests and timers run there, nothing waits.
// The identity fields are one guarded group, read from any thread.
#pragma once
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "platform/Guarded.h"
#include "tvclients/receiverapp/WSReceiverAppDevice.h"

class FireTVDeviceDelegate;
class RUDDeviceDelegate;
namespace orv {
class TaskRunner;
}

class FireTVDevice : public ORNXRendererDevice, public WSReceiverAppDevice {
public:
    // The host of an entry that has no description URL (relay entries, reset entries).
    static inline const QString kNoIPHost = QStringLiteral("FireTVFlingNoIP");
    // The rendezvous service's https base URL (a setting, empty by default: nothing published).
    static constexpr const char* kRendezvousURLSetting = "ORNXRendezvousURL";
    // The readiness poll after a launch: a tick every 1/60 s, 1,200 ticks (about 20 s).
    static constexpr int64_t kReadinessTickNs = 16'666'667;
    static constexpr int kReadinessTicks = 1200;
    // How often PLAY and the relay connect request look again for a started WSServer.
    static constexpr int64_t kServerRetryNs = 500'000'000;

    static std::shared_ptr<FireTVDevice> createFromDial(const std::shared_ptr<ORNXRendererDevice>& dialDevice,
                                                        std::weak_ptr<FireTVDeviceDelegate> delegate);
    static std::shared_ptr<FireTVDevice> createFromDMR(const std::shared_ptr<ORNXRendererDevice>& renderer);
    // `remoteID` is the relay connection id of the player; `relay` sends its messages.
    static std::shared_ptr<FireTVDevice> createFromRUD(const std::shared_ptr<ORNXRendererDevice>& player,
                                                       const QString& remoteID,
                                                       std::weak_ptr<RUDDeviceDelegate> relay);
    // The same, on `runner` (tests).
    static void setRunnerForTesting(orv::TaskRunner* runner);

    // Merges of a further origin (called by the registry).
    void updateFireTVDialDevicePropertiesInDevice(const std::shared_ptr<ORNXRendererDevice>& dialDevice);
    void updateFireTVDMRDevicePropertiesInDevice(const std::shared_ptr<ORNXRendererDevice>& renderer);
    void resetBackToBaseDeviceState();

    std::optional<QString> url() const;
    std::optional<QString> appUrl() const;
    QString dialAppName() const;
    std::optional<QString> dialUuid() const;
    std::optional<QString> dlnaUuid() const;
    std::optional<QString> firstAddedDeviceUuid() const { return dialUuid(); }
    bool isRUD() const;
    bool isActiveFireTVDevice() const;
    void setIsActiveFireTVDevice(bool flag);
    double progress() const;
    // A DIAL running check is under way (at most one at a time).
    bool runningCheckInFlight() const { return runningCheckInFlight_; }
    QString ipAddress() const { return *host(); }

    // --- identity, derived on every read
    int32_t mrType() const override;
    Text uuid() const override;
    Text alias() const override;
    Text host() const override;
    bool isActive() const override { return isActiveFireTVDevice(); }
    bool isIOSDevice() const override { return false; }
    Text iconURL() const override { return std::nullopt; }
    bool supportsNativePlayer() const override { return true; }
    QVariantMap descriptionDict() const override;

    // --- receiver-app operations
    std::optional<bool> doesSupportNativePlayerForDevice() override { return true; }
    std::optional<bool> isNativePlayerRequiredForDevice() override { return true; }
    bool requestNativePlayerInstallation() override { return true; }
    bool isNativePlayerInstalled(BoolCompletion completion) override;
    // NO without the receiver's renderer; otherwise what the last DIAL running check said.
    // A new check starts (one at a time); a NO sets the user default "AliasFireTV".
    std::optional<bool> isNativePlayerReady() override;
    bool launchNativePlayerIfRequired(BoolCompletion completion) override;
    bool sendAppInformationUpdate(const QVariantMap& information) override;
    bool startWSServer() override;
    void publishSenderInfo();
    // "<base>/write?uuid=<device address>_<app id>&ip=<server address>&port=<port>", every
    // value percent-encoded.
    static QUrl rendezvousURL(const QUrl& base, const QString& deviceAddress, const QString& appID,
                              const QString& serverAddress, int port);
    bool playMedia(const QString& url, const std::optional<QString>& contentType) override;
    void sendRUDDeviceConnectRequest(const QString& remoteID);

    // --- DIAL at the application URL ("<appUrl><dialAppName>")
    void isFireTVAppRunningThroughDial(BoolCompletion completion);
    // GET; POST only when the app is "stopped". The completion gets whether it was launched
    // (false also when the POST failed) and whether the launch was attempted at all.
    void launchFireTVApp(std::function<void(bool launched, bool attempted)> completion);
    void isFireTVAppInstalledThroughDial(BoolCompletion completion);

    // --- WSReceiverAppDevice
    Kind receiverKind() const override { return Kind::FireTV; }
    void processMessage(const QVariantMap& message) override;
    bool acceptsPeerAddress(const QString& address) const override;
    std::function<void()> socketServerReady() const override;

    static inline const QString kAliasFireTVKey = QStringLiteral("AliasFireTV");

private:
    explicit FireTVDevice(std::weak_ptr<FireTVDeviceDelegate> delegate);
    std::shared_ptr<FireTVDevice> self()
    {
        return std::static_pointer_cast<FireTVDevice>(shared_from_this());
    }
    std::weak_ptr<FireTVDevice> weakSelf() { return self(); }
    void later(int64_t delayNs, std::function<void(FireTVDevice&)> work);
    std::optional<QUrl> dialURL(const char* missingLog) const;
    void readinessTick(uint64_t poll);
    void runningCheck();
    void finishPoll(bool ready);

    struct State {
        std::optional<QString> url;
        std::optional<QString> appUrl;
        QString dialAppName;
        std::optional<QString> dialUuid;
        std::optional<QString> dlnaUuid;
        bool isRUD = false;
        QString rudHost;  // the relay player's own address (its app connects from there)
        bool isActiveFireTVDevice = false;
        double progress = 0;
    };

    const std::weak_ptr<FireTVDeviceDelegate> delegate_;
    orv::TaskRunner& runner_;
    orv::Guarded<State> state_;
    std::weak_ptr<RUDDeviceDelegate> relay_;

    // On the runner.
    std::function<void()> socketServerReady_;
    std::optional<bool> lastRunning_;  // the last DIAL running check's answer
    bool runningCheckInFlight_ = false;
    // The readiness poll of the last launch.
    uint64_t poll_ = 0;  // generation; 0: none runs
    int pollTicks_ = 0;
    BoolCompletion pollCompletion_;
};

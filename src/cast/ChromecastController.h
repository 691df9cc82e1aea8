// The process's owner of everything Cast: keeps the Cast devices discovery found and lists
// them in the renderer registry, and plays a URL on one of them: opens the Cast connection,
// launches our receiver application, loads the stream or file, follows the media status and
// reports state, failures and availability by notifications on the default center.
//
// The session (connection, receiver controller, last status, pending steps) lives on the
// main thread: calls from other threads move there, and the connection's and receiver's
// events are handed there, so a late event of a replaced connection is recognised and
// dropped. The device list is guarded and may be read and changed from any thread; nothing
// waits for the main thread while holding it.
#pragma once
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "ORNXModel/ORNXPlaybackOptions.h"
#include "cast/OCDefaultMediaReceiverControllerDelegate.h"
#include "cast/OCDeviceManagerDelegate.h"
#include "cast/OCDeviceScannerListener.h"
#include "cast/OCMediaStatus.h"
#include "platform/Guarded.h"

class ChromecastDevice;
class ORNXHLSWrapperContext;
class OCDefaultMediaReceiverController;
class OCDevice;
class OCDeviceManager;
class OCDeviceScanner;

class ChromecastController : public OCDeviceScannerListener,
                             public OCDeviceManagerDelegate,
                             public OCDefaultMediaReceiverControllerDelegate,
                             public std::enable_shared_from_this<ChromecastController> {
public:
    // Our receiver application until setAppID replaces it.
    static inline const QString kDefaultAppID = QStringLiteral("7C41D39E");
    // Keys of the notifications' user info.
    static inline const QString kStateKey = QStringLiteral("ORNXChromecastRendererState");
    static inline const QString kDurationKey = QStringLiteral("ORNXChromecastCurrentMediaDuration");
    static inline const QString kFailureReasonKey = QStringLiteral("ORNXChromecastFailureReasonKey");
    static inline const QString kFailureHeaderKey = QStringLiteral("ORNXChromecastFailureAlertHeader");
    static inline const QString kFailureMessageKey = QStringLiteral("ORNXChromecastFailureAlertMessage");
    static constexpr int kFailureReason = 2;
    static inline const QString kFailureHeader = QStringLiteral("Playback Error");
    static inline const QString kFailureMessage = QStringLiteral("Failed to load requested item");

    // The receiver gets a moment after the connection before LAUNCH, and the launched
    // application one before LOAD.
    static constexpr int64_t kLaunchDelayNs = 1'000'000'000;
    static constexpr int64_t kLoadDelayNs = 1'000'000'000;
    // A session that neither plays nor pauses this long after its request is given up.
    static constexpr int64_t kStartWatchdogNs = 20'000'000'000;
    // The first reconnection after a failure waits this long, each further one twice as
    // long; after kMaxReconnectAttempts in a row without the application coming up again the
    // controller gives up.
    static constexpr int64_t kReconnectDelayNs = 1'000'000'000;
    static constexpr int kMaxReconnectAttempts = 3;
    // A dropped connection is released this long after its disconnection.
    static constexpr int64_t kCleanupDelayNs = 1'000'000'000;
    // Availability is announced this long after a device went offline.
    static constexpr int64_t kAvailabilityDelayNs = 1'000'000'000;

    // The local HLS wrapper URL for a remote playlist URL, signed by the playback's `context`:
    // the server's wrapper unless a provider is set (tests set one to see what the device is
    // handed).
    using HLSWrapperURLProvider = std::function<QString(const QString& remoteURL)>;
    static void setHLSWrapperURLProvider(HLSWrapperURLProvider provider);
    static QString hlsWrapperURL(const QString& remoteURL, const ORNXHLSWrapperContext& context);

    static std::shared_ptr<ChromecastController> sharedInstance();
    // A controller with its own scanner (tests give one with a fake browser).
    static std::shared_ptr<ChromecastController> create(std::shared_ptr<OCDeviceScanner> scanner);
    ~ChromecastController() override;

    void scanChromecastDevices();
    void stopScanningChromecastDevices();
    // Empties the device list (and takes its devices out of the registry), then scans anew.
    void reloadChromecastDevice();
    QString appID() const;
    void setAppID(const QString& appID);

    void playOnDevice(const std::shared_ptr<ChromecastDevice>& device, const QString& url,
                      const QString& title, const ORNXPlaybackOptionsRef& options);
    // PLAY when the media is paused, else PAUSE.
    void pause();
    void play();
    void seekToPosition(double seconds);
    // Our receiver's stop notice, then STOP.
    void stop();
    // STOP of the application and the end of the connection.
    void disconnect();
    void sendAppDetails(const QString& details);

    std::vector<std::shared_ptr<ChromecastDevice>> chromeCastDevices() const;
    // Main thread: the session as it stands.
    std::shared_ptr<OCDeviceManager> deviceManager() const;
    std::shared_ptr<OCDefaultMediaReceiverController> receiverApp() const;
    OCMediaStatusRef status() const;

    // --- OCDeviceScannerListener (deviceDidGoOffline also from a device's heartbeat)
    void deviceDidComeOnline(const std::shared_ptr<const OCDevice>& device) override;
    void deviceDidGoOffline(const std::shared_ptr<const OCDevice>& device) override;
    // --- OCDeviceManagerDelegate
    void deviceManagerDidConnect(OCDeviceManager& deviceManager) override;
    void deviceManagerDidFailToConnectWithError(OCDeviceManager& deviceManager,
                                                const std::optional<OCCastError>& error) override;
    void deviceManagerDidDisconnectWithError(OCDeviceManager& deviceManager,
                                             const std::optional<OCCastError>& error) override;
    // --- OCDefaultMediaReceiverControllerDelegate
    void applicationDidLaunchSuccessfully() override;
    void applicationFailedToLaunchWithError(const QJsonValue& reason) override {}
    void mediaDidLoadSuccessfully(int64_t mediaSessionID) override {}
    void mediaReceiverControllerStatusDidUpdate(OCDefaultMediaReceiverController& controller,
                                                const OCMediaReceiverStatus& status) override
    {
    }
    void mediaReceiverControllerMediaStatusDidUpdate(OCDefaultMediaReceiverController& controller,
                                                     const OCMediaStatusRef& status) override;

private:
    explicit ChromecastController(std::shared_ptr<OCDeviceScanner> scanner);
    void setUp();
    // Runs `work` on the main thread: now when already there, else posted.
    void onMain(std::function<void()> work);

    // Main thread.
    void continuePlayback(const std::shared_ptr<ChromecastDevice>& device, const QString& url,
                          const ORNXPlaybackOptionsRef& options);
    void connectToDevice();
    void setUpReceiverApplication(const std::shared_ptr<OCDeviceManager>& connection);
    void launchApplication(const std::shared_ptr<OCDeviceManager>& connection);
    void loadMedia(const QString& url, const ORNXPlaybackOptionsRef& options);
    void updateStatus(const OCMediaStatusRef& status);
    void handlePlaybackFailure();
    void connectionFailed(const std::shared_ptr<OCDeviceManager>& connection);
    void cleanup(const std::shared_ptr<OCDeviceManager>& connection);
    void startWatchdog();
    void postStateChanged(const QVariantMap& userInfo);
    std::shared_ptr<OCDeviceManager> currentConnection(const OCDeviceManager& deviceManager) const;

    const std::shared_ptr<OCDeviceScanner> scanner_;
    std::atomic<bool> allowNewDevices_{false};
    orv::Guarded<std::vector<std::shared_ptr<ChromecastDevice>>> devices_;
    orv::Guarded<QString> appID_;

    // Main thread.
    int32_t playbackAttempt_ = 0;
    std::shared_ptr<OCDeviceManager> deviceManager_;
    std::shared_ptr<const OCDevice> device_;
    std::shared_ptr<OCDefaultMediaReceiverController> receiverApp_;
    OCMediaStatusRef status_;
    QString urlToPlay_;
    // The loaded media's wrapper URLs work while it is held: until a stop, another load or
    // the end of the connection.
    std::shared_ptr<ORNXHLSWrapperContext> hlsWrapper_;
    std::function<void()> completion_;
    bool shouldStartApplication_ = false;
    bool disconnectReceived_ = false;  // a reconnection is scheduled and has not run yet
    int reconnectAttempts_ = 0;
};

// The SDK core: holds what the host handed over at start (delegate, feature set, document
// root) and the extension settings, for every SDK part to read from any thread; starts the
// SDK once, keeps its status and relays a few internal notifications as public ones.
//
// Status: 0 none, 7 network lost, 8 starting, 9 running. A start reports 8, then 9 once
// every service runs; the local address monitor's first report, which arrives inside the
// start when an address exists, restores the saved status (0) before that. Wi-Fi loss saves
// the status and reports 7; its return reports the saved status. Status changes are
// serialised: each is stored, handed to the delegate and announced
// (OrvantideStatusChangedNotification, the core as sender) before the next one is applied,
// on the thread that made it (the network thread for address changes). A delegate must not
// wait in orvantideStatusChanged for a thread that changes the status.
//
// Relays (default notification center, the core as sender): ORNXDidStart/Stop
// NetworkActivityNotification -> OrvantideDidStart/StopNetworkActivityNotification,
// ORNXDidStopPlayingContent -> OrvantideDidStopPlayingContent; the log upload's result
// becomes an alert of type 3 for the host.
#pragma once
#include <QString>
#include <QUrl>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/Guarded.h"

class FeatureProtocol;
class ORNXServiceManager;
class OrvantideDelegate;
namespace orv {
struct Notification;
}

enum OrvantideStatus : int32_t {
    OrvantideStatusNone = 0,
    OrvantideStatusNetworkLost = 7,
    OrvantideStatusStarting = 8,
    OrvantideStatusRunning = 9,
};

// Options of the SDK start. The three names are stored on the service manager only; the
// ids in use come from the feature set.
struct OrvantideStartOptions {
    QString documentRoot;  // empty: the user's Documents folder
    QString applicationName;
    QString chromecastAppID;
    QString rokuChannelID;
};

// The local address monitor as the core sees it (ORNXNetworking in the product): start()
// checks the address at once and posts ORNXNetworkingWiFiAvailabilityChangedNotification on
// the default center, with sender(), whenever availability flips.
class OrvantideWiFiMonitor {
public:
    virtual ~OrvantideWiFiMonitor() = default;
    virtual void start() = 0;
    virtual bool wifiAvailable() const = 0;
    virtual const void* sender() const = 0;
};

class OrvantidePrivate {
public:
    static OrvantidePrivate& sharedInstance();

    // A separate core (tests): its own monitor, service manager and capability loading.
    struct Parts {
        std::shared_ptr<OrvantideWiFiMonitor> wifiMonitor;
        std::function<ORNXServiceManager&()> serviceManager;
        std::function<void()> loadCapabilities;
        std::function<void()> prepareLogging;
    };
    explicit OrvantidePrivate(Parts parts);
    ~OrvantidePrivate();
    OrvantidePrivate(const OrvantidePrivate&) = delete;
    OrvantidePrivate& operator=(const OrvantidePrivate&) = delete;

    // The start: once per core; a second call logs "[ORNX WARNING] Framework started twice!"
    // and "Framework started twice!" and changes nothing. Runs on the host's thread.
    void startWithDelegate(const std::shared_ptr<OrvantideDelegate>& delegate,
                           std::shared_ptr<FeatureProtocol> features,
                           const OrvantideStartOptions& options = {});
    bool isStarted() const { return started_.load(); }

    int32_t status() const { return status_.load(); }
    void setStatus(int32_t status);

    // Service operations (see ORNXServiceManager).
    void startServices();
    void refreshServices();
    void enterBackground();
    void terminateAllServices();
    void reloadDevices();
    void loadDevices();
    void connectToRUDSession(const QString& sessionID);
    // Tells the delegate that `url` is about to be handed to the current renderer.
    void willStartPlayURL(const QUrl& url);
    ORNXServiceManager& serviceManager() const { return parts_.serviceManager(); }

    // The host delegate, held without ownership (the host keeps it alive); nullptr before
    // the start or once the host let it go.
    std::shared_ptr<OrvantideDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<OrvantideDelegate>& delegate);

    // The feature set, retained for the life of the process; nullptr before the start.
    std::shared_ptr<FeatureProtocol> features() const;
    void setFeatures(std::shared_ptr<FeatureProtocol> features);

    // The SDK runs inside an application extension; false until set.
    bool getExtension() const;
    void setExtension(bool extension);
    // The one device UUID to search for in extension mode; null until set.
    QString preferredDeviceUuid() const;
    void setPreferredDeviceUuid(const QString& uuid);
    // UPnP discovery also runs in extension mode: always true.
    bool runUPNPInExtension() const { return true; }
    // The document root given at the start: null before the start, empty when none was given
    // (the HTTP server then serves the user's Documents folder).
    QString documentRoot() const;
    void setDocumentRoot(const QString& root);

    // The embedded HTTP server's absolute URL; empty until a server runs. The shared core
    // reads its service manager's server unless a provider was installed.
    QString httpServerURL() const;
    void setHttpServerURLProvider(std::function<QString()> provider);

private:
    OrvantidePrivate();
    void observeRelays();
    void wifiAvailabilityChanged();
    void logSent(const orv::Notification& notification);
    void showAlert(const QString& title, const QString& message, int32_t type);

    Parts parts_;
    std::atomic<bool> started_{false};
    std::atomic<int32_t> status_{OrvantideStatusNone};
    std::recursive_mutex statusMutex_;         // one status change at a time, reported before the next
    int32_t oldStatus_ = OrvantideStatusNone;  // under statusMutex_

    struct Core {
        std::weak_ptr<OrvantideDelegate> delegate;
        std::shared_ptr<FeatureProtocol> features;
        bool extension = false;
        QString preferredDeviceUuid;
        QString documentRoot;
        std::function<QString()> httpServerURLProvider;
    };
    orv::Guarded<Core> core_;
};

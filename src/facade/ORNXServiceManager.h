// Owns the SDK's long-lived services (embedded HTTP server, media proxy, UPnP discovery,
// renderer registry) and starts and stops them in a fixed order:
//
//   start: HTTP server, wait for the network thread, proxy, the device clients the feature
//          set switches on (Cast, relay, Roku, Samsung, LG), then UPnP discovery;
//   stop:  HTTP server (dropped), discovery, proxy. The device clients are not stopped.
//
// A start after stopDeviceDiscovery() restarts discovery and the clients but keeps the
// running HTTP server and proxy: there is never a second HTTP server. refresh() probes the
// HTTP server with a HEAD request bounded by kRefreshTimeoutMs and replaces it when it does
// not answer.
//
// start() and stop() hold the manager's lock for their whole run; the other operations run
// on the caller's thread. The accessors may be called from any thread.
#pragma once
#include <QString>
#include <QUrl>
#include <memory>

#include "facade/ORNXServiceParts.h"
#include "platform/Guarded.h"
#include "platform/Mutex.h"

class FeatureProtocol;

class ORNXServiceManager {
public:
    // A HEAD request to our own server answers in milliseconds; a server that needs longer
    // is as good as dead, and the caller (often the main thread) must not wait long.
    static constexpr int kRefreshTimeoutMs = 1500;
    // The network thread normally runs within moments; the start goes on (and logs) after this.
    static constexpr int kNetworkThreadWaitMs = 10'000;
    // How long refreshDevices() shows network activity.
    static constexpr int64_t kRefreshIndicatorNs = 5'000'000'000;

    // The process's manager on the standard parts, created on first use (thread-safe).
    static ORNXServiceManager& defaultManager();
    // A manager on given parts (tests). `features` reads the feature set at each step
    // (default: the SDK core's).
    explicit ORNXServiceManager(ORNXServiceParts parts,
                                std::function<std::shared_ptr<FeatureProtocol>()> features = {});
    ~ORNXServiceManager();
    ORNXServiceManager(const ORNXServiceManager&) = delete;
    ORNXServiceManager& operator=(const ORNXServiceManager&) = delete;

    void start();
    void stop();
    bool isStarted() const;
    // Replaces an HTTP server that does not answer a HEAD request; then searches once more.
    void refresh();
    // Reloads every device list and shows network activity for kRefreshIndicatorNs.
    void refreshDevices();
    void scanForDevices();
    void lookForKnownDevices();
    void backgroundMode();
    // Stops the UPnP search (and the Cast scan when Cast is on) and marks the manager not
    // started; the services keep running.
    void stopDeviceDiscovery();

    // The running HTTP server; nullptr before the start and after the stop.
    std::shared_ptr<ORNXHTTPServer> httpServer() const;
    // The error text of the last HTTP server start (empty when it started).
    QString httpServerError() const;
    // The running server's URL; empty when none runs.
    QString httpServerURL() const;
    // Registers one file for playback with the running server and answers its URL: the
    // server then serves that file alone from its folder. Invalid when no server runs, the
    // path is not an absolute path of a readable file, or the file lies in the file-system
    // root (which is never served).
    QUrl URLForFileToPlay(const QString& path) const;
    std::shared_ptr<ORNXProxyService> proxyService() const { return parts_.proxy; }
    std::shared_ptr<ORNXMediaControllerWrapper> mediaControllerWrapper() const { return parts_.registry; }
    ORNXServiceDiscovery& upnpManagerWrapper() const { return *parts_.discovery; }
    ORNXMediaController* mediaController() const { return parts_.discovery->mediaController(); }

    // Start options, stored only.
    QString applicationName() const;
    void setApplicationName(const QString& name);
    QString chromecastAppID() const;
    void setChromecastAppID(const QString& appID);
    QString rokuChannelID() const;
    void setRokuChannelID(const QString& channelID);

private:
    void startHTTPServerLocked() ORNX_REQUIRES(mutex_);
    bool waitForNetworkThread();
    std::shared_ptr<FeatureProtocol> features() const;

    const ORNXServiceParts parts_;
    const std::function<std::shared_ptr<FeatureProtocol>()> featuresProvider_;
    mutable orv::Mutex mutex_;  // start and stop
    bool started_ ORNX_GUARDED_BY(mutex_) = false;
    bool proxyStarted_ ORNX_GUARDED_BY(mutex_) = false;

    struct State {
        std::shared_ptr<ORNXHTTPServer> httpServer;
        QString httpServerError;
        QString applicationName;
        QString chromecastAppID;
        QString rokuChannelID;
        bool started = false;  // mirrors started_ for lock-free readers
    };
    orv::Guarded<State> state_;
};

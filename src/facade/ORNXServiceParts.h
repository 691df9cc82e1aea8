// The services that ORNXServiceManager starts and stops, as it reaches them: the discovery
// service and the device clients behind small interfaces, the HTTP server through a factory.
// ORNXServiceParts::standard() builds the real ones; tests build parts on loopback with
// recording discovery and clients.
#pragma once
#include <QString>
#include <functional>
#include <memory>

class ORNXHTTPServer;
class ORNXMediaController;
class ORNXMediaControllerWrapper;
class ORNXProxyService;

// The UPnP discovery service (ORNXUPnPServiceWrapper in the product).
class ORNXServiceDiscovery {
public:
    virtual ~ORNXServiceDiscovery() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void searchForRenderers() = 0;
    virtual void stopLookingForRenderers() = 0;
    virtual void lookForKnownDevices() = 0;
    // The UPnP media controller, or nullptr without a UPnP stack.
    virtual ORNXMediaController* mediaController() const = 0;
};

// The device clients that the feature set switches on. Clients that this build does not
// have log that they are not available.
class ORNXServiceDeviceClients {
public:
    virtual ~ORNXServiceDeviceClients() = default;
    // Gives the Cast controller the receiver app id and queues its scan on the main thread.
    virtual void startCast(const QString& appID) = 0;
    virtual void stopCastScan() = 0;
    virtual void startRelay() = 0;
    virtual void startRoku(const QString& channelID) = 0;
    virtual void startSamsung() = 0;
    virtual void startLG() = 0;
    // Brings up the Roku, Fire TV and DIAL registries, which discovery hands devices to.
    virtual void prepareFinders() = 0;
};

struct ORNXServiceParts {
    std::function<std::shared_ptr<ORNXHTTPServer>()> makeHTTPServer;  // a new, unstarted server
    std::shared_ptr<ORNXProxyService> proxy;
    std::shared_ptr<ORNXServiceDiscovery> discovery;
    std::shared_ptr<ORNXMediaControllerWrapper> registry;
    std::shared_ptr<ORNXServiceDeviceClients> clients;
    // Lets the published playback state follow the registry; run by the start before
    // discovery, once the feature set is known (optional).
    std::function<void()> followRegistry;

    // The product's services: the shared UPnP service, the registry on its media controller
    // (installed as the default registry), a proxy, the real device clients. Also installs
    // renderer control's ways to the proxy and to the published playback state.
    static ORNXServiceParts standard();
};

// The SDK's public facade: the reads that SDK parts and the host make of the running SDK.
// Every accessor may be called from any thread.
#pragma once
#include <QString>
#include <cstdint>
#include <memory>

#include "facade/OrvantidePrivate.h"

class FeatureProtocol;
class OrvantideDelegate;

class Orvantide {
public:
    // Starts the SDK once (see OrvantidePrivate): status, services, discovery.
    static void startWithDelegate(const std::shared_ptr<OrvantideDelegate>& delegate,
                                  std::shared_ptr<FeatureProtocol> features,
                                  const OrvantideStartOptions& options = {});
    // The SDK status (OrvantideStatus).
    static int32_t status();
    // Reloads every device list: the brand clients, then the UPnP renderers.
    static void reloadDevices();
    // One more set of UPnP searches.
    static void loadDevices();
    // Replaces a dead HTTP server and searches again.
    static void refreshServices();
    // Stops the UPnP renderer search.
    static void enterBackground();
    // Joins a relay session (only with the relay switch on).
    static void connectToRUDSession(const QString& sessionID);

    // The host delegate given at start, or nullptr.
    static std::shared_ptr<OrvantideDelegate> delegate();
    // The host's feature set, or nullptr before the start.
    static std::shared_ptr<FeatureProtocol> features();
    // The SDK's version text; this product has none ("not defined").
    static QString SDKVersion();
    // The embedded HTTP server's absolute URL ("http://<address>:<port>"), empty until it runs.
    static QString HttpServerURL();

    // Installs the facade as the lower layers' view of the SDK (ORNXSDKFacade): the host
    // application does it once at start-up, before it hands over the delegate.
    static void installSDKFacade();

    // Filled by the SDK start; tests call them directly.
    static void setDelegate(const std::shared_ptr<OrvantideDelegate>& delegate);  // not owned
    static void setFeatures(std::shared_ptr<FeatureProtocol> features);
    static void setExtension(bool extension);
    static void setPreferredDeviceUUID(const QString& uuid);
};

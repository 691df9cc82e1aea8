// The SDK's public facade: the reads that SDK parts and the host make of the running SDK.
// Every accessor may be called from any thread.
#pragma once
#include <QString>
#include <memory>

class FeatureProtocol;
class OrvantideDelegate;

class Orvantide {
public:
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

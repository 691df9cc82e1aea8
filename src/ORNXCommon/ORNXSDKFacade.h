// The SDK facade as the layers below it see it: what the host handed over at start (the host
// delegate, the feature set, the document root), the embedded HTTP server's URL and the SDK's
// version text.
//
// The facade sits above every part that reads these, so it installs its implementation here
// at start-up (Orvantide::installSDKFacade); tests install a fake. While none is installed
// there is no delegate and no feature set, and the texts are empty. Every operation may be
// called from any thread.
#pragma once
#include <QString>
#include <memory>

class FeatureProtocol;
class OrvantideDelegate;

class ORNXSDKFacade {
public:
    virtual ~ORNXSDKFacade() = default;

    // The host delegate given at start, or nullptr.
    virtual std::shared_ptr<OrvantideDelegate> delegate() const = 0;
    // The host's feature set, or nullptr before the start.
    virtual std::shared_ptr<FeatureProtocol> features() const = 0;
    // The SDK's version text.
    virtual QString SDKVersion() const = 0;
    // The embedded HTTP server's absolute URL ("http://<address>:<port>"), empty until it runs.
    virtual QString HttpServerURL() const = 0;
    // The document root given at start: empty when none was given.
    virtual QString documentRoot() const = 0;

    // The installed facade, or nullptr.
    static std::shared_ptr<ORNXSDKFacade> installed();
    // Replaces the installed facade (nullptr removes it).
    static void install(std::shared_ptr<ORNXSDKFacade> facade);

    // Reads through the installed facade: nullptr or an empty text while none is installed.
    static std::shared_ptr<OrvantideDelegate> hostDelegate();
    static std::shared_ptr<FeatureProtocol> hostFeatures();
    static QString serverURL();
};

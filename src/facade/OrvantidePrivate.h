// The SDK core: holds what the host handed over at start (delegate, feature set, document
// root) and the extension settings, for every SDK part to read from any thread.
//
// The start of the SDK fills it; tests set the fields directly. The fields are one guarded
// group, so readers on any thread see a whole value.
#pragma once
#include <QString>
#include <functional>
#include <memory>

#include "platform/Guarded.h"

class FeatureProtocol;
class OrvantideDelegate;

class OrvantidePrivate {
public:
    static OrvantidePrivate& sharedInstance();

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

    // The embedded HTTP server's absolute URL; empty until a server runs. The service manager
    // installs a provider that reads the running server (the URL follows address changes).
    QString httpServerURL() const;
    void setHttpServerURLProvider(std::function<QString()> provider);

private:
    OrvantidePrivate() = default;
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

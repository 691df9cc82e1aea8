#include "facade/Orvantide.h"

#include "ORNXCommon/ORNXSDKFacade.h"
#include "facade/OrvantidePrivate.h"

namespace {
// Every answer is read from the SDK core at the time of the call.
class InstalledFacade : public ORNXSDKFacade {
public:
    std::shared_ptr<OrvantideDelegate> delegate() const override { return Orvantide::delegate(); }
    std::shared_ptr<FeatureProtocol> features() const override { return Orvantide::features(); }
    QString SDKVersion() const override { return Orvantide::SDKVersion(); }
    QString HttpServerURL() const override { return Orvantide::HttpServerURL(); }
    QString documentRoot() const override { return OrvantidePrivate::sharedInstance().documentRoot(); }
};
}  // namespace

std::shared_ptr<OrvantideDelegate> Orvantide::delegate()
{
    return OrvantidePrivate::sharedInstance().delegate();
}

std::shared_ptr<FeatureProtocol> Orvantide::features()
{
    return OrvantidePrivate::sharedInstance().features();
}

QString Orvantide::SDKVersion()
{
    return QStringLiteral("not defined");
}

QString Orvantide::HttpServerURL()
{
    return OrvantidePrivate::sharedInstance().httpServerURL();
}

void Orvantide::installSDKFacade()
{
    ORNXSDKFacade::install(std::make_shared<InstalledFacade>());
}

void Orvantide::setDelegate(const std::shared_ptr<OrvantideDelegate>& delegate)
{
    OrvantidePrivate::sharedInstance().setDelegate(delegate);
}

void Orvantide::setFeatures(std::shared_ptr<FeatureProtocol> features)
{
    OrvantidePrivate::sharedInstance().setFeatures(std::move(features));
}

void Orvantide::setExtension(bool extension)
{
    OrvantidePrivate::sharedInstance().setExtension(extension);
}

void Orvantide::setPreferredDeviceUUID(const QString& uuid)
{
    OrvantidePrivate::sharedInstance().setPreferredDeviceUuid(uuid);
}

void Orvantide::startWithDelegate(const std::shared_ptr<OrvantideDelegate>& delegate,
                                  std::shared_ptr<FeatureProtocol> features,
                                  const OrvantideStartOptions& options)
{
    OrvantidePrivate::sharedInstance().startWithDelegate(delegate, std::move(features), options);
}

int32_t Orvantide::status()
{
    return OrvantidePrivate::sharedInstance().status();
}

void Orvantide::reloadDevices()
{
    OrvantidePrivate::sharedInstance().reloadDevices();
}

void Orvantide::loadDevices()
{
    OrvantidePrivate::sharedInstance().loadDevices();
}

void Orvantide::refreshServices()
{
    OrvantidePrivate::sharedInstance().refreshServices();
}

void Orvantide::enterBackground()
{
    OrvantidePrivate::sharedInstance().enterBackground();
}

void Orvantide::connectToRUDSession(const QString& sessionID)
{
    OrvantidePrivate::sharedInstance().connectToRUDSession(sessionID);
}

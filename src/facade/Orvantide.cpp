#include "facade/Orvantide.h"

#include "facade/OrvantidePrivate.h"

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

#include "facade/OrvantidePrivate.h"

#include "ORNXCommon/FeatureProtocol.h"
#include "ORNXCommon/OrvantideDelegate.h"

OrvantidePrivate& OrvantidePrivate::sharedInstance()
{
    static OrvantidePrivate* instance = new OrvantidePrivate();  // never destroyed: read until exit
    return *instance;
}

std::shared_ptr<OrvantideDelegate> OrvantidePrivate::delegate() const
{
    return core_.read([](const Core& c) { return c.delegate.lock(); });
}

void OrvantidePrivate::setDelegate(const std::shared_ptr<OrvantideDelegate>& delegate)
{
    core_.with([&](Core& c) { c.delegate = delegate; });
}

std::shared_ptr<FeatureProtocol> OrvantidePrivate::features() const
{
    return core_.get(&Core::features);
}

void OrvantidePrivate::setFeatures(std::shared_ptr<FeatureProtocol> features)
{
    // The old set is released outside the lock.
    core_.with([&](Core& c) { std::swap(c.features, features); });
}

bool OrvantidePrivate::getExtension() const
{
    return core_.get(&Core::extension);
}

void OrvantidePrivate::setExtension(bool extension)
{
    core_.with([&](Core& c) { c.extension = extension; });
}

QString OrvantidePrivate::preferredDeviceUuid() const
{
    return core_.get(&Core::preferredDeviceUuid);
}

void OrvantidePrivate::setPreferredDeviceUuid(const QString& uuid)
{
    core_.with([&](Core& c) { c.preferredDeviceUuid = uuid; });
}

QString OrvantidePrivate::documentRoot() const
{
    return core_.get(&Core::documentRoot);
}

void OrvantidePrivate::setDocumentRoot(const QString& root)
{
    const QString value = root.isNull() ? QStringLiteral("") : root;
    core_.with([&](Core& c) { c.documentRoot = value; });
}

QString OrvantidePrivate::httpServerURL() const
{
    const auto provider = core_.get(&Core::httpServerURLProvider);
    return provider ? provider() : QString();  // called unlocked: the provider may take its own locks
}

void OrvantidePrivate::setHttpServerURLProvider(std::function<QString()> provider)
{
    core_.with([&](Core& c) { std::swap(c.httpServerURLProvider, provider); });
}

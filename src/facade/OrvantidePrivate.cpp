#include "facade/OrvantidePrivate.h"

#include "facade/FeatureProtocol.h"
#include "facade/OrvantideDelegate.h"

OrvantidePrivate& OrvantidePrivate::sharedInstance()
{
    static OrvantidePrivate* instance = new OrvantidePrivate();  // never destroyed: read until exit
    return *instance;
}

std::shared_ptr<OrvantideDelegate> OrvantidePrivate::delegate() const
{
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void OrvantidePrivate::setDelegate(const std::shared_ptr<OrvantideDelegate>& delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

std::shared_ptr<FeatureProtocol> OrvantidePrivate::features() const
{
    std::lock_guard lock(mutex_);
    return features_;
}

void OrvantidePrivate::setFeatures(std::shared_ptr<FeatureProtocol> features)
{
    std::lock_guard lock(mutex_);
    features_ = std::move(features);
}

bool OrvantidePrivate::getExtension() const
{
    std::lock_guard lock(mutex_);
    return extension_;
}

void OrvantidePrivate::setExtension(bool extension)
{
    std::lock_guard lock(mutex_);
    extension_ = extension;
}

QString OrvantidePrivate::preferredDeviceUuid() const
{
    std::lock_guard lock(mutex_);
    return preferredDeviceUuid_;
}

void OrvantidePrivate::setPreferredDeviceUuid(const QString& uuid)
{
    std::lock_guard lock(mutex_);
    preferredDeviceUuid_ = uuid;
}

QString OrvantidePrivate::documentRoot() const
{
    std::lock_guard lock(mutex_);
    return documentRoot_;
}

void OrvantidePrivate::setDocumentRoot(const QString& root)
{
    std::lock_guard lock(mutex_);
    documentRoot_ = root.isNull() ? QStringLiteral("") : root;
}

QString OrvantidePrivate::httpServerURL() const
{
    std::function<QString()> provider;
    {
        std::lock_guard lock(mutex_);
        provider = httpServerURLProvider_;
    }
    return provider ? provider() : QString();  // called unlocked: the provider may take its own locks
}

void OrvantidePrivate::setHttpServerURLProvider(std::function<QString()> provider)
{
    std::lock_guard lock(mutex_);
    httpServerURLProvider_ = std::move(provider);
}

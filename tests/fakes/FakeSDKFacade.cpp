#include "fakes/FakeSDKFacade.h"

std::shared_ptr<FakeSDKFacade> FakeSDKFacade::install()
{
    auto facade = std::make_shared<FakeSDKFacade>();
    ORNXSDKFacade::install(facade);
    return facade;
}

void FakeSDKFacade::setDelegate(const std::shared_ptr<OrvantideDelegate>& delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

void FakeSDKFacade::setFeatures(std::shared_ptr<FeatureProtocol> features)
{
    std::lock_guard lock(mutex_);
    features_ = std::move(features);
}

void FakeSDKFacade::setHttpServerURL(const QString& url)
{
    std::lock_guard lock(mutex_);
    httpServerURL_ = url;
}

void FakeSDKFacade::setDocumentRoot(const QString& root)
{
    std::lock_guard lock(mutex_);
    documentRoot_ = root;
}

std::shared_ptr<OrvantideDelegate> FakeSDKFacade::delegate() const
{
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

std::shared_ptr<FeatureProtocol> FakeSDKFacade::features() const
{
    std::lock_guard lock(mutex_);
    return features_;
}

QString FakeSDKFacade::HttpServerURL() const
{
    std::lock_guard lock(mutex_);
    return httpServerURL_;
}

QString FakeSDKFacade::documentRoot() const
{
    std::lock_guard lock(mutex_);
    return documentRoot_;
}

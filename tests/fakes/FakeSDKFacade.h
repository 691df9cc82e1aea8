// An SDK facade for tests of the layers below it: its answers are plain fields. Like the
// facade it holds the host delegate without owning it; the version text is the product's.
//
//   auto sdk = FakeSDKFacade::install();   // becomes ORNXSDKFacade::installed()
//   sdk->setDelegate(host);
//   ...
//   ORNXSDKFacade::install(nullptr);
#pragma once
#include <memory>
#include <mutex>

#include "ORNXCommon/ORNXSDKFacade.h"

class FakeSDKFacade : public ORNXSDKFacade {
public:
    static std::shared_ptr<FakeSDKFacade> install();

    void setDelegate(const std::shared_ptr<OrvantideDelegate>& delegate);
    void setFeatures(std::shared_ptr<FeatureProtocol> features);
    void setHttpServerURL(const QString& url);
    void setDocumentRoot(const QString& root);

    std::shared_ptr<OrvantideDelegate> delegate() const override;
    std::shared_ptr<FeatureProtocol> features() const override;
    QString SDKVersion() const override { return QStringLiteral("not defined"); }
    QString HttpServerURL() const override;
    QString documentRoot() const override;

private:
    mutable std::mutex mutex_;
    std::weak_ptr<OrvantideDelegate> delegate_;
    std::shared_ptr<FeatureProtocol> features_;
    QString httpServerURL_;
    QString documentRoot_;
};

#include "ORNXModel/renderers/ORNXCapabilityDownload.h"

#include <QNetworkRequest>

#include "ORNXCommon/ORNXFetcher.h"

ORNXCapabilityDownload::ORNXCapabilityDownload(QObject* parent) : QObject(parent) {}

ORNXCapabilityDownload::~ORNXCapabilityDownload()
{
    completion_ = nullptr;
    if (fetcher_) fetcher_->cancel();
}

ORNXFetchPolicy ORNXCapabilityDownload::policy()
{
    ORNXFetchPolicy policy;  // the rules for downloaded lists
    policy.maxBytes = kMaxBodyBytes;
    return policy;
}

bool ORNXCapabilityDownload::isAllowedURL(const QUrl& url)
{
    return policy().allowsURL(url);
}

bool ORNXCapabilityDownload::start(const QUrl& url, Completion completion, QString* refusal)
{
    if (!isAllowedURL(url)) {
        if (refusal) *refusal = QStringLiteral("only https URLs are allowed");
        return false;
    }
    if (isRunning()) {
        if (refusal) *refusal = QStringLiteral("a download is already running");
        return false;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    completion_ = std::move(completion);
    ORNXFetcher::Handlers handlers;
    handlers.finished = [this](const ORNXFetchResult& result) { finish(result); };
    fetcher_ = ORNXFetcher::start({request, "GET", {}}, policy(), std::move(handlers), this);
    return true;
}

void ORNXCapabilityDownload::finish(const ORNXFetchResult& result)
{
    fetcher_.reset();
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    if (!completion) return;
    if (result.error && result.error->code == ORNXURLError::DataLengthExceedsMaximum)
        completion({}, QStringLiteral("the capability list is larger than %1 bytes").arg(kMaxBodyBytes));
    else if (result.error)
        completion({}, result.error->localizedDescription);
    else if (!result.isSuccess())
        completion({}, QStringLiteral("HTTP status %1").arg(result.response.statusCode));
    else
        completion(result.body, {});
}

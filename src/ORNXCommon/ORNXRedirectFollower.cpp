#include "ORNXCommon/ORNXRedirectFollower.h"

#include "ORNXCommon/ORNXFetcher.h"
#include "ORNXCommon/ORNXLog.h"

namespace {

QString orNull(const QString& text)
{
    return text.isNull() ? QStringLiteral("(null)") : text;
}

// The answer's content type (the last such header) names an HTML page.
bool isHtml(const ORNXURLResponse& response)
{
    QByteArray contentType;
    for (const auto& header : response.headers) {
        if (header.first.compare("content-type", Qt::CaseInsensitive) == 0) contentType = header.second;
    }
    return contentType.startsWith("text/html");
}

}  // namespace

std::shared_ptr<ORNXRedirectFollower> ORNXRedirectFollower::create(const QUrl& url, const QString& userAgent)
{
    return std::shared_ptr<ORNXRedirectFollower>(new ORNXRedirectFollower(url, userAgent));
}

ORNXRedirectFollower::ORNXRedirectFollower(const QUrl& url, const QString& userAgent)
    : request_(url), userAgent_(userAgent)
{
    request_.setRawHeader("getcontentFeatures.dlna.org", "1");
    request_.setRawHeader("transferMode.dlna.org", "Streaming");
    request_.setRawHeader("proxied", "YES");
    if (!userAgent.isEmpty()) request_.setRawHeader("User-Agent", userAgent.toUtf8());
}

ORNXFetchPolicy ORNXRedirectFollower::policy()
{
    ORNXFetchPolicy policy;
    // Media lives on http as often as on https, and a CDN may send from one to the other.
    policy.httpsOnly = false;
    policy.allowsDowngrade = true;
    policy.maxRedirects = kMaxRedirects;
    // Only an HTML answer is read at all; a longer one ends the reading, not the result.
    policy.wantsBody = isHtml;
    policy.maxBytes = kMaxHtmlBytes;
    policy.timeoutNs = kTimeoutNs;
    return policy;
}

ORNXRedirectFollower::~ORNXRedirectFollower()
{
    closeConnection();
}

bool ORNXRedirectFollower::isProxied(const QNetworkRequest& request)
{
    return request.rawHeader("proxied") == "YES";
}

void ORNXRedirectFollower::resolveWithDelegate(std::shared_ptr<RedirectFollowerDelegate> delegate,
                                               const QVariant& userData)
{
    if (fetcher_ || reported_) {
        ORNXLog(this, QStringLiteral("WARNING: a redirect follower resolves once"));
        return;
    }
    delegate_ = std::move(delegate);
    userData_ = userData;
    self_ = shared_from_this();
    ORNXLog(this, QStringLiteral("%1 : following redirection to %2 (%3) -> %4")
                      .arg(QStringLiteral("<ORNXRedirectFollower: 0x%1>").arg(quintptr(this), 0, 16),
                           request_.url().toString(), QStringLiteral("GET"), orNull(QString())));
    ORNXLog(this, QStringLiteral("respons code = %1").arg(0));
    isDestURLTemporary_ = false;

    std::weak_ptr<ORNXRedirectFollower> weak = weak_from_this();
    ORNXFetcher::Handlers handlers;
    handlers.redirected = [weak](const ORNXFetchResult::Redirect& redirect) {
        if (auto self = weak.lock()) self->onRedirected(redirect);
    };
    handlers.receivedResponse = [weak](const ORNXURLResponse& response) {
        if (auto self = weak.lock()) self->onResponse(response);
    };
    handlers.receivedData = [weak](const QByteArray& piece) {
        if (auto self = weak.lock()) self->onData(piece);
    };
    handlers.finished = [weak](const ORNXFetchResult& result) {
        if (auto self = weak.lock()) self->onFinished(result);
    };
    fetcher_ = ORNXFetcher::start({request_, "GET", {}}, policy(), std::move(handlers),
                                  ORNXFetcher::callingThreadContext());
}

void ORNXRedirectFollower::resolveWithBlock(Completion completionBlock, const QVariant& userData)
{
    completion_ = std::move(completionBlock);
    resolveWithDelegate(nullptr, userData);
}

void ORNXRedirectFollower::closeConnection()
{
    // Its own fetch reports nothing once cancelled, so the follower no longer keeps itself
    // alive: whoever still waits for it (a follower it is the delegate of) holds it. Released
    // last, as it may be the follower's last owner.
    std::shared_ptr<ORNXRedirectFollower> keepAlive = std::move(self_);
    if (auto fetcher = std::move(fetcher_)) fetcher->cancel();
}

void ORNXRedirectFollower::onRedirected(const ORNXFetchResult::Redirect& redirect)
{
    ORNXLog(this, QStringLiteral("%1 : following redirection to %2 (%3) -> %4")
                      .arg(QStringLiteral("<ORNXRedirectFollower: 0x%1>").arg(quintptr(this), 0, 16),
                           redirect.to.toString(), QStringLiteral("GET"),
                           orNull(QString::fromUtf8(redirect.location))));
    ORNXLog(this, QStringLiteral("respons code = %1").arg(redirect.status));
    isDestURLTemporary_ = redirect.isTemporary();
}

void ORNXRedirectFollower::onResponse(const ORNXURLResponse& response)
{
    if (finalResponseSeen_ || reported_) return;
    takeFinalResponse(response);
    if (!isHtml(response)) report();
}

void ORNXRedirectFollower::takeFinalResponse(const ORNXURLResponse& response)
{
    finalResponseSeen_ = true;
    destinationURL_ = response.url;
    ORNXLog(this, QStringLiteral("%1 : found destination URL: %2")
                      .arg(QStringLiteral("<ORNXRedirectFollower: 0x%1>").arg(quintptr(this), 0, 16),
                           destinationURL_.toString()));
    httpResponse_ = response;
    dlnaContentFeatures_ = false;
    contentType_ = QString();
    ORNXLog(this, QStringLiteral("respons code = %1").arg(httpResponse_->statusCode));
    for (const auto& header : httpResponse_->headers) {
        if (header.first.compare("content-type", Qt::CaseInsensitive) == 0) {
            contentType_ = QString::fromUtf8(header.second);
            ORNXLog(this, QStringLiteral("content-type %1").arg(contentType_));
        } else if (header.first.compare("contentFeatures.dlna.org", Qt::CaseInsensitive) == 0) {
            dlnaContentFeatures_ = true;
            dlnaContentFeaturesString_ = QString::fromUtf8(header.second);
            ORNXLog(this, QStringLiteral("dlnaContentFeatures %1").arg(dlnaContentFeaturesString_));
        }
    }
}

void ORNXRedirectFollower::onData(const QByteArray& piece)
{
    if (!finalResponseSeen_ || reported_) return;
    ORNXLog(this, ORNXLogText::lines(QStringList{QStringLiteral("redirect follower payload:")} +
                                     QString::fromUtf8(piece).split(QLatin1Char('\n'))));
}

void ORNXRedirectFollower::onFinished(const ORNXFetchResult& result)
{
    if (reported_) return;
    if (result.error) {
        // An HTML page longer than the fetch takes in is reported as far as it was read.
        if (finalResponseSeen_ && result.error->code == ORNXURLError::DataLengthExceedsMaximum)
            report();
        else
            fail(*result.error);
        return;
    }
    if (!finalResponseSeen_) takeFinalResponse(result.response);
    report();
}

void ORNXRedirectFollower::report()
{
    if (reported_) return;
    reported_ = true;
    std::shared_ptr<ORNXRedirectFollower> keepAlive = std::move(self_);
    closeConnection();
    sendToDelegateOrCompletionBlock(*this, destinationURL_);
}

void ORNXRedirectFollower::fail(const ORNXURLError& error)
{
    if (reported_) return;
    reported_ = true;
    std::shared_ptr<ORNXRedirectFollower> keepAlive = std::move(self_);
    error_ = error;
    ORNXLog(this, QStringLiteral("URL Connection failed: %1 ").arg(error.description()));
    closeConnection();
    if (delegate_) delegate_->redirectFollowerFailedWithError(*this, error);
    if (completion_) completion_(*this, QUrl());
}

void ORNXRedirectFollower::sendToDelegateOrCompletionBlock(ORNXRedirectFollower& follower, const QUrl& url)
{
    if (completion_)
        completion_(follower, url);
    else if (delegate_)
        delegate_->redirectFollowerFoundDestinationURL(follower, url);
}

void ORNXRedirectFollower::redirectFollowerFoundDestinationURL(ORNXRedirectFollower& follower,
                                                               const QUrl& url)
{
    ORNXLog(this, url.toString());
    contentType_ = follower.contentType();
    dlnaContentFeatures_ = follower.dlnaContentFeatures();
    dlnaContentFeaturesString_ = follower.dlnaContentFeaturesString();
    if (reported_) return;
    reported_ = true;
    std::shared_ptr<ORNXRedirectFollower> keepAlive = std::move(self_);
    destinationURL_ = url;
    sendToDelegateOrCompletionBlock(*this, url);
}

void ORNXRedirectFollower::redirectFollowerFailedWithError(ORNXRedirectFollower&, const ORNXURLError& error)
{
    if (reported_) return;
    reported_ = true;
    std::shared_ptr<ORNXRedirectFollower> keepAlive = std::move(self_);
    error_ = error;
    if (delegate_) delegate_->redirectFollowerFailedWithError(*this, error);
    if (completion_) completion_(*this, QUrl());
}

#include "ORNXCommon/ORNXRedirectFollower.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNetworkAccess.h"

namespace {

// HTTP status classes and the temporary redirect codes.
constexpr int kFirstFinalStatus = 200;
constexpr int kFirstRedirectStatus = 300;
constexpr int kFirstClientErrorStatus = 400;
constexpr int kFoundStatus = 302;
constexpr int kTemporaryRedirectStatus = 307;

QString orNull(const QString& text)
{
    return text.isNull() ? QStringLiteral("(null)") : text;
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
    // Each redirect is followed here, request by request, so every hop is seen, counted and
    // logged, and a chain ends after kMaxRedirects.
    request_.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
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
    if (reply_ || reported_) {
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

    startRequest(request_.url());
}

void ORNXRedirectFollower::startRequest(const QUrl& url)
{
    QNetworkRequest request = request_;
    request.setUrl(url);
    QNetworkReply* reply = ORNXNetworkAccess::managerForCurrentThread()->get(request);
    reply_ = reply;
    std::weak_ptr<ORNXRedirectFollower> weak = weak_from_this();
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [weak] {
        if (auto self = weak.lock()) self->onMetaDataChanged();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [weak] {
        if (auto self = weak.lock()) self->onReadyRead();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [weak] {
        if (auto self = weak.lock()) self->onFinished();
    });
}

void ORNXRedirectFollower::resolveWithBlock(Completion completionBlock, const QVariant& userData)
{
    completion_ = std::move(completionBlock);
    resolveWithDelegate(nullptr, userData);
}

void ORNXRedirectFollower::closeConnection()
{
    if (QNetworkReply* reply = reply_.data()) {
        reply_.clear();
        // Not inside the reply's own signal, which may be running now.
        ORNXNetworkAccess::abortLater(reply);
    }
}

bool ORNXRedirectFollower::isRedirect(int status) const
{
    return status >= kFirstRedirectStatus && status < kFirstClientErrorStatus && reply_ &&
           reply_->hasRawHeader("Location");
}

void ORNXRedirectFollower::followRedirect(int status)
{
    const QString location = QString::fromUtf8(reply_->rawHeader("Location"));
    const QUrl target = reply_->url().resolved(QUrl(location));
    ORNXLog(this, QStringLiteral("%1 : following redirection to %2 (%3) -> %4")
                      .arg(QStringLiteral("<ORNXRedirectFollower: 0x%1>").arg(quintptr(this), 0, 16),
                           target.toString(), QStringLiteral("GET"), orNull(location)));
    ORNXLog(this, QStringLiteral("respons code = %1").arg(status));
    if (++redirectCount_ > kMaxRedirects) {
        fail(ORNXURLError::withCode(ORNXURLError::HTTPTooManyRedirects,
                                    QStringLiteral("more than %1 redirects").arg(kMaxRedirects)));
        return;
    }
    if (!target.isValid() ||
        (target.scheme() != QLatin1String("http") && target.scheme() != QLatin1String("https"))) {
        fail(ORNXURLError::withCode(ORNXURLError::UnsupportedURL, target.toString()));
        return;
    }
    isDestURLTemporary_ = status == kFoundStatus || status == kTemporaryRedirectStatus;
    closeConnection();
    startRequest(target);
}

void ORNXRedirectFollower::onMetaDataChanged()
{
    if (!reply_ || finalResponseSeen_) return;
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Interim answers are not the response.
    if (status > 0 && status < kFirstFinalStatus) return;
    if (isRedirect(status)) {
        followRedirect(status);
        return;
    }
    takeFinalResponse();
    if (!contentType_.startsWith(QLatin1String("text/html"))) report();
}

void ORNXRedirectFollower::takeFinalResponse()
{
    finalResponseSeen_ = true;
    destinationURL_ = reply_->url();
    ORNXLog(this, QStringLiteral("%1 : found destination URL: %2")
                      .arg(QStringLiteral("<ORNXRedirectFollower: 0x%1>").arg(quintptr(this), 0, 16),
                           destinationURL_.toString()));
    httpResponse_ = ORNXURLResponse::fromReply(*reply_);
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

void ORNXRedirectFollower::onReadyRead()
{
    if (!reply_ || !finalResponseSeen_ || reported_) return;
    const QByteArray piece = reply_->readAll();
    htmlBytes_ += piece.size();
    ORNXLog(this, QStringLiteral("redirect follower payload:\n%1").arg(QString::fromUtf8(piece)));
    if (htmlBytes_ > kMaxHtmlBytes) report();
}

void ORNXRedirectFollower::onFinished()
{
    if (!reply_ || reported_) return;
    QNetworkReply& reply = *reply_;
    if (reply.error() != QNetworkReply::NoError && !ORNXURLError::isHttpStatusError(reply)) {
        fail(ORNXURLError::fromReply(reply.error(), reply.errorString()));
        return;
    }
    if (!finalResponseSeen_) {
        const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (isRedirect(status)) {
            followRedirect(status);
            return;
        }
        if (status > 0 && status < kFirstFinalStatus) {
            fail(ORNXURLError::withCode(ORNXURLError::BadServerResponse));
            return;
        }
        takeFinalResponse();
    } else {
        onReadyRead();
    }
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
    destinationURL_ = url;
    sendToDelegateOrCompletionBlock(*this, url);
}

void ORNXRedirectFollower::redirectFollowerFailedWithError(ORNXRedirectFollower&, const ORNXURLError& error)
{
    if (reported_) return;
    reported_ = true;
    error_ = error;
    if (delegate_) delegate_->redirectFollowerFailedWithError(*this, error);
    if (completion_) completion_(*this, QUrl());
}

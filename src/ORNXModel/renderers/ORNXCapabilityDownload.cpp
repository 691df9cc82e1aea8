#include "ORNXModel/renderers/ORNXCapabilityDownload.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "ORNXCommon/ORNXNetworkAccess.h"

ORNXCapabilityDownload::ORNXCapabilityDownload(QObject* parent)
    : QObject(parent), manager_(ORNXNetworkAccess::createManager(this))
{
}

ORNXCapabilityDownload::~ORNXCapabilityDownload()
{
    completion_ = nullptr;
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
}

bool ORNXCapabilityDownload::isAllowedURL(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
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
    // A redirect may never leave https.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    completion_ = std::move(completion);
    tooLarge_ = false;
    QNetworkReply* reply = manager_->get(request);
    reply_ = reply;
    connect(reply, &QNetworkReply::redirected, this, [reply](const QUrl& target) {
        if (isAllowedURL(target))
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > kMaxBodyBytes) {
            tooLarge_ = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64) {
        if (received > kMaxBodyBytes) {
            tooLarge_ = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (tooLarge_) {
            finish({}, QStringLiteral("the capability list is larger than %1 bytes").arg(kMaxBodyBytes));
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            finish({}, reply->errorString());
            return;
        }
        const QByteArray body = reply->read(kMaxBodyBytes + 1);
        if (body.size() > kMaxBodyBytes) {
            finish({}, QStringLiteral("the capability list is larger than %1 bytes").arg(kMaxBodyBytes));
            return;
        }
        finish(body, {});
    });
    return true;
}

void ORNXCapabilityDownload::finish(const QByteArray& body, const QString& error)
{
    reply_.clear();
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    if (completion) completion(body, error);
}

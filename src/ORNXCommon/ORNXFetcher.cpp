#include "ORNXCommon/ORNXFetcher.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <algorithm>
#include <utility>
#include <vector>

#include "ORNXCommon/ORNXFetchTarget.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNetworkAccess.h"
#include "ORNXCommon/ORNXNetworking.h"
#include "platform/Check.h"
#include "platform/Clock.h"
#include "platform/TaskMailbox.h"
#include "platform/TaskRunner.h"

namespace {

// HTTP statuses: the first final one, and the redirects that keep method and body.
constexpr int kFirstFinalStatus = 200;
constexpr int kTemporaryRedirectStatus = 307;
constexpr int kPermanentRedirectStatus = 308;

}  // namespace

// Lives on the network thread as a child of its run loop, so it is destroyed there when the
// thread ends: a fetch still running then could never finish and would hold itself for ever,
// so it is ended as a cancel ends it.
class ORNXFetcher::Running : public QObject {
public:
    using QObject::QObject;
    ~Running() override
    {
        for (const auto& weak : std::exchange(fetches_, {}))
            if (auto fetcher = weak.lock()) fetcher->stop();
    }
    static void add(const std::shared_ptr<ORNXFetcher>& fetcher)
    {
        static QPointer<Running> running;  // used on the network thread only
        if (!running) running = new Running(ORNXNetworking::networkRunLoop());
        std::erase_if(running->fetches_, [](const std::weak_ptr<ORNXFetcher>& w) { return w.expired(); });
        running->fetches_.push_back(fetcher);
    }

private:
    std::vector<std::weak_ptr<ORNXFetcher>> fetches_;
};

// A child of the reply, so it goes with it. Its slots are connected by name: a functor's slot
// object would be Qt's to free after the disconnect, and Qt may free it on its HTTP thread
// (which removes its own connections from the reply when it deletes its side of the request),
// so everything the fetcher hands to the reply stays on the network thread.
class ORNXFetcher::ReplyEvents : public QObject {
    Q_OBJECT
public:
    ReplyEvents(QNetworkReply* reply, std::weak_ptr<ORNXFetcher> fetcher)
        : QObject(reply), fetcher_(std::move(fetcher))
    {
        connect(reply, SIGNAL(metaDataChanged()), this, SLOT(metaDataChanged()));
        connect(reply, SIGNAL(readyRead()), this, SLOT(readyRead()));
        connect(reply, SIGNAL(finished()), this, SLOT(finished()));
        connect(reply, SIGNAL(uploadProgress(qint64, qint64)), this, SLOT(progress()));
        connect(reply, SIGNAL(downloadProgress(qint64, qint64)), this, SLOT(progress()));
    }
    static void disconnectFrom(QNetworkReply* reply)
    {
        if (auto* events = reply->findChild<ReplyEvents*>(QString(), Qt::FindDirectChildrenOnly))
            QObject::disconnect(reply, nullptr, events, nullptr);
    }

private slots:
    void metaDataChanged()
    {
        if (auto self = fetcher_.lock()) self->onMetaDataChanged();
    }
    void readyRead()
    {
        if (auto self = fetcher_.lock()) self->onReadyRead();
    }
    void finished()
    {
        if (auto self = fetcher_.lock()) self->onFinished();
    }
    void progress()
    {
        if (auto self = fetcher_.lock()) self->touch();
    }

private:
    const std::weak_ptr<ORNXFetcher> fetcher_;
};

std::shared_ptr<ORNXFetcher> ORNXFetcher::start(const ORNXFetchRequest& request,
                                                const ORNXFetchPolicy& policy, Handlers handlers,
                                                QObject* context)
{
    return launch(std::shared_ptr<ORNXFetcher>(
        new ORNXFetcher(request, policy, std::move(handlers), context, nullptr)));
}

std::shared_ptr<ORNXFetcher> ORNXFetcher::start(const ORNXFetchRequest& request,
                                                const ORNXFetchPolicy& policy, Handlers handlers,
                                                orv::TaskRunner& runner)
{
    return launch(std::shared_ptr<ORNXFetcher>(
        new ORNXFetcher(request, policy, std::move(handlers), nullptr, &runner)));
}

std::shared_ptr<ORNXFetcher> ORNXFetcher::launch(std::shared_ptr<ORNXFetcher> fetcher)
{
    if (!fetcher->context_ && !fetcher->runner_) {
        ORNXLog(fetcher.get(), QStringLiteral("ERROR: no event loop to report the fetch of %1 to")
                                   .arg(fetcher->urlForLog(fetcher->request_.request.url())));
        return fetcher;
    }
    // Held by the task until it runs (a task dropped as the network thread ends frees it).
    fetcher->network_.post([fetcher] {
        fetcher->self_ = fetcher;
        Running::add(fetcher);
        fetcher->begin();
    });
    return fetcher;
}

QObject* ORNXFetcher::callingThreadContext()
{
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        return QCoreApplication::instance();
    return QAbstractEventDispatcher::instance();
}

ORNXFetcher::ORNXFetcher(const ORNXFetchRequest& request, const ORNXFetchPolicy& policy, Handlers handlers,
                         QObject* context, orv::TaskRunner* runner)
    : request_(request),
      policy_(policy),
      context_(context),
      runner_(runner),
      network_(ORNXNetworking::networkRunner()),
      streamsBody_(bool(handlers.receivedData)),
      handlers_(std::move(handlers))
{
}

ORNXFetcher::~ORNXFetcher() = default;

void ORNXFetcher::cancel()
{
    if (cancelled_.exchange(true)) return;
    auto self = shared_from_this();
    if (network_.isCurrent())
        stop();
    else
        network_.post([self] { self->stop(); });
}

QString ORNXFetcher::urlForLog(const QUrl& url) const
{
    return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
}

void ORNXFetcher::begin()
{
    ORNX_DCHECK_ON(network_);
    if (cancelled_.load()) {
        stop();
        return;
    }
    const QUrl url = request_.request.url();
    if (!policy_.allowsURL(url)) {
        ORNXLog(this, QStringLiteral("ERROR: %1 is not fetched: the policy allows %2 URLs only")
                          .arg(urlForLog(url), policy_.httpsOnly ? QStringLiteral("https")
                                                                 : QStringLiteral("http and https")));
        fail(ORNXURLError::withCode(ORNXURLError::UnsupportedURL, urlForLog(url)));
        return;
    }
    method_ = request_.method.isEmpty() ? QByteArray("GET") : request_.method;
    body_ = request_.body;
    hopReachesOwnServer_ = policy_.reachesOwnServer;
    touch();
    if (policy_.timeoutNs > 0) armTimeout(policy_.timeoutNs);
    send(url);
}

void ORNXFetcher::send(const QUrl& url)
{
    url_ = url;
    hopDialsOwnServer_ = false;
    if (!policy_.refusesLocalTargets) return sendTo(url, {});
    const auto own =
        hopReachesOwnServer_ ? ORNXFetchTarget::OwnServer::Reachable : ORNXFetchTarget::OwnServer::Refused;
    if (!ORNXFetchTarget::mayBeAllowed(url, own))
        return refuseTarget(url, QStringLiteral("it names this machine"));
    const quint16 port = quint16(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
    // An address is dialled as it stands: a lookup of it would ask the name server for its
    // name, and a silent one holds the request for its whole time-out.
    const QHostAddress literal = ORNXFetchTarget::literalAddress(url);
    if (!literal.isNull()) {
        hopDialsOwnServer_ = ORNXFetchTarget::isOwnServer(literal, port);
        return sendTo(url, {});
    }
    std::weak_ptr<ORNXFetcher> weak = weak_from_this();
    QHostInfo::lookupHost(url.host(), ORNXNetworkAccess::managerForCurrentThread(),
                          [weak, url, own, port](const QHostInfo& info) {
                              auto self = weak.lock();
                              if (!self || self->ended() || self->url_ != url) return;
                              QString error;
                              const QHostAddress address = ORNXFetchTarget::pick(info, port, &error, own);
                              if (address.isNull()) return self->refuseTarget(url, error);
                              self->hopDialsOwnServer_ = ORNXFetchTarget::isOwnServer(address, port);
                              self->sendTo(url, address);
                          });
}

void ORNXFetcher::refuseTarget(const QUrl& url, const QString& reason)
{
    ORNXLog(this, QStringLiteral("ERROR: %1 is not fetched: %2").arg(urlForLog(url), reason));
    fail(ORNXURLError::withCode(ORNXURLError::UnsupportedURL, urlForLog(url)));
}

void ORNXFetcher::sendTo(const QUrl& url, const QHostAddress& address)
{
    QNetworkRequest request = request_.request;
    request.setUrl(url);
    if (!address.isNull()) {
        // The connection goes to the address that was checked, not to a second answer of the
        // name server; the server still sees (and TLS still verifies) the name.
        QUrl pinned = url;
        pinned.setHost(address.toString());
        request.setUrl(pinned);
        const QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
        request.setRawHeader("Host", url.port() >= 0 ? host + ':' + QByteArray::number(url.port()) : host);
        request.setPeerVerifyName(url.host());
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    }
    // Each redirect comes back here; the time-out is this class's own, on the Clock.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(0);
    if (bodyDropped_) {
        // A redirect turned the request into a GET: what described the body goes too.
        request.setHeader(QNetworkRequest::ContentLengthHeader, QVariant());
        request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
    }
    QNetworkAccessManager* manager = ORNXNetworkAccess::managerForCurrentThread();
    QNetworkReply* reply = nullptr;
    if (method_ == "GET")
        reply = manager->get(request);
    else if (method_ == "HEAD")
        reply = manager->head(request);
    else if (method_ == "POST")
        reply = manager->post(request, body_);
    else
        reply = manager->sendCustomRequest(request, method_, body_);
    reply_ = reply;
    new ReplyEvents(reply, weak_from_this());
}

void ORNXFetcher::releaseReply()
{
    QNetworkReply* reply = reply_.data();
    reply_.clear();
    if (!reply) return;
    ReplyEvents::disconnectFrom(reply);
    ORNXNetworkAccess::abortLater(reply);  // also from inside the reply's own signal
}

bool ORNXFetcher::isRedirect(int status) const
{
    const bool redirectStatus = status == 301 || status == 302 || status == 303 ||
                                status == kTemporaryRedirectStatus || status == kPermanentRedirectStatus;
    return policy_.followRedirects && redirectStatus && reply_ && reply_->hasRawHeader("Location");
}

void ORNXFetcher::onMetaDataChanged()
{
    ORNX_DCHECK_ON(network_);
    if (!reply_ || headSeen_ || ended()) return;
    touch();
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status > 0 && status < kFirstFinalStatus) return;  // an interim answer
    if (isRedirect(status)) {
        followRedirect(status);
        return;
    }
    takeFinalHead();
}

void ORNXFetcher::followRedirect(int status)
{
    const QByteArray location = reply_->rawHeader("Location");
    const QUrl target = url_.resolved(QUrl(QString::fromUtf8(location)));
    if (result_.redirects.size() >= policy_.maxRedirects) {
        ORNXLog(this, QStringLiteral("ERROR: %1 redirects more than %2 times; fetch ended")
                          .arg(urlForLog(request_.request.url()), QString::number(policy_.maxRedirects)));
        fail(ORNXURLError::withCode(ORNXURLError::HTTPTooManyRedirects,
                                    QStringLiteral("more than %1 redirects").arg(policy_.maxRedirects)));
        return;
    }
    if (location.isEmpty() || !policy_.allowsRedirect(url_, target)) {
        ORNXLog(this, QStringLiteral("ERROR: the redirect from %1 to %2 is refused by the fetch policy")
                          .arg(urlForLog(url_), urlForLog(target)));
        fail(ORNXURLError::withCode(ORNXURLError::UnsupportedURL, urlForLog(target)));
        return;
    }
    const ORNXFetchResult::Redirect redirect{url_, target, status, location};
    result_.redirects.append(redirect);
    // 307 and 308 repeat the request as it was; the others ask for the target with a GET.
    if (status != kTemporaryRedirectStatus && status != kPermanentRedirectStatus && method_ != "HEAD") {
        method_ = "GET";
        body_.clear();
        bodyDropped_ = true;
    }
    releaseReply();
    deliver([redirect](Handlers& h) {
        if (h.redirected) h.redirected(redirect);
    });
    if (ended()) return;  // cancelled by the handler
    touch();
    // Only our own server may send the fetch back to itself; another server's redirect
    // never leads to this machine.
    hopReachesOwnServer_ = hopReachesOwnServer_ && hopDialsOwnServer_;
    send(target);
}

void ORNXFetcher::takeFinalHead()
{
    headSeen_ = true;
    result_.response = ORNXURLResponse::fromReply(*reply_);
    result_.response.url = url_;  // the name asked for, also when the request went to its address
    result_.answeredByOwnServer = hopDialsOwnServer_;
    deliver([response = result_.response](Handlers& h) {
        if (h.receivedResponse) h.receivedResponse(response);
    });
    if (ended()) return;
    if (policy_.wantsBody && !policy_.wantsBody(result_.response)) {
        complete();
        return;
    }
    // A HEAD answer's length is that of a body never sent.
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (method_ != "HEAD" && length.isValid() && length.toLongLong() > policy_.maxBytes) {
        ORNXLog(this, QStringLiteral("ERROR: %1 announces %2 bytes, more than the %3 allowed; fetch ended")
                          .arg(urlForLog(url_), QString::number(length.toLongLong()),
                               QString::number(policy_.maxBytes)));
        fail(ORNXURLError::withCode(ORNXURLError::DataLengthExceedsMaximum));
    }
}

void ORNXFetcher::onReadyRead()
{
    ORNX_DCHECK_ON(network_);
    if (!reply_ || ended()) return;
    if (!headSeen_) onMetaDataChanged();
    if (!reply_ || !headSeen_ || ended()) return;  // redirected, interim or ended
    take(reply_->readAll());
}

void ORNXFetcher::take(const QByteArray& data)
{
    if (data.isEmpty()) return;
    touch();
    bodyBytes_ += data.size();
    if (bodyBytes_ > policy_.maxBytes) {
        ORNXLog(this, QStringLiteral("ERROR: the answer of %1 is larger than %2 bytes; fetch ended")
                          .arg(urlForLog(url_), QString::number(policy_.maxBytes)));
        fail(ORNXURLError::withCode(ORNXURLError::DataLengthExceedsMaximum));
        return;
    }
    if (!streamsBody_) {
        result_.body += data;
        return;
    }
    deliver([data](Handlers& h) { h.receivedData(data); });
}

void ORNXFetcher::onFinished()
{
    ORNX_DCHECK_ON(network_);
    QNetworkReply* reply = reply_.data();
    if (!reply || ended()) return;
    if (reply->error() != QNetworkReply::NoError && !ORNXURLError::isHttpStatusError(*reply)) {
        fail(ORNXURLError::fromReply(reply->error(), reply->errorString()));
        return;
    }
    if (!headSeen_) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (isRedirect(status)) {
            followRedirect(status);
            return;
        }
        if (status < kFirstFinalStatus) {
            fail(ORNXURLError::withCode(ORNXURLError::BadServerResponse));
            return;
        }
        takeFinalHead();
        if (ended()) return;
    }
    take(reply->readAll());
    complete();
}

void ORNXFetcher::touch()
{
    lastActivityNs_ = orv::nowNs();
}

void ORNXFetcher::armTimeout(int64_t delayNs)
{
    std::weak_ptr<ORNXFetcher> weak = weak_from_this();
    network_.postDelayed(delayNs, [weak] {
        if (auto self = weak.lock()) self->checkTimeout();
    });
}

void ORNXFetcher::checkTimeout()
{
    ORNX_DCHECK_ON(network_);
    if (ended()) return;
    const int64_t idleNs = std::max<int64_t>(orv::nowNs() - lastActivityNs_, 0);
    if (idleNs < policy_.timeoutNs) {
        armTimeout(policy_.timeoutNs - idleNs);
        return;
    }
    ORNXLog(this, QStringLiteral("ERROR: %1 sent nothing for %2 ms; fetch ended")
                      .arg(urlForLog(url_), QString::number(policy_.timeoutNs / 1'000'000)));
    fail(ORNXURLError::withCode(ORNXURLError::TimedOut));
}

void ORNXFetcher::fail(const ORNXURLError& error)
{
    if (ended()) return;
    result_.error = error;
    result_.body.clear();  // a part is no answer
    complete();
}

void ORNXFetcher::complete()
{
    if (ended()) return;
    ended_ = true;
    releaseReply();
    deliver([result = std::move(result_)](Handlers& h) {
        if (h.finished) h.finished(result);
    });
    self_.reset();  // the caller of this method holds a reference for its own duration
}

void ORNXFetcher::stop()
{
    ORNX_DCHECK_ON(network_);
    ended_ = true;
    releaseReply();
    self_.reset();
}

void ORNXFetcher::deliver(std::function<void(Handlers&)> call)
{
    auto run = [self = shared_from_this(), call = std::move(call)] {
        if (!self->cancelled_.load()) call(self->handlers_);
    };
    if (runner_) {
        if (runner_->isCurrent())
            run();
        else
            runner_->post(std::move(run));
        return;
    }
    QObject* context = context_.data();
    if (!context) return;
    if (context->thread() == QThread::currentThread())
        run();
    else
        orv::TaskMailbox::postToThreadOf(context, std::move(run));
}

#include "ORNXFetcher.moc"

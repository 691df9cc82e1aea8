#include "ORNXCommon/ORNXURLConnection.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QNetworkReply>
#include <QThread>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNetworkAccess.h"
#include "platform/Completion.h"

namespace {

// HTTP status classes.
constexpr int kFirstFinalStatus = 200;
constexpr int kFirstRedirectStatus = 300;
constexpr int kFirstClientErrorStatus = 400;

QObject* currentThreadContext()
{
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        return QCoreApplication::instance();
    return QAbstractEventDispatcher::instance();
}

}  // namespace

std::shared_ptr<ORNXURLConnection> ORNXURLConnection::create(
    const QNetworkRequest& request, std::weak_ptr<ORNXURLConnectionDelegate> delegate, bool startImmediately,
    const QByteArray& method, const QByteArray& body)
{
    std::shared_ptr<ORNXURLConnection> connection(
        new ORNXURLConnection(request, std::move(delegate), method, body));
    connection->context_ = currentThreadContext();
    if (startImmediately) connection->start();
    return connection;
}

ORNXURLConnection::ORNXURLConnection(const QNetworkRequest& request,
                                     std::weak_ptr<ORNXURLConnectionDelegate> delegate,
                                     const QByteArray& method, const QByteArray& body)
    : request_(request),
      method_(method.isEmpty() ? QByteArray("GET") : method),
      body_(body),
      delegate_(std::move(delegate))
{
}

ORNXURLConnection::~ORNXURLConnection() = default;

void ORNXURLConnection::scheduleInRunLoop(QObject* context)
{
    std::lock_guard lock(mutex_);
    if (!started_ && context) context_ = context;
}

void ORNXURLConnection::start()
{
    QPointer<QObject> context;
    {
        std::lock_guard lock(mutex_);
        if (started_ || cancelled_) return;
        started_ = true;
        self_ = shared_from_this();
        context = context_;
    }
    if (!context) {
        ORNXLogClass("ORNXURLConnection", QStringLiteral("ERROR: no event loop to run the request for %1 on")
                                              .arg(request_.url().toString()));
        std::shared_ptr<ORNXURLConnection> released;
        std::lock_guard lock(mutex_);
        released = std::move(self_);  // let go after the lock (declared first, destroyed last)
        return;
    }
    std::weak_ptr<ORNXURLConnection> weak = weak_from_this();
    QMetaObject::invokeMethod(
        context.data(),
        [weak] {
            if (auto self = weak.lock()) self->startOnThread();
        },
        Qt::QueuedConnection);
}

void ORNXURLConnection::startOnThread()
{
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
    }
    QNetworkRequest request = request_;
    if (request.transferTimeout() <= 0) request.setTransferTimeout(kDefaultTimeoutMs);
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
    std::weak_ptr<ORNXURLConnection> weak = weak_from_this();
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

void ORNXURLConnection::cancel()
{
    QPointer<QObject> context;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        if (!self_) return;  // never started, or already ended
        context = context_;
    }
    auto self = shared_from_this();
    if (!context || context->thread() == QThread::currentThread()) {
        cancelOnThread();
        return;
    }
    Completion completion;
    QMetaObject::invokeMethod(
        context.data(), [self, token = completion.token()] { self->cancelOnThread(); }, Qt::QueuedConnection);
    completion.wait();
}

void ORNXURLConnection::cancelOnThread()
{
    if (QNetworkReply* reply = reply_.data()) {
        reply_.clear();
        // Not inside the reply's own signal, which may be running now.
        ORNXNetworkAccess::abortLater(reply);
    }
    std::shared_ptr<ORNXURLConnection> self;
    {
        std::lock_guard lock(mutex_);
        self = std::move(self_);
    }
}

bool ORNXURLConnection::isCancelled() const
{
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void ORNXURLConnection::deliverResponseOnce()
{
    if (responseDelivered_ || !reply_) return;
    responseDelivered_ = true;
    if (auto receiver = delegate())
        receiver->connectionDidReceiveResponse(*this, ORNXURLResponse::fromReply(*reply_));
}

void ORNXURLConnection::onMetaDataChanged()
{
    if (!reply_) return;
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Interim answers and redirects that the access manager follows are not the response.
    if (status > 0 && status < kFirstFinalStatus) return;
    if (status >= kFirstRedirectStatus && status < kFirstClientErrorStatus &&
        reply_->hasRawHeader("Location"))
        return;
    deliverResponseOnce();
}

void ORNXURLConnection::onReadyRead()
{
    if (!reply_) return;
    deliverResponseOnce();
    if (!reply_) return;  // cancelled by the delegate
    deliverData(reply_->readAll());
}

bool ORNXURLConnection::deliverData(const QByteArray& data)
{
    if (data.isEmpty()) return true;
    bodyBytes_ += data.size();
    if (bodyBytes_ > kMaxBodyBytes) {
        ORNXLog(this, QStringLiteral("ERROR: the answer of %1 is larger than %2 bytes; connection ended")
                          .arg(request_.url().toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery))
                          .arg(kMaxBodyBytes));
        std::shared_ptr<ORNXURLConnection> keepAlive;
        {
            std::lock_guard lock(mutex_);
            keepAlive = std::move(self_);
        }
        QNetworkReply* reply = reply_.data();
        reply_.clear();
        ORNXNetworkAccess::abortLater(reply);
        if (auto receiver = delegate())
            receiver->connectionDidFailWithError(*this, ORNXURLError::withCode(ORNXURLError::DataLengthExceedsMaximum));
        return false;
    }
    if (auto receiver = delegate()) receiver->connectionDidReceiveData(*this, data);
    return true;
}

void ORNXURLConnection::onFinished()
{
    QNetworkReply* reply = reply_.data();
    if (!reply) return;
    std::shared_ptr<ORNXURLConnection> keepAlive;
    {
        std::lock_guard lock(mutex_);
        keepAlive = std::move(self_);
        if (cancelled_) return;
    }
    const bool failed = reply->error() != QNetworkReply::NoError && !ORNXURLError::isHttpStatusError(*reply);
    if (failed) {
        // The transfer time-out aborts the reply; a cancel of ours never gets here.
        const ORNXURLError error = reply->error() == QNetworkReply::OperationCanceledError
                                       ? ORNXURLError::withCode(ORNXURLError::TimedOut)
                                       : ORNXURLError::fromReply(reply->error(), reply->errorString());
        reply_.clear();
        reply->deleteLater();
        if (auto receiver = delegate()) receiver->connectionDidFailWithError(*this, error);
        return;
    }
    deliverResponseOnce();
    if (!isCancelled() && !deliverData(reply->readAll())) return;
    reply_.clear();
    reply->deleteLater();
    if (!isCancelled()) {
        if (auto receiver = delegate()) receiver->connectionDidFinishLoading(*this);
    }
}

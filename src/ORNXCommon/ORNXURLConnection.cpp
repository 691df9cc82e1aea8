#include "ORNXCommon/ORNXURLConnection.h"

#include <QThread>

#include "ORNXCommon/ORNXFetcher.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNetworking.h"
#include "platform/Completion.h"
#include "platform/MainThread.h"
#include "platform/TaskMailbox.h"
#include "platform/TaskRunner.h"

namespace {

constexpr int64_t kNsPerMs = 1'000'000;

}  // namespace

std::shared_ptr<ORNXURLConnection> ORNXURLConnection::create(
    const QNetworkRequest& request, std::weak_ptr<ORNXURLConnectionDelegate> delegate, bool startImmediately,
    const QByteArray& method, const QByteArray& body)
{
    std::shared_ptr<ORNXURLConnection> connection(
        new ORNXURLConnection(request, std::move(delegate), method, body));
    if (orv::MainThread::isMainThread())
        connection->runner_ = &orv::MainThread::runner();
    else if (ORNXNetworking::isNetworkThread())
        connection->runner_ = &ORNXNetworking::networkRunner();
    else
        connection->context_ = ORNXFetcher::callingThreadContext();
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

void ORNXURLConnection::scheduleInRunLoop(orv::TaskRunner& runner)
{
    std::lock_guard lock(mutex_);
    if (started_) return;
    runner_ = &runner;
    context_.clear();
}

void ORNXURLConnection::scheduleInRunLoop(QObject* context)
{
    if (context && context == ORNXNetworking::networkRunLoop()) {
        scheduleInRunLoop(ORNXNetworking::networkRunner());
        return;
    }
    std::lock_guard lock(mutex_);
    if (started_ || !context) return;
    context_ = context;
    runner_ = nullptr;
}

void ORNXURLConnection::start()
{
    QPointer<QObject> context;
    orv::TaskRunner* runner = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (started_ || cancelled_) return;
        started_ = true;
        self_ = shared_from_this();
        context = context_;
        runner = runner_;
    }
    if (!context && !runner) {
        ORNXLogClass("ORNXURLConnection", QStringLiteral("ERROR: no event loop to run the request for %1 on")
                                              .arg(request_.url().toString()));
        std::shared_ptr<ORNXURLConnection> released;
        std::lock_guard lock(mutex_);
        released = std::move(self_);  // let go after the lock (declared first, destroyed last)
        return;
    }
    std::weak_ptr<ORNXURLConnection> weak = weak_from_this();
    ORNXFetcher::Handlers handlers;
    handlers.receivedResponse = [weak](const ORNXURLResponse& response) {
        auto self = weak.lock();
        if (!self || self->isCancelled()) return;
        if (auto receiver = self->delegate()) receiver->connectionDidReceiveResponse(*self, response);
    };
    handlers.receivedData = [weak](const QByteArray& data) {
        auto self = weak.lock();
        if (!self || self->isCancelled()) return;
        if (auto receiver = self->delegate()) receiver->connectionDidReceiveData(*self, data);
    };
    handlers.finished = [weak](const ORNXFetchResult& result) {
        if (auto self = weak.lock()) self->finish(result);
    };
    const ORNXFetchRequest request{request_, method_, body_};
    auto fetcher = runner ? ORNXFetcher::start(request, policy(), std::move(handlers), *runner)
                          : ORNXFetcher::start(request, policy(), std::move(handlers), context.data());
    bool cancelledMeanwhile = false;
    {
        std::lock_guard lock(mutex_);
        fetcher_ = fetcher;
        cancelledMeanwhile = cancelled_;
    }
    if (cancelledMeanwhile) fetcher->cancel();
}

ORNXFetchPolicy ORNXURLConnection::policy() const
{
    ORNXFetchPolicy policy;
    policy.httpsOnly = false;
    policy.allowsDowngrade = false;
    const QVariant redirects = request_.attribute(QNetworkRequest::RedirectPolicyAttribute);
    policy.followRedirects =
        !redirects.isValid() || redirects.toInt() != QNetworkRequest::ManualRedirectPolicy;
    policy.maxRedirects = request_.maximumRedirectsAllowed();
    policy.maxBytes = kMaxBodyBytes;
    const int timeoutMs = request_.transferTimeout() > 0 ? request_.transferTimeout() : kDefaultTimeoutMs;
    policy.timeoutNs = timeoutMs * kNsPerMs;
    return policy;
}

void ORNXURLConnection::cancel()
{
    QPointer<QObject> context;
    orv::TaskRunner* runner = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        if (!self_) return;  // never started, or already ended
        context = context_;
        runner = runner_;
    }
    auto self = shared_from_this();
    const bool here =
        runner ? runner->isCurrent() : (!context || context->thread() == QThread::currentThread());
    if (here) {
        cancelOnThread();
        return;
    }
    orv::Completion completion;
    auto stop = [self, token = completion.token()] { self->cancelOnThread(); };
    if (runner)
        runner->post(std::move(stop));
    else
        orv::TaskMailbox::postToThreadOf(context.data(), std::move(stop));
    completion.wait();
}

void ORNXURLConnection::cancelOnThread()
{
    std::shared_ptr<ORNXURLConnection> self;
    std::shared_ptr<ORNXFetcher> fetcher;
    {
        std::lock_guard lock(mutex_);
        self = std::move(self_);
        fetcher = fetcher_;
    }
    if (fetcher) fetcher->cancel();
}

bool ORNXURLConnection::isCancelled() const
{
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void ORNXURLConnection::finish(const ORNXFetchResult& result)
{
    std::shared_ptr<ORNXURLConnection> keepAlive;
    {
        std::lock_guard lock(mutex_);
        keepAlive = std::move(self_);
        if (cancelled_) return;
    }
    auto receiver = delegate();
    if (!receiver) return;
    if (result.error)
        receiver->connectionDidFailWithError(*this, *result.error);
    else
        receiver->connectionDidFinishLoading(*this);
}

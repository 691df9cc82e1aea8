#include "ORNXCommon/WebServiceAccess/ORNXWebMethodCall.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QUrl>
#include <thread>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNetworkIndicator.h"
#include "ORNXCommon/ORNXNetworking.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "ORNXCommon/ORNXURLConnection.h"
#include "ORNXCommon/OrvantideDelegate.h"
#include "platform/SerialQueue.h"

namespace {

// First HTTP status that is an error answer rather than a result.
constexpr int kFirstHttpErrorStatus = 400;

QObject* contextOfCurrentThread()
{
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        return QCoreApplication::instance();
    return QAbstractEventDispatcher::instance();
}

QString joinPath(const QString& base, const QString& component)
{
    if (component.isEmpty()) return base;
    QString left = base;
    while (left.endsWith(QLatin1Char('/'))) left.chop(1);
    QString right = component;
    while (right.startsWith(QLatin1Char('/'))) right.remove(0, 1);
    return left + QLatin1Char('/') + right;
}

}  // namespace

std::shared_ptr<ORNXWebMethodCall> ORNXWebMethodCall::callForMethodName(const QString& name,
                                                                        ParserFactory parserClass)
{
    auto call = create(name);
    call->setResponseParserClass(std::move(parserClass));
    return call;
}

std::shared_ptr<ORNXWebMethodCall> ORNXWebMethodCall::create(const QString& methodName)
{
    return std::make_shared<ORNXWebMethodCall>(methodName);
}

ORNXWebMethodCall::ORNXWebMethodCall(const QString& methodName) : methodName_(methodName)
{
    responseData_.reserve(kResponseCapacity);
}

ORNXWebMethodCall::~ORNXWebMethodCall()
{
    // A call ends only when no request runs; a connection left over is stopped here.
    if (connection_) connection_->cancel();
}

void ORNXWebMethodCall::addParameterWithName(const QString& name, const QString& value)
{
    std::lock_guard lock(mutex_);
    parameters_.append(name);
    parameters_.append(value.isNull() ? QString(QLatin1String("")) : value);
}

void ORNXWebMethodCall::setHTTPMethod(const QString& method)
{
    std::lock_guard lock(mutex_);
    httpMethod_ = method;
}

QString ORNXWebMethodCall::httpMethod() const
{
    std::lock_guard lock(mutex_);
    return httpMethod_;
}

void ORNXWebMethodCall::setPostBody(const QString& body)
{
    std::lock_guard lock(mutex_);
    body_ = body;
}

QString ORNXWebMethodCall::getPostBody() const
{
    std::lock_guard lock(mutex_);
    return body_.isNull() ? QString() : QStringLiteral("   %1").arg(body_);
}

bool ORNXWebMethodCall::setResponseParser(std::shared_ptr<ORNXResponseParser> parser)
{
    if (!parser) {
        ORNXLog(this, QStringLiteral("ERROR: ORNXResponseParser can't be nil"));
        return false;
    }
    std::lock_guard lock(mutex_);
    if (parser != responseParser_) {
        responseParser_ = std::move(parser);
        responseParser_->setMethodName(methodName_);
    }
    return true;
}

void ORNXWebMethodCall::setResponseParserClass(ParserFactory parserClass)
{
    std::lock_guard lock(mutex_);
    responseParserClass_ = std::move(parserClass);
}

void ORNXWebMethodCall::setTarget(QObject* target, TargetSelector selector, const QVariant& userInfo)
{
    std::lock_guard lock(mutex_);
    target_ = target;
    selector_ = std::move(selector);
    targetThreadContext_ = contextOfCurrentThread();
    if (userInfo.isValid()) userInfo_ = userInfo;
}

void ORNXWebMethodCall::setCompletionHandlerBlock(CompletionHandler block, QObject* queue)
{
    if (!queue) return;
    std::lock_guard lock(mutex_);
    targetQueue_ = queue;
    handlerBlock_ = std::move(block);
}

QString ORNXWebMethodCall::parameterString() const
{
    std::lock_guard lock(mutex_);
    QStringList pairs;
    for (qsizetype i = 0; i + 1 < parameters_.size(); i += 2) {
        // Every byte outside the unreserved set is escaped, so "&", "?", "=", "+", "#" and "%"
        // in a value reach the server as they were.
        pairs.append(parameters_[i] + QLatin1Char('=') +
                     QString::fromLatin1(QUrl::toPercentEncoding(parameters_[i + 1])));
    }
    return pairs.join(QLatin1Char('&'));
}

QNetworkRequest ORNXWebMethodCall::requestWithURL(const QString& baseURL, QByteArray* body) const
{
    const QString parameters = parameterString();
    QString method;
    QString explicitBody;
    bool hasParameters = false;
    {
        std::lock_guard lock(mutex_);
        method = httpMethod_;
        explicitBody = body_;
        hasParameters = !parameters_.isEmpty();
    }
    const bool isGet = method == QLatin1String("GET");
    const bool isPost = method == QLatin1String("POST");
    QString urlText = joinPath(baseURL, methodName_);
    if (hasParameters && (isGet || (isPost && !explicitBody.isNull())))
        urlText += QLatin1Char('?') + parameters;

    QNetworkRequest request(QUrl::fromEncoded(urlText.toUtf8(), QUrl::TolerantMode));
    request.setTransferTimeout(kRequestTimeoutMs);
    if (isPost) {
        const QByteArray payload = (explicitBody.isNull() ? parameters : explicitBody).toUtf8();
        request.setRawHeader("Content-length", QByteArray::number(payload.size()));
        request.setRawHeader("Content-type", explicitBody.isNull()
                                                 ? QByteArray("application/x-www-form-urlencoded")
                                                 : QByteArray("text/plain; charset=utf-8"));
        if (body) *body = payload;
    }
    return request;
}

void ORNXWebMethodCall::perform()
{
    performOnURL(webServiceURL());
}

void ORNXWebMethodCall::performWithBackgroundParsing()
{
    {
        std::lock_guard lock(mutex_);
        parseInBackground_ = true;
    }
    perform();
}

void ORNXWebMethodCall::retry()
{
    {
        std::lock_guard lock(mutex_);
        isRetry_ = true;
    }
    perform();
}

void ORNXWebMethodCall::performOnURL(const QString& baseURL)
{
    std::shared_ptr<ORNXWebMethodCall> self = weak_from_this().lock();
    if (!self) {
        ORNXLog(this, QStringLiteral("ERROR: a web-method call must be made with create(); %1 is not sent")
                          .arg(methodName_));
        return;
    }
    ORNXLog(this, QStringLiteral("url %1").arg(QUrl(baseURL).toDisplayString(QUrl::RemoveUserInfo)));
    if (baseURL.trimmed().isEmpty()) {
        ORNXLog(this,
                QStringLiteral("WARNING: the web service endpoint is not set; WebMethodCall(%1) is not sent")
                    .arg(methodName_));
        {
            std::lock_guard lock(mutex_);
            status_ = StatusOtherError;
            returnedObject_ = QVariant();
        }
        finish();
        return;
    }
    QByteArray body;
    const QNetworkRequest request = requestWithURL(baseURL, &body);
    std::shared_ptr<ORNXURLConnection> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::move(connection_);
    }
    if (previous) previous->cancel();

    auto connection =
        ORNXURLConnection::create(request, weak_from_this(), false, httpMethod().toLatin1(), body);
    connection->scheduleInRunLoop(ORNXNetworking::networkRunLoop());
    bool raise = false;
    {
        std::lock_guard lock(mutex_);
        url_ = request.url();
        request_ = request;
        connection_ = connection;
        responseData_.clear();
        httpStatus_ = 0;
        self_ = self;
        if (!counted_) {
            counted_ = true;
            raise = true;
        }
    }
    // Raised before the start so a quick answer cannot lower the counter first.
    if (raise) ORNXNetworkIndicator::Show();
    connection->start();
}

void ORNXWebMethodCall::cancel()
{
    std::shared_ptr<ORNXURLConnection> running;
    {
        std::lock_guard lock(mutex_);
        target_.clear();
        selector_ = nullptr;
        running = connection_;
    }
    if (!running) return;
    auto self = shared_from_this();
    ORNXNetworking::performOnNetworkThreadAndWait([self] { self->cancelOnNetworkThread(); });
}

void ORNXWebMethodCall::cancelOnNetworkThread()
{
    std::shared_ptr<ORNXURLConnection> connection;
    std::shared_ptr<ORNXWebMethodCall> keepAlive;
    bool lower = false;
    {
        std::lock_guard lock(mutex_);
        connection = std::move(connection_);
        if (connection) {
            lower = counted_;
            counted_ = false;
            keepAlive = std::move(self_);
        }
    }
    if (connection) connection->cancel();
    if (lower) ORNXNetworkIndicator::Hide();
}

void ORNXWebMethodCall::connectionDidReceiveResponse(ORNXURLConnection&, const ORNXURLResponse& response)
{
    std::lock_guard lock(mutex_);
    httpStatus_ = response.statusCode;
}

void ORNXWebMethodCall::connectionDidReceiveData(ORNXURLConnection&, const QByteArray& data)
{
    std::lock_guard lock(mutex_);
    responseData_.append(data);
}

void ORNXWebMethodCall::connectionDidFinishLoading(ORNXURLConnection&)
{
    QByteArray data;
    int httpStatus = 0;
    {
        std::lock_guard lock(mutex_);
        connection_.reset();
        data = std::move(responseData_);
        responseData_ = QByteArray();
        httpStatus = httpStatus_;
    }
    if (httpStatus >= kFirstHttpErrorStatus) {
        ORNXLog(this, QStringLiteral("WebMethodCall(%1) failed with HTTP status %2")
                          .arg(methodName_, QString::number(httpStatus)));
        {
            std::lock_guard lock(mutex_);
            status_ = StatusBadResponse;
            returnedObject_ = QVariant();
        }
        retryOrFinish();
        return;
    }
    parseResponseData(data);
}

void ORNXWebMethodCall::connectionDidFailWithError(ORNXURLConnection&, const ORNXURLError& error)
{
    ORNXLog(this, QStringLiteral("WebMethodCall(%1) failed with error: %2")
                      .arg(methodName_, error.localizedDescription));
    {
        std::lock_guard lock(mutex_);
        connection_.reset();
        status_ = statusForErrorCode(error.code);
        returnedObject_ = QVariant();
    }
    retryOrFinish();
}

void ORNXWebMethodCall::parseResponseData(const QByteArray& data)
{
    bool background = false;
    {
        std::lock_guard lock(mutex_);
        status_ = StatusBadResponse;
        if (!responseParser_ && responseParserClass_) {
            responseParser_ = responseParserClass_();
            if (responseParser_) responseParser_->setMethodName(methodName_);
        }
        background = parseInBackground_;
    }
    if (background) {
        auto self = shared_from_this();
        std::thread([self, data] { self->doParsing(data); }).detach();
        return;
    }
    doParsing(data);
}

void ORNXWebMethodCall::doParsing(const QByteArray& data)
{
    std::shared_ptr<ORNXResponseParser> parser;
    {
        std::lock_guard lock(mutex_);
        parser = responseParser_;
    }
    if (!data.isEmpty() && parser) {
        parser->parseResponseData(data);
        const QVariant parsed = parser->parsedResponseObject();
        if (parsed.isValid()) {
            {
                std::lock_guard lock(mutex_);
                status_ = StatusSuccess;
                returnedObject_ = parsed;
            }
            finish();
            return;
        }
    }
    auto self = shared_from_this();
    ORNXNetworking::performOnNetworkThread([self] { self->retryOrFinish(); });
}

void ORNXWebMethodCall::retryOrFinish()
{
    bool again = false;
    {
        std::lock_guard lock(mutex_);
        if (tryNumber_ < retryCount_) {
            ++tryNumber_;
            again = true;
        }
    }
    if (again) {
        ORNXLog(this, QStringLiteral("WebMethodCall: retrying"));
        retry();
        return;
    }
    finish();
}

void ORNXWebMethodCall::finish()
{
    std::shared_ptr<ORNXWebMethodCall> self = weak_from_this().lock();
    std::shared_ptr<ORNXWebMethodCall> released;
    QPointer<QObject> threadContext;
    QPointer<QObject> target;
    TargetSelector selector;
    QPointer<QObject> queue;
    CompletionHandler block;
    bool lower = false;
    {
        std::lock_guard lock(mutex_);
        released = std::move(self_);
        lower = counted_;
        counted_ = false;
        threadContext = targetThreadContext_;
        target = target_;
        selector = selector_;
        queue = targetQueue_;
        if (!threadContext && queue) block = std::move(handlerBlock_);
    }
    if (!self) {
        // Not made with create(): nobody can be told.
    } else if (threadContext) {
        QMetaObject::invokeMethod(
            threadContext.data(),
            [self, target, selector] {
                if (target && selector) selector(*self);
            },
            Qt::QueuedConnection);
    } else if (queue && block) {
        QMetaObject::invokeMethod(
            queue.data(), [self, block] { block(*self); }, Qt::QueuedConnection);
    }
    if (lower) ORNXNetworkIndicator::Hide();
}

int32_t ORNXWebMethodCall::status() const
{
    std::lock_guard lock(mutex_);
    return status_;
}

QVariant ORNXWebMethodCall::returnedObject() const
{
    std::lock_guard lock(mutex_);
    return returnedObject_;
}

QVariant ORNXWebMethodCall::userInfo() const
{
    std::lock_guard lock(mutex_);
    return userInfo_;
}

void ORNXWebMethodCall::setUserInfo(const QVariant& userInfo)
{
    std::lock_guard lock(mutex_);
    userInfo_ = userInfo;
}

void ORNXWebMethodCall::setRetryCount(int64_t count)
{
    std::lock_guard lock(mutex_);
    retryCount_ = std::max<int64_t>(count, 0);
}

int32_t ORNXWebMethodCall::statusForErrorCode(int code)
{
    switch (code) {
        case ORNXURLError::NotConnectedToInternet:
        case ORNXURLError::ResourceUnavailable:
        case ORNXURLError::NetworkConnectionLost:
            return StatusNoConnection;
        case ORNXURLError::TimedOut:
            return StatusTimedOut;
        default:
            return StatusOtherError;
    }
}

void ORNXWebMethodCall::doAlertUser()
{
    QString title;
    QString message = QStringLiteral("Please try again later.");
    switch (status()) {
        case StatusTimedOut:
            title = message = QStringLiteral("Click Retry to try again.");
            break;
        case StatusBadResponse:
            title = QStringLiteral("The Orvantide server gave a bad response.");
            break;
        default:
            title = QStringLiteral("The Orvantide server cannot be reached at this moment.");
            break;
    }
    const std::shared_ptr<OrvantideDelegate> delegate = ORNXSDKFacade::hostDelegate();
    if (!delegate) return;
    // The alert type of web-service failures.
    constexpr int32_t kAlertType = 0;
    if (delegate->showSDKAlertForType(kAlertType).value_or(false)) return;
    delegate->alertFromSDK(title, message, kAlertType);
}

SerialQueue& ORNXWebMethodCall::parsingQueue()
{
    static SerialQueue* queue = new SerialQueue(QStringLiteral("com.orvantide.XMLParsing"));
    return *queue;
}

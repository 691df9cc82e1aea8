#include "ORNXCommon/WebServiceAccess/ORNXWebMethodCall.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QUrl>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNetworkIndicator.h"
#include "ORNXCommon/ORNXNetworking.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "ORNXCommon/ORNXURLConnection.h"
#include "ORNXCommon/OrvantideDelegate.h"
#include "platform/Check.h"
#include "platform/DetachedWork.h"
#include "platform/SerialQueue.h"
#include "platform/TaskMailbox.h"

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
    state_.with([](State& s) { s.responseData.reserve(kResponseCapacity); });
}

ORNXWebMethodCall::~ORNXWebMethodCall()
{
    // A call ends only when no request runs; a connection left over is stopped here.
    if (const auto connection = state_.get(&State::connection)) connection->cancel();
}

void ORNXWebMethodCall::addParameterWithName(const QString& name, const QString& value)
{
    state_.with([&](State& s) {
        s.parameters.append(name);
        s.parameters.append(value.isNull() ? QString(QLatin1String("")) : value);
    });
}

QString ORNXWebMethodCall::getPostBody() const
{
    const QString body = state_.get(&State::body);
    return body.isNull() ? QString() : QStringLiteral("   %1").arg(body);
}

bool ORNXWebMethodCall::setResponseParser(std::shared_ptr<ORNXResponseParser> parser)
{
    if (!parser) {
        ORNXLog(this, QStringLiteral("ERROR: ORNXResponseParser can't be nil"));
        return false;
    }
    state_.with([&](State& s) {
        if (parser == s.responseParser) return;
        s.responseParser = std::move(parser);
        s.responseParser->setMethodName(methodName_);
    });
    return true;
}

void ORNXWebMethodCall::setResponseParserClass(ParserFactory parserClass)
{
    state_.with([&](State& s) { s.responseParserClass = std::move(parserClass); });
}

void ORNXWebMethodCall::setTarget(QObject* target, TargetSelector selector, const QVariant& userInfo)
{
    QObject* const threadContext = contextOfCurrentThread();
    state_.with([&](State& s) {
        s.target = target;
        s.selector = std::move(selector);
        s.targetThreadContext = threadContext;
        if (userInfo.isValid()) s.userInfo = userInfo;
    });
}

void ORNXWebMethodCall::setCompletionHandlerBlock(CompletionHandler block, QObject* queue)
{
    if (!queue) return;
    state_.with([&](State& s) {
        s.targetQueue = queue;
        s.handlerBlock = std::move(block);
    });
}

QString ORNXWebMethodCall::parameterString() const
{
    const QStringList parameters = state_.get(&State::parameters);
    QStringList pairs;
    for (qsizetype i = 0; i + 1 < parameters.size(); i += 2) {
        // Every byte outside the unreserved set is escaped, so "&", "?", "=", "+", "#" and "%"
        // in a value reach the server as they were.
        pairs.append(parameters[i] + QLatin1Char('=') +
                     QString::fromLatin1(QUrl::toPercentEncoding(parameters[i + 1])));
    }
    return pairs.join(QLatin1Char('&'));
}

QNetworkRequest ORNXWebMethodCall::requestWithURL(const QString& baseURL, QByteArray* body) const
{
    const QString parameters = parameterString();
    QString method;
    QString explicitBody;
    bool hasParameters = false;
    state_.read([&](const State& s) {
        method = s.httpMethod;
        explicitBody = s.body;
        hasParameters = !s.parameters.isEmpty();
    });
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
    state_.put(&State::parseInBackground, true);
    perform();
}

void ORNXWebMethodCall::retry()
{
    state_.put(&State::isRetry, true);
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
        setOutcome(StatusOtherError);
        finish();
        return;
    }
    QByteArray body;
    const QNetworkRequest request = requestWithURL(baseURL, &body);
    const std::shared_ptr<ORNXURLConnection> previous =
        state_.with([](State& s) { return std::move(s.connection); });
    if (previous) previous->cancel();

    auto connection =
        ORNXURLConnection::create(request, weak_from_this(), false, httpMethod().toLatin1(), body);
    connection->scheduleInRunLoop(ORNXNetworking::networkRunner());
    const bool raise = state_.with([&](State& s) {
        s.url = request.url();
        s.request = request;
        s.connection = connection;
        s.responseData.clear();
        s.httpStatus = 0;
        s.self = self;
        return !std::exchange(s.counted, true);
    });
    // Raised before the start so a quick answer cannot lower the counter first.
    if (raise) ORNXNetworkIndicator::Show();
    connection->start();
}

void ORNXWebMethodCall::cancel()
{
    const std::shared_ptr<ORNXURLConnection> running = state_.with([](State& s) {
        s.target.clear();
        s.selector = nullptr;
        return s.connection;
    });
    if (!running) return;
    auto self = shared_from_this();
    ORNXNetworking::performOnNetworkThreadAndWait([self] { self->cancelOnNetworkThread(); });
}

void ORNXWebMethodCall::cancelOnNetworkThread()
{
    ORNX_DCHECK(ORNXNetworking::isNetworkThread());
    std::shared_ptr<ORNXURLConnection> connection;
    std::shared_ptr<ORNXWebMethodCall> keepAlive;
    bool lower = false;
    state_.with([&](State& s) {
        connection = std::move(s.connection);
        if (!connection) return;
        lower = std::exchange(s.counted, false);
        keepAlive = std::move(s.self);
    });
    if (connection) connection->cancel();
    if (lower) ORNXNetworkIndicator::Hide();
}

void ORNXWebMethodCall::connectionDidReceiveResponse(ORNXURLConnection&, const ORNXURLResponse& response)
{
    state_.put(&State::httpStatus, response.statusCode);
}

void ORNXWebMethodCall::connectionDidReceiveData(ORNXURLConnection&, const QByteArray& data)
{
    state_.with([&](State& s) { s.responseData.append(data); });
}

void ORNXWebMethodCall::connectionDidFinishLoading(ORNXURLConnection&)
{
    QByteArray data;
    int httpStatus = 0;
    state_.with([&](State& s) {
        s.connection.reset();
        data = std::exchange(s.responseData, QByteArray());
        httpStatus = s.httpStatus;
    });
    if (httpStatus >= kFirstHttpErrorStatus) {
        ORNXLog(this, QStringLiteral("WebMethodCall(%1) failed with HTTP status %2")
                          .arg(methodName_, QString::number(httpStatus)));
        setOutcome(StatusBadResponse);
        retryOrFinish();
        return;
    }
    parseResponseData(data);
}

void ORNXWebMethodCall::connectionDidFailWithError(ORNXURLConnection&, const ORNXURLError& error)
{
    ORNXLog(this, QStringLiteral("WebMethodCall(%1) failed with error: %2")
                      .arg(methodName_, error.localizedDescription));
    state_.with([&](State& s) {
        s.connection.reset();
        s.status = statusForErrorCode(error.code);
        s.returnedObject = QVariant();
    });
    retryOrFinish();
}

void ORNXWebMethodCall::setOutcome(int32_t status, const QVariant& returnedObject)
{
    state_.with([&](State& s) {
        s.status = status;
        s.returnedObject = returnedObject;
    });
}

void ORNXWebMethodCall::parseResponseData(const QByteArray& data)
{
    const bool background = state_.with([this](State& s) {
        s.status = StatusBadResponse;
        if (!s.responseParser && s.responseParserClass) {
            s.responseParser = s.responseParserClass();
            if (s.responseParser) s.responseParser->setMethodName(methodName_);
        }
        return s.parseInBackground;
    });
    if (background) {
        auto self = shared_from_this();
        orv::DetachedWork::run(QStringLiteral("the parsing of %1's answer").arg(methodName_),
                               [self, data] { self->doParsing(data); });
        return;
    }
    doParsing(data);
}

void ORNXWebMethodCall::doParsing(const QByteArray& data)
{
    const std::shared_ptr<ORNXResponseParser> parser = state_.get(&State::responseParser);
    if (!data.isEmpty() && parser) {
        parser->parseResponseData(data);
        const QVariant parsed = parser->parsedResponseObject();
        if (parsed.isValid()) {
            setOutcome(StatusSuccess, parsed);
            finish();
            return;
        }
    }
    auto self = shared_from_this();
    ORNXNetworking::performOnNetworkThread([self] { self->retryOrFinish(); });
}

void ORNXWebMethodCall::retryOrFinish()
{
    const bool again = state_.with([](State& s) {
        if (s.tryNumber >= s.retryCount) return false;
        ++s.tryNumber;
        return true;
    });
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
    state_.with([&](State& s) {
        released = std::move(s.self);
        lower = std::exchange(s.counted, false);
        threadContext = s.targetThreadContext;
        target = s.target;
        selector = s.selector;
        queue = s.targetQueue;
        if (!threadContext && queue) block = std::move(s.handlerBlock);
    });
    // Lowered before anyone is told, so a target or block sees the counter as the call left it.
    if (lower) ORNXNetworkIndicator::Hide();
    if (!self) {
        // Not made with create(): nobody can be told.
    } else if (threadContext) {
        orv::TaskMailbox::postToThreadOf(threadContext.data(), [self, target, selector] {
            if (target && selector) selector(*self);
        });
    } else if (queue && block) {
        orv::TaskMailbox::postToThreadOf(queue.data(), [self, block] { block(*self); });
    }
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

orv::SerialQueue& ORNXWebMethodCall::parsingQueue()
{
    static orv::SerialQueue* queue = [] {
        auto* created = new orv::SerialQueue(QStringLiteral("com.orvantide.XMLParsing"));
        created->endWithApplication();  // lives as long as the process, so ends with it
        return created;
    }();
    return *queue;
}

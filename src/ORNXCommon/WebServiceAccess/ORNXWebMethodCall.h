// One call of a remote method of the maker's web service: a method name (which may hold a
// directory, "DeviceDirectory/addDeviceSDK"), named parameters, GET or POST, run by a URL
// connection on the network thread, the XML response turned into objects by a response
// parser, and the outcome handed to a target on its thread or to a block on a queue.
//
// A performed call keeps itself alive until it finishes or is cancelled; the network-activity
// counter is raised once when the first attempt starts and lowered once when the call
// finishes or a cancel stops it. An HTTP error status counts as a bad response.
#pragma once
#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <functional>
#include <memory>

#include "ORNXCommon/ORNXURLConnectionDelegate.h"
#include "ORNXCommon/WebServiceAccess/ORNXResponseParser.h"
#include "platform/Guarded.h"

class ORNXURLConnection;
namespace orv {
class SerialQueue;
}  // namespace orv

class ORNXWebMethodCall : public ORNXURLConnectionDelegate,
                          public std::enable_shared_from_this<ORNXWebMethodCall> {
public:
    enum Status : int32_t {
        StatusSuccess = 0,       // a result was parsed
        StatusTimedOut = 1,      // -1001
        StatusNoConnection = 2,  // -1009, -1008, -1005
        StatusBadResponse = 3,   // the response gave no result (or an HTTP error status)
        StatusOtherError = 4,    // any other transport error, or no endpoint configured
    };
    using ParserFactory = std::function<std::shared_ptr<ORNXResponseParser>()>;
    using CompletionHandler = std::function<void(ORNXWebMethodCall& call)>;
    using TargetSelector = std::function<void(ORNXWebMethodCall& call)>;

    // A request waits this long for data before it fails with a time-out.
    static constexpr int kRequestTimeoutMs = 15'000;
    // Initial capacity of the response buffer: a typical response fits.
    static constexpr qsizetype kResponseCapacity = 2048;

    static std::shared_ptr<ORNXWebMethodCall> callForMethodName(const QString& name,
                                                                ParserFactory parserClass);
    static std::shared_ptr<ORNXWebMethodCall> create(const QString& methodName);
    explicit ORNXWebMethodCall(const QString& methodName);
    ~ORNXWebMethodCall() override;

    // A null value is sent as "".
    void addParameterWithName(const QString& name, const QString& value);
    void setHTTPMethod(const QString& method) { state_.put(&State::httpMethod, method); }
    void setPostBody(const QString& body) { state_.put(&State::body, body); }  // null: no explicit body
    QString getPostBody() const;                                               // "   <body>", or null
    // Refuses (and logs "ORNXResponseParser can't be nil") a missing parser.
    bool setResponseParser(std::shared_ptr<ORNXResponseParser> parser);
    void setResponseParserClass(ParserFactory parserClass);
    // The outcome goes to `selector` on the calling thread (which must run its event loop),
    // while `target` exists.
    void setTarget(QObject* target, TargetSelector selector, const QVariant& userInfo = QVariant());
    // The outcome goes to `block` on `queue` (a context object: a SerialQueue's, or qApp for
    // the main thread). Without a queue nothing is stored.
    void setCompletionHandlerBlock(CompletionHandler block, QObject* queue);

    QString methodName() const { return methodName_; }
    QString httpMethod() const { return state_.get(&State::httpMethod); }
    // name=value pairs joined by "&"; values fully percent-encoded (UTF-8).
    QString parameterString() const;
    // The request for `baseURL` (method name appended as a path component); the body of a
    // POST goes to `body`.
    QNetworkRequest requestWithURL(const QString& baseURL, QByteArray* body) const;

    // performOnURL with webServiceURL().
    virtual void perform();
    void performWithBackgroundParsing();
    void retry();
    // Sends the request to `baseURL`; an empty base URL means the service is not configured:
    // the call finishes at once with StatusOtherError and logs so.
    void performOnURL(const QString& baseURL);
    virtual QString webServiceURL() const { return QString(); }
    // Stops a running request without telling the target or block; waits for the network thread.
    void cancel();

    int32_t status() const { return state_.get(&State::status); }
    QVariant returnedObject() const { return state_.get(&State::returnedObject); }
    QVariant userInfo() const { return state_.get(&State::userInfo); }
    void setUserInfo(const QVariant& userInfo) { state_.put(&State::userInfo, userInfo); }
    bool alertUser() const { return alertUser_; }
    void setAlertUser(bool alertUser) { alertUser_ = alertUser; }
    void setRetryCount(int64_t count) { state_.put(&State::retryCount, std::max<int64_t>(count, 0)); }
    // Shows the failure to the user through the host delegate.
    void doAlertUser();

    // The status for a transport error code.
    static int32_t statusForErrorCode(int code);
    // The unused serial queue "com.orvantide.XMLParsing".
    static orv::SerialQueue& parsingQueue();

    // URL-connection events (network thread).
    void connectionDidReceiveResponse(ORNXURLConnection& connection,
                                      const ORNXURLResponse& response) override;
    void connectionDidReceiveData(ORNXURLConnection& connection, const QByteArray& data) override;
    void connectionDidFinishLoading(ORNXURLConnection& connection) override;
    void connectionDidFailWithError(ORNXURLConnection& connection, const ORNXURLError& error) override;

private:
    void parseResponseData(const QByteArray& data);
    void doParsing(const QByteArray& data);
    void retryOrFinish();
    void finish();
    void cancelOnNetworkThread();

    const QString methodName_;
    bool alertUser_ = true;

    // The caller's thread sets up and performs, the network thread receives, a background
    // thread may parse: the call's state is one group under one lock.
    struct State {
        ParserFactory responseParserClass;
        std::shared_ptr<ORNXResponseParser> responseParser;
        QStringList parameters;  // alternating name and value
        QString httpMethod = QStringLiteral("GET");
        QString body;
        QUrl url;
        QNetworkRequest request;
        std::shared_ptr<ORNXURLConnection> connection;
        QByteArray responseData;
        int httpStatus = 0;
        QPointer<QObject> target;
        QPointer<QObject> targetThreadContext;
        TargetSelector selector;
        QPointer<QObject> targetQueue;
        CompletionHandler handlerBlock;
        int64_t retryCount = 0;
        int64_t tryNumber = 0;
        QVariant returnedObject;
        QVariant userInfo;
        int32_t status = StatusSuccess;
        bool parseInBackground = false;
        bool isRetry = false;
        bool counted = false;                     // the counter was raised for this run
        std::shared_ptr<ORNXWebMethodCall> self;  // held while performing
    };
    // Records the outcome of an attempt.
    void setOutcome(int32_t status, const QVariant& returnedObject = QVariant());

    orv::Guarded<State> state_;
};

// One HTTP fetch under a policy: the one way the SDK makes an HTTP request as a client.
//
// The request runs on the network thread (ORNXNetworking) with that thread's access manager.
// Redirects are followed there, request by request, each target checked against the policy;
// the body is capped; the time-out runs on the Clock (a FakeClock drives it in tests).
// Refusals (a URL or redirect the policy does not allow, too many redirects, an oversized
// body, the time-out) end the fetch with an ORNXURLError and a log line.
//
// The handlers run on the thread of `context` (or on `runner`, which must outlive the fetch:
// the main thread's or the network thread's), in this order: `redirected` for each redirect
// followed, `receivedResponse` once for the final answer's head, `receivedData` for each
// piece of the body (when set; the result then holds no body), `finished` once, last. None
// runs once cancel() returned on the context's thread, or after the context is destroyed.
// A started fetch keeps itself alive until it finished or was cancelled, or until the network
// thread ends (with the application object), which ends the fetches still running as a
// cancel does. Without a context nothing is fetched (logged as an error).
#pragma once
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>

#include "ORNXCommon/ORNXFetchPolicy.h"
#include "ORNXCommon/ORNXFetchRequest.h"
#include "ORNXCommon/ORNXFetchResult.h"

class QHostAddress;
class QNetworkReply;
class QObject;
namespace orv {
class TaskRunner;
}

class ORNXFetcher : public std::enable_shared_from_this<ORNXFetcher> {
public:
    struct Handlers {
        std::function<void(const ORNXFetchResult::Redirect&)> redirected;
        std::function<void(const ORNXURLResponse&)> receivedResponse;
        std::function<void(const QByteArray&)> receivedData;
        std::function<void(const ORNXFetchResult&)> finished;
    };

    static std::shared_ptr<ORNXFetcher> start(const ORNXFetchRequest& request, const ORNXFetchPolicy& policy,
                                              Handlers handlers, QObject* context);
    static std::shared_ptr<ORNXFetcher> start(const ORNXFetchRequest& request, const ORNXFetchPolicy& policy,
                                              Handlers handlers, orv::TaskRunner& runner);
    // A QObject living on the calling thread's event loop (the application object on the
    // main thread), for handlers that belong to the caller's thread; null without one.
    static QObject* callingThreadContext();

    ~ORNXFetcher();
    ORNXFetcher(const ORNXFetcher&) = delete;
    ORNXFetcher& operator=(const ORNXFetcher&) = delete;

    // Stops the fetch: no handler starts after this returns; one running on another thread
    // may still end. Safe from inside a handler, from any thread.
    void cancel();

private:
    class Running;      // the fetches running on the network thread
    class ReplyEvents;  // the running reply's signals, brought to this fetcher

    ORNXFetcher(const ORNXFetchRequest& request, const ORNXFetchPolicy& policy, Handlers handlers,
                QObject* context, orv::TaskRunner* runner);
    static std::shared_ptr<ORNXFetcher> launch(std::shared_ptr<ORNXFetcher> fetcher);

    // On the network thread.
    void begin();
    void send(const QUrl& url);
    void sendTo(const QUrl& url, const QHostAddress& address);  // null: by name
    void refuseTarget(const QUrl& url, const QString& reason);
    void onMetaDataChanged();
    void onReadyRead();
    void onFinished();
    void followRedirect(int status);
    void takeFinalHead();
    void take(const QByteArray& data);
    void touch();
    void armTimeout(int64_t delayNs);
    void checkTimeout();
    void fail(const ORNXURLError& error);
    void complete();
    void stop();
    bool isRedirect(int status) const;
    bool ended() const { return ended_ || cancelled_.load(); }
    QString urlForLog(const QUrl& url) const;
    // Lets the running reply go: its signals reach this fetcher no more, and it is aborted and
    // freed on the network thread's next turn.
    void releaseReply();

    // Hands a call of the handlers to the context's thread.
    void deliver(std::function<void(Handlers&)> call);

    const ORNXFetchRequest request_;
    const ORNXFetchPolicy policy_;
    const QPointer<QObject> context_;
    orv::TaskRunner* const runner_;  // where the handlers run, when no context is given
    orv::TaskRunner& network_;
    const bool streamsBody_;  // receivedData is set: the body goes there, not into the result
    std::atomic<bool> cancelled_{false};

    // Used on the context's thread.
    Handlers handlers_;

    // Used on the network thread.
    QPointer<QNetworkReply> reply_;
    QUrl url_;  // of the request running now
    QByteArray method_;
    QByteArray body_;
    ORNXFetchResult result_;
    qint64 bodyBytes_ = 0;
    int64_t lastActivityNs_ = 0;
    // Whether the hop running now may reach our own server: the first one as the policy says,
    // a redirect only when our own server answered it.
    bool hopReachesOwnServer_ = false;
    bool hopDialsOwnServer_ = false;  // the hop running now went to our own server
    bool bodyDropped_ = false;        // a redirect turned the request into a GET without body
    bool headSeen_ = false;
    bool ended_ = false;
    std::shared_ptr<ORNXFetcher> self_;  // held while running
};

// An HTTP request whose events reach a delegate on one thread's event loop: the response head
// once, the body in pieces, then the end or a transport failure. It keeps its request so
// that a response can be matched to the URL asked for.
//
// The request runs through ORNXFetcher (http and https, redirects as the request allows them
// but never from https to http, a capped body, an idle time-out). A started connection keeps
// itself alive until it ends or is cancelled; the delegate is not owned (a delegate that is
// gone receives nothing).
#pragma once
#include <QByteArray>
#include <QNetworkRequest>
#include <QPointer>
#include <memory>
#include <mutex>

#include "ORNXCommon/ORNXURLConnectionDelegate.h"

class ORNXFetcher;
struct ORNXFetchPolicy;
struct ORNXFetchResult;
class QObject;
namespace orv {
class TaskRunner;
}

class ORNXURLConnection : public std::enable_shared_from_this<ORNXURLConnection> {
public:
    // Idle time-out when the request sets none: the platform's default of 60 s.
    static constexpr int kDefaultTimeoutMs = 60'000;
    // Largest body a connection takes in: the SDK's requests fetch descriptions, lists and
    // method answers of kilobytes; a peer that sends more is cut off rather than buffered.
    static constexpr qint64 kMaxBodyBytes = 32 * 1024 * 1024;

    // A connection for `request`. Its delegate is called on the calling thread (through the
    // runtime on the main thread and the network thread, else through that thread's event
    // loop) unless scheduleInRunLoop() names another; with `startImmediately` it starts at once.
    static std::shared_ptr<ORNXURLConnection> create(const QNetworkRequest& request,
                                                     std::weak_ptr<ORNXURLConnectionDelegate> delegate,
                                                     bool startImmediately, const QByteArray& method = "GET",
                                                     const QByteArray& body = QByteArray());
    ~ORNXURLConnection();

    const QNetworkRequest& request() const { return request_; }
    const QByteArray& method() const { return method_; }

    // Calls the delegate on `runner`, which outlives the connection (call before start()).
    void scheduleInRunLoop(orv::TaskRunner& runner);
    // Calls the delegate on `context`'s thread (the network thread's context means its runner).
    void scheduleInRunLoop(QObject* context);
    void start();
    // Stops the connection; no delegate call follows once this returns. From another thread
    // it waits until the connection's thread has stopped it.
    void cancel();

private:
    ORNXURLConnection(const QNetworkRequest& request, std::weak_ptr<ORNXURLConnectionDelegate> delegate,
                      const QByteArray& method, const QByteArray& body);
    // The request's own redirect settings and transfer time-out, within this class's limits.
    ORNXFetchPolicy policy() const;
    void cancelOnThread();
    void finish(const ORNXFetchResult& result);
    bool isCancelled() const;
    std::shared_ptr<ORNXURLConnectionDelegate> delegate() const { return delegate_.lock(); }

    const QNetworkRequest request_;
    const QByteArray method_;
    const QByteArray body_;
    const std::weak_ptr<ORNXURLConnectionDelegate> delegate_;

    mutable std::mutex mutex_;
    QPointer<QObject> context_;                // guarded by mutex_
    orv::TaskRunner* runner_ = nullptr;        // guarded by mutex_; used instead of context_
    bool started_ = false;                     // guarded by mutex_
    bool cancelled_ = false;                   // guarded by mutex_
    std::shared_ptr<ORNXURLConnection> self_;  // guarded by mutex_; held while running
    std::shared_ptr<ORNXFetcher> fetcher_;     // guarded by mutex_
};

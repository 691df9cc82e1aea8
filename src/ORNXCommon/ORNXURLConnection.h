// An HTTP request run on one thread's event loop, reporting to a delegate on that thread:
// the response head once, the body in pieces, then the end or a transport failure. It keeps
// its request so that a response can be matched to the URL asked for.
//
// A started connection keeps itself alive until it ends or is cancelled; the delegate is not
// owned (a delegate that is gone receives nothing). Requests go through ORNXNetworkAccess.
#pragma once
#include <QByteArray>
#include <QNetworkRequest>
#include <QPointer>
#include <memory>
#include <mutex>

#include "ORNXCommon/ORNXURLConnectionDelegate.h"

class QNetworkReply;
class QObject;

class ORNXURLConnection : public std::enable_shared_from_this<ORNXURLConnection> {
public:
    // Idle time-out when the request sets none: the platform's default of 60 s.
    static constexpr int kDefaultTimeoutMs = 60'000;
    // Largest body a connection takes in: the SDK's requests fetch descriptions, lists and
    // method answers of kilobytes; a peer that sends more is cut off rather than buffered.
    static constexpr qint64 kMaxBodyBytes = 32 * 1024 * 1024;

    // A connection for `request`. It runs on the calling thread's event loop unless
    // scheduleInRunLoop() names another; with `startImmediately` it starts at once.
    static std::shared_ptr<ORNXURLConnection> create(const QNetworkRequest& request,
                                                     std::weak_ptr<ORNXURLConnectionDelegate> delegate,
                                                     bool startImmediately, const QByteArray& method = "GET",
                                                     const QByteArray& body = QByteArray());
    ~ORNXURLConnection();

    const QNetworkRequest& request() const { return request_; }
    const QByteArray& method() const { return method_; }

    // Runs the connection on `context`'s thread (call before start()).
    void scheduleInRunLoop(QObject* context);
    void start();
    // Stops the connection; no delegate call follows once this returns. From another thread
    // it waits until the connection's thread has stopped it.
    void cancel();

private:
    ORNXURLConnection(const QNetworkRequest& request, std::weak_ptr<ORNXURLConnectionDelegate> delegate,
                      const QByteArray& method, const QByteArray& body);
    void startOnThread();
    void cancelOnThread();
    void onMetaDataChanged();
    void onReadyRead();
    void onFinished();
    void deliverResponseOnce();
    // Hands a piece of the body to the delegate; past kMaxBodyBytes it ends the connection
    // with a failure instead and returns false.
    bool deliverData(const QByteArray& data);
    bool isCancelled() const;
    std::shared_ptr<ORNXURLConnectionDelegate> delegate() const { return delegate_.lock(); }

    const QNetworkRequest request_;
    const QByteArray method_;
    const QByteArray body_;
    const std::weak_ptr<ORNXURLConnectionDelegate> delegate_;

    mutable std::mutex mutex_;
    QPointer<QObject> context_;                // guarded by mutex_
    bool started_ = false;                     // guarded by mutex_
    bool cancelled_ = false;                   // guarded by mutex_
    std::shared_ptr<ORNXURLConnection> self_;  // guarded by mutex_; held while running

    // Used only on the context's thread.
    QPointer<QNetworkReply> reply_;
    bool responseDelivered_ = false;
    qint64 bodyBytes_ = 0;
};

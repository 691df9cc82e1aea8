// The one source of HTTP access managers. ORNXFetcher, through which every HTTP request of
// the SDK goes (web-method calls, log upload, remote events, redirect follower, port-scanner
// descriptions, request tasks, list downloads), takes the network thread's manager here.
//
// Every manager comes from here and counts the requests it creates, so the process can tell
// (and a test can check) how many requests were made and to where.
#pragma once
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <functional>

class QNetworkReply;

class ORNXNetworkAccess {
public:
    // The manager of the calling thread: one per thread, created on first use, deleted when
    // the thread ends. Use it only on that thread.
    static QNetworkAccessManager* managerForCurrentThread();
    // A new counting manager owned by `parent` (or by the caller).
    static QNetworkAccessManager* createManager(QObject* parent = nullptr);

    // Requests created through the managers of this factory since the process started.
    static quint64 requestCount();
    // Disconnects the reply's signals from what was connected with the reply as its context
    // (the caller's handlers) and aborts and frees it on its own thread's next turn, so it is
    // safe to call from inside one of the reply's own signals. The abort closes the request's
    // connection.
    static void abortLater(QNetworkReply* reply);
    // Called (on the requesting thread) for every request before it is sent; empty to remove.
    using RequestObserver = std::function<void(QNetworkAccessManager::Operation, const QNetworkRequest&)>;
    static void setRequestObserver(RequestObserver observer);
};

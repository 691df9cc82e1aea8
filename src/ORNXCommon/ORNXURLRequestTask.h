// An asynchronous request task for one URL connection: the request call starts the
// connection on the proceeding thread (startConnection), the collected body (or nothing
// after a failure) goes to the response call, whose result becomes the task's result.
#pragma once
#include <QByteArray>
#include <QNetworkRequest>
#include <memory>

#include "ORNXCommon/ORNXAsyncTask.h"
#include "ORNXCommon/ORNXURLConnectionDelegate.h"

class ORNXURLConnection;

class ORNXURLRequestTask : public ORNXAsyncTask, public ORNXURLConnectionDelegate {
public:
    using ORNXAsyncTask::ORNXAsyncTask;

    // Starts a connection for `request` on this thread with the task as its delegate.
    void startConnection(const QNetworkRequest& request, const QByteArray& method = "GET",
                         const QByteArray& body = QByteArray());

    void connectionDidReceiveData(ORNXURLConnection& connection, const QByteArray& data) override;
    void connectionDidFinishLoading(ORNXURLConnection& connection) override;
    void connectionDidFailWithError(ORNXURLConnection& connection, const ORNXURLError& error) override;

private:
    std::shared_ptr<ORNXURLConnection> connection_;
    std::optional<QByteArray> connectionData_;
};

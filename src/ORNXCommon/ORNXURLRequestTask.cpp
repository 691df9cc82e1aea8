#include "ORNXCommon/ORNXURLRequestTask.h"

#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXURLConnection.h"

void ORNXURLRequestTask::startConnection(const QNetworkRequest& request, const QByteArray& method,
                                         const QByteArray& body)
{
    auto self = std::static_pointer_cast<ORNXURLRequestTask>(shared_from_this());
    connection_ = ORNXURLConnection::create(request, std::weak_ptr<ORNXURLConnectionDelegate>(self), true,
                                            method, body);
}

void ORNXURLRequestTask::connectionDidReceiveData(ORNXURLConnection&, const QByteArray& data)
{
    if (!connectionData_) {
        connectionData_ = QByteArray();
        connectionData_->reserve(data.size());
    }
    connectionData_->append(data);
}

void ORNXURLRequestTask::connectionDidFinishLoading(ORNXURLConnection&)
{
    const QVariant response = connectionData_ ? QVariant(*connectionData_) : QVariant();
    if (responseMethodInvocation()) setResult(responseMethodInvocation()(response));
    connection_.reset();
    setTaskPhase(ORNXTaskPhaseDone);
}

void ORNXURLRequestTask::connectionDidFailWithError(ORNXURLConnection& connection, const ORNXURLError& error)
{
    ORNXLog(this, QStringLiteral("REQUEST ERROR: %1").arg(error.description()));
    connectionData_.reset();
    connectionDidFinishLoading(connection);
}

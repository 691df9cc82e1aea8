#include "ORNXCommon/ORNXNetworkAccess.h"

#include <QNetworkReply>
#include <QThreadStorage>
#include <atomic>
#include <mutex>

namespace {

std::atomic<quint64> requestCounter{0};
std::mutex observerMutex;
ORNXNetworkAccess::RequestObserver requestObserver;  // guarded by observerMutex

class CountingAccessManager : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override
    {
        requestCounter.fetch_add(1, std::memory_order_relaxed);
        ORNXNetworkAccess::RequestObserver observer;
        {
            std::lock_guard lock(observerMutex);
            observer = requestObserver;
        }
        if (observer) observer(op, request);
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    }
};

}  // namespace

QNetworkAccessManager* ORNXNetworkAccess::createManager(QObject* parent)
{
    auto* manager = new CountingAccessManager(parent);
    // Callers set their own policy per request; this is the platform default, stated once.
    manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    return manager;
}

QNetworkAccessManager* ORNXNetworkAccess::managerForCurrentThread()
{
    static QThreadStorage<QNetworkAccessManager*> managers;
    if (!managers.hasLocalData()) managers.setLocalData(createManager());
    return managers.localData();
}

quint64 ORNXNetworkAccess::requestCount()
{
    return requestCounter.load(std::memory_order_relaxed);
}

void ORNXNetworkAccess::setRequestObserver(RequestObserver observer)
{
    std::lock_guard lock(observerMutex);
    requestObserver = std::move(observer);
}

void ORNXNetworkAccess::abortLater(QNetworkReply* reply)
{
    if (!reply)
        return;
    reply->disconnect();
    QMetaObject::invokeMethod(
        reply,
        [reply] {
            reply->abort();
            reply->deleteLater();
        },
        Qt::QueuedConnection);
}

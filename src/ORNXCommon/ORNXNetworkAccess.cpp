#include "ORNXCommon/ORNXNetworkAccess.h"

#include <QNetworkReply>
#include <QThreadStorage>
#include <atomic>

#include "platform/Guarded.h"
#include "platform/SerialQueue.h"

namespace {

std::atomic<quint64> requestCounter{0};
// Set from any thread, called on every requesting thread.
orv::Guarded<ORNXNetworkAccess::RequestObserver> requestObserver;

class CountingAccessManager : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override
    {
        requestCounter.fetch_add(1, std::memory_order_relaxed);
        const ORNXNetworkAccess::RequestObserver observer = requestObserver.snapshot();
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
    if (!managers.hasLocalData()) {
        managers.setLocalData(createManager());
        // A manager runs Qt's HTTP thread beside this one. The manager goes when its thread
        // ends; a serial queue that lives as long as the process (the network thread) ends
        // with the application object, so neither thread outlives it into the process's exit.
        orv::SerialQueue::endCurrentWithApplication();
    }
    return managers.localData();
}

quint64 ORNXNetworkAccess::requestCount()
{
    return requestCounter.load(std::memory_order_relaxed);
}

void ORNXNetworkAccess::setRequestObserver(RequestObserver observer)
{
    requestObserver.set(std::move(observer));
}

void ORNXNetworkAccess::abortLater(QNetworkReply* reply)
{
    if (!reply) return;
    // Only what was connected with the reply as its context: Qt's own wiring carries the
    // abort to its HTTP thread, which closes the connection.
    QObject::disconnect(reply, nullptr, reply, nullptr);
    QMetaObject::invokeMethod(
        reply,
        [reply] {
            reply->abort();
            reply->deleteLater();
        },
        Qt::QueuedConnection);
}

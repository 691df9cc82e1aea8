#include "ORNXCommon/ORNXAsyncTask.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include "ORNXCommon/ORNXCore.h"
#include "ORNXCommon/ORNXLog.h"
#include "platform/TaskMailbox.h"

ORNXAsyncTask::ORNXAsyncTask(std::weak_ptr<ORNXAsyncTaskDelegate> delegate) : delegate_(std::move(delegate))
{
}

ORNXAsyncTask::ORNXAsyncTask(RequestInvocation request, ResponseInvocation response)
    : request_(std::move(request)), response_(std::move(response))
{
}

ORNXAsyncTask::~ORNXAsyncTask() = default;

void ORNXAsyncTask::setRequestMethodInvocation(RequestInvocation request)
{
    request_ = std::move(request);
}

void ORNXAsyncTask::setResponseMethodInvocation(ResponseInvocation response)
{
    response_ = std::move(response);
}

void ORNXAsyncTask::setTaskPhase(ORNXTaskPhase phase)
{
    phase_.store(phase);
    switch (phase) {
        case ORNXTaskPhaseRunning:
            ORNXCore::ornxCore().didStartNetworkActivity();
            break;
        case ORNXTaskPhaseNotStarted:
        case ORNXTaskPhaseDone:
            ORNXCore::ornxCore().didStopNetworkActivity();
            break;
    }
}

void ORNXAsyncTask::setTaskPhase(ORNXTaskPhase phase, QThread* thread)
{
    QObject* context = nullptr;
    if (thread && QCoreApplication::instance() && thread == QCoreApplication::instance()->thread())
        context = QCoreApplication::instance();
    else if (thread)
        context = QAbstractEventDispatcher::instance(thread);
    if (!context) {
        ORNXLog(this,
                QStringLiteral("ERROR: no event loop on the thread to set phase %1 on").arg(int(phase)));
        return;
    }
    auto self = shared_from_this();
    const ORNXTaskPhaseObject carrier(phase);
    orv::TaskMailbox::postToThreadOf(context, [self, carrier] { self->setTaskPhaseObject(carrier); });
}

void ORNXAsyncTask::proceed()
{
    QEventLoop loop;
    for (ORNXTaskPhase phase = phase_.load();
         phase == ORNXTaskPhaseNotStarted || phase == ORNXTaskPhaseRunning; phase = phase_.load()) {
        if (phase == ORNXTaskPhaseNotStarted) {
            // Running is marked before the request goes out, so a request that ends at once
            // still leaves the task done and the counter balanced.
            setTaskPhase(ORNXTaskPhaseRunning);
            if (request_) request_(*this);
            continue;
        }
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (auto delegate = delegate_.lock()) delegate->asyncTaskDidReceiveResponse(*this, result_);
}

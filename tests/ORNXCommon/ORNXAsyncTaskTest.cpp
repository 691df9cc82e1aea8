#include <gtest/gtest.h>

#include <QThread>

#include "CommonTestPrinters.h"
#include "ORNXCommon/ORNXCore.h"
#include "ORNXCommon/ORNXURLRequestTask.h"
#include "ScriptedHttpServer.h"
#include "support/RunLoop.h"

namespace {

struct ResultRecorder : ORNXAsyncTaskDelegate {
    int calls = 0;
    QVariant result;
    void asyncTaskDidReceiveResponse(ORNXAsyncTask&, const QVariant& value) override
    {
        ++calls;
        result = value;
    }
};

// A client whose request method takes one argument and then the task, as tasks call it.
struct Client {
    QString received;
    ORNXAsyncTask* taskSeen = nullptr;
    void fetch(QString what, ORNXAsyncTask& task)
    {
        received = what;
        taskSeen = &task;
        task.setResult(what.toUpper());
        // Marked done from the event loop, as asynchronous work would.
        task.setTaskPhase(ORNXTaskPhaseDone, QThread::currentThread());
    }
};

TEST(ORNXAsyncTaskTest, ArgumentsComeFirstAndTheTaskLast)
{
    Client client;
    auto task = ORNXAsyncTask::TaskWithRequestSelector(&client, &Client::fetch, QStringLiteral("abc"));
    auto recorder = std::make_shared<ResultRecorder>();
    task->setDelegate(recorder);
    const int32_t before = ORNXCore::ornxCore().networkActivityCounter();
    task->proceed();
    EXPECT_EQ(client.received, QStringLiteral("abc"));
    EXPECT_EQ(client.taskSeen, task.get());
    EXPECT_EQ(recorder->calls, 1);
    EXPECT_EQ(recorder->result.toString(), QStringLiteral("ABC"));
    EXPECT_EQ(task->taskPhase(), ORNXTaskPhaseDone);
    EXPECT_EQ(ORNXCore::ornxCore().networkActivityCounter(), before);
}

TEST(ORNXAsyncTaskTest, CounterRisesWhileTheRequestRuns)
{
    const int32_t before = ORNXCore::ornxCore().networkActivityCounter();
    int32_t during = -1;
    auto task = std::make_shared<ORNXAsyncTask>([&](ORNXAsyncTask& t) {
        during = ORNXCore::ornxCore().networkActivityCounter();
        t.setTaskPhase(ORNXTaskPhaseDone, QThread::currentThread());
    });
    task->proceed();  // no delegate: simply returns
    EXPECT_EQ(during, before + 1);
    EXPECT_EQ(ORNXCore::ornxCore().networkActivityCounter(), before);
}

TEST(ORNXAsyncTaskTest, URLRequestTaskHandsTheBodyOrNothingToTheResponseCall)
{
    ScriptedHttpServer server([](const ScriptedHttpServer::Request& request) {
        ScriptedHttpServer::Response response;
        if (request.path() == QLatin1String("/close"))
            response.closeWithoutAnswer = true;
        else
            response.body = "payload";
        return response;
    });
    ASSERT_TRUE(server.ok());
    for (const QString& path : {QStringLiteral("/ok"), QStringLiteral("/close")}) {
        auto task = std::make_shared<ORNXURLRequestTask>();
        const QUrl url(server.baseURL() + path);
        task->setRequestMethodInvocation([url](ORNXAsyncTask& t) {
            static_cast<ORNXURLRequestTask&>(t).startConnection(QNetworkRequest(url));
        });
        task->setResponseMethodInvocation([](const QVariant& response) {
            return response.isValid() ? QVariant(QStringLiteral("got ") + response.toString())
                                      : QVariant(QStringLiteral("nothing"));
        });
        auto recorder = std::make_shared<ResultRecorder>();
        task->setDelegate(recorder);
        task->proceed();
        EXPECT_EQ(recorder->calls, 1);
        EXPECT_EQ(recorder->result.toString(),
                  path == QLatin1String("/ok") ? QStringLiteral("got payload") : QStringLiteral("nothing"));
    }
}

}  // namespace

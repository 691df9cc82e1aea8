#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <mutex>

#include "CommonTestPrinters.h"
#include "ORNXCommon/ORNXDDPerformDebugger.h"
#include "ORNXCommon/ORNXURLConnection.h"
#include "ScriptedHttpServer.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "support/RunLoop.h"

namespace {

// Records what a connection reports, on the main thread.
struct Recorder : ORNXURLConnectionDelegate {
    std::vector<int> statuses;
    QByteArray body;
    bool finished = false;
    std::optional<ORNXURLError> error;
    void connectionDidReceiveResponse(ORNXURLConnection&, const ORNXURLResponse& response) override
    {
        statuses.push_back(response.statusCode);
    }
    void connectionDidReceiveData(ORNXURLConnection&, const QByteArray& data) override { body += data; }
    void connectionDidFinishLoading(ORNXURLConnection&) override { finished = true; }
    void connectionDidFailWithError(ORNXURLConnection&, const ORNXURLError& e) override { error = e; }
    bool done() const { return finished || error.has_value(); }
};

TEST(ORNXURLConnectionTest, HTTPErrorStatusIsAResponseWithItsBody)
{
    ScriptedHttpServer server([](const ScriptedHttpServer::Request&) {
        ScriptedHttpServer::Response response;
        response.status = 404;
        response.body = "missing";
        return response;
    });
    ASSERT_TRUE(server.ok());
    auto recorder = std::make_shared<Recorder>();
    auto connection = ORNXURLConnection::create(
        QNetworkRequest(QUrl(server.baseURL() + QStringLiteral("/x"))), recorder, true);
    ASSERT_TRUE(testing_support::runUntil([&] { return recorder->done(); }));
    EXPECT_TRUE(recorder->finished);
    EXPECT_EQ(recorder->statuses, std::vector<int>{404});
    EXPECT_EQ(recorder->body, QByteArray("missing"));
    EXPECT_EQ(connection->request().url().path(), QStringLiteral("/x"));
}

TEST(ORNXURLConnectionTest, TransportFailuresCarryTheirCodes)
{
    ScriptedHttpServer silent([](const ScriptedHttpServer::Request&) {
        ScriptedHttpServer::Response response;
        response.neverAnswer = true;
        return response;
    });
    ScriptedHttpServer closing([](const ScriptedHttpServer::Request&) {
        ScriptedHttpServer::Response response;
        response.closeWithoutAnswer = true;
        return response;
    });
    ScriptedHttpServer oversized([](const ScriptedHttpServer::Request&) {
        ScriptedHttpServer::Response response;
        response.body = QByteArray(ORNXURLConnection::kMaxBodyBytes + 1, 'x');
        return response;
    });
    quint16 closedPort = 0;
    {
        ScriptedHttpServer gone(
            [](const ScriptedHttpServer::Request&) { return ScriptedHttpServer::Response(); });
        closedPort = gone.port();
    }
    struct Case {
        QString url;
        int timeoutMs;
        int code;
    };
    const Case cases[] = {
        {silent.baseURL() + QStringLiteral("/slow"), 300, ORNXURLError::TimedOut},
        {closing.baseURL() + QStringLiteral("/close"), 0, ORNXURLError::NetworkConnectionLost},
        {QStringLiteral("http://127.0.0.1:%1/").arg(closedPort), 0, ORNXURLError::CannotConnectToHost},
        {oversized.baseURL() + QStringLiteral("/big"), 0, ORNXURLError::DataLengthExceedsMaximum},
    };
    for (const Case& c : cases) {
        QNetworkRequest request{QUrl(c.url)};
        if (c.timeoutMs) request.setTransferTimeout(c.timeoutMs);
        auto recorder = std::make_shared<Recorder>();
        auto connection = ORNXURLConnection::create(request, recorder, true);
        // An oversized body is 32 MB through loopback and the main thread: seconds on a
        // loaded machine, so a wider bound than the default.
        constexpr int kBoundMs = 30'000;
        ASSERT_TRUE(testing_support::runUntil([&] { return recorder->done(); }, kBoundMs))
            << c.url.toStdString();
        ASSERT_TRUE(recorder->error.has_value()) << c.url.toStdString();
        EXPECT_EQ(recorder->error->code, c.code) << c.url.toStdString();
        EXPECT_LE(recorder->body.size(), ORNXURLConnection::kMaxBodyBytes);
        EXPECT_FALSE(recorder->finished);
    }
}

// The reports reach the connection's thread through the runtime's hand-offs, which the
// perform debugger sees (it describes each task it wraps while the task runs).
TEST(ORNXURLConnectionTest, ReportsReachTheirThreadThroughTheRuntime)
{
    ScriptedHttpServer server([](const ScriptedHttpServer::Request&) {
        ScriptedHttpServer::Response response;
        response.body = "ok";
        return response;
    });
    ASSERT_TRUE(server.ok());
    struct Described : ORNXURLConnectionDelegate {
        std::mutex mutex;
        QString description;
        QThread* thread = nullptr;
        std::atomic<bool> finished{false};
        void connectionDidFinishLoading(ORNXURLConnection&) override
        {
            std::lock_guard lock(mutex);
            description = ORNXDDPerformDebugger::currentPerformDescription();
            thread = QThread::currentThread();
            finished = true;
        }
    };
    orv::SerialQueue queue(QStringLiteral("ConnectionReports"));
    struct Case {
        orv::TaskRunner* runner;  // none: the creating (main) thread
        QThread* thread;
        const char* target;
    };
    const Case cases[] = {{nullptr, QThread::currentThread(), "target: <MainThread>"},
                          {&queue, queue.thread(), "target: <ConnectionReports>"}};
    ORNXDDPerformDebugger::setActive(true);
    for (const Case& c : cases) {
        auto described = std::make_shared<Described>();
        auto connection =
            ORNXURLConnection::create(QNetworkRequest(QUrl(server.baseURL())), described, false);
        if (c.runner) connection->scheduleInRunLoop(*c.runner);
        connection->start();
        EXPECT_TRUE(testing_support::runUntil([&] { return described->finished.load(); })) << c.target;
        std::lock_guard lock(described->mutex);
        EXPECT_EQ(described->thread, c.thread) << c.target;
        EXPECT_TRUE(described->description.contains(QLatin1String(c.target)))
            << described->description.toStdString();
    }
    ORNXDDPerformDebugger::setActive(false);
}

TEST(ORNXURLConnectionTest, CancelStopsEveryReport)
{
    ScriptedHttpServer silent([](const ScriptedHttpServer::Request&) {
        ScriptedHttpServer::Response response;
        response.neverAnswer = true;
        return response;
    });
    auto recorder = std::make_shared<Recorder>();
    auto connection = ORNXURLConnection::create(QNetworkRequest(QUrl(silent.baseURL())), recorder, true);
    ASSERT_TRUE(testing_support::runUntil([&] { return silent.requestCount() == 1; }));
    connection->cancel();
    // No report arrives afterwards, from the network thread or a time-out: a span of real time
    // in which nothing may happen.
    testing_support::runFor(100);
    EXPECT_FALSE(recorder->done());
    EXPECT_TRUE(recorder->statuses.empty());
}

}  // namespace

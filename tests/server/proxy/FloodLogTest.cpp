// What a flood of connections from one host leaves in the log of the embedded server and of the
// media proxy, with a television asking beside it on new connections: the television's request
// lines are all there, the flood is told in counted summary lines, and the log stays small.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QPointer>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "platform/SerialQueue.h"
#include "server/HttpTestClient.h"
#include "server/ProxyTestFixture.h"
#include "server/http/ORNXConnectionLogFold.h"
#include "server/http/ORNXHTTPServer.h"
#include "server/proxy/ORNXProxyService.h"
#include "support/LogCapture.h"
#include "support/RawTestServer.h"
#include "support/RunLoop.h"
#include "support/ThreadGroup.h"
#include "support/TimeScale.h"

namespace {

class FloodLog : public ProxyTestFixture {};

TEST_F(FloodLog, AFloodFromOneHostLeavesTheLogSmallAndATelevisionsRequestLinesWhole)
{
    RawTestServer upstream([](const RawTestServer::Request&) { return RawTestServer::http(200, "media"); });
    struct Target {
        const char* name;
        quint16 port;
        QByteArray flood;                        // answered at once, the connection closed
        std::function<QString(int)> television;  // the path of the television's request n
    };
    const Target targets[] = {
        {"server", port_, "GET /ping?flood HTTP/1.1\r\n\r\n",
         [](int n) { return QStringLiteral("/ping?tv=%1").arg(n); }},
        {"proxy", proxy_->portNumber(), "GET /unsigned/http/127.0.0.1/x.mp3?flood HTTP/1.1\r\n\r\n",
         [&](int n) {
             const QString remote = upstream.baseURL() + QStringLiteral("/a.mp3?tv=%1").arg(n);
             return QUrl(proxy_->mangledUrlForRealUrl(remote).value_or(QString()))
                 .toString(QUrl::FullyEncoded | QUrl::RemoveScheme | QUrl::RemoveAuthority);
         }},
    };
    constexpr int kTelevisionRequests = 8;
    constexpr int kFloodAnswers = 1500;  // unfolded, about a kilobyte of lines each
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        testing_support::LogCapture log;
        ASSERT_TRUE(log.isOpen());
        std::atomic<int> floodAnswered{0};
        testing_support::ThreadGroup flood;
        for (int i = 0; i < 8; ++i) {
            flood.run([&flood, &floodAnswered, &target] {
                ::setpriority(PRIO_PROCESS, pid_t(::gettid()), 19);  // leaves the cores to the rest
                while (!flood.stopping()) {
                    HttpTestClient client;
                    if (client.connectTo(target.port, "127.0.0.1", "127.0.5.1") &&
                        client.send(target.flood) && client.readHead(1000))
                        ++floodAnswered;
                }
            });
        }
        ASSERT_TRUE(testing_support::runUntil([&] { return floodAnswered.load() > 100; }, 10000));

        // A television on a host of its own, a new connection every quarter of a second.
        int answered = 0;
        for (int n = 0; n < kTelevisionRequests; ++n) {
            HttpTestClient television;
            if (television.connectTo(target.port, "127.0.0.1", "127.0.9.1") &&
                television.sendRequest(QStringLiteral("GET"), target.television(n))) {
                const auto answer = television.readResponse(false, 5000);
                if (answer && answer->status == 200) ++answered;
            }
            QThread::msleep(250);
        }
        ASSERT_TRUE(testing_support::runUntil([&] { return floodAnswered.load() >= kFloodAnswers; },
                                              testing_support::scaledMs(30000)));
        flood.stop();
        const int floodAnswers = floodAnswered.load();
        // The flood's left-out lines are told within a second or two.
        const QString summary = QStringLiteral("Connection lines of 127.0.5.1 left out");
        EXPECT_TRUE(testing_support::runUntil([&] { return log.text().contains(summary.toUtf8()); }, 5000));

        const QByteArray text = log.text();
        RecordProperty(target.name, QStringLiteral("%1 bytes of log for %2 flood answers, %3 of %4 told")
                                        .arg(text.size())
                                        .arg(floodAnswers)
                                        .arg(text.count("?flood"))
                                        .arg(floodAnswers)
                                        .toStdString());
        EXPECT_EQ(answered, kTelevisionRequests);
        for (int n = 0; n < kTelevisionRequests; ++n)
            EXPECT_TRUE(text.contains(QStringLiteral("?tv=%1 HTTP/1.1").arg(n).toUtf8()))
                << "request " << n << " of the television is not in the log";
        // Folded after its first second (and a second after any slower one, on a loaded machine).
        const int limit = ORNXConnectionLogFold::Limits{}.connectionsPerHost;
        EXPECT_LE(text.count("?flood"), 3 * limit);
        EXPECT_LT(text.size(), 200 * 1024) << "the flood's lines were not folded";
    }
}

}  // namespace

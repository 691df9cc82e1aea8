#include <gtest/gtest.h>

#include "CommonTestPrinters.h"
#include "ORNXCommon/ORNXEndpoints.h"
#include "ORNXCommon/ORNXLogRemoteEvent.h"
#include "ORNXCommon/ORNXLogger.h"
#include "ScriptedHttpServer.h"
#include "platform/Settings.h"
#include "support/RunLoop.h"

namespace {

TEST(ORNXLogRemoteEventTest, SendsTheEventWithItsQueryKeysInOrder)
{
    testing_support::makeTempDir(true);
    ASSERT_TRUE(ScriptedHttpServer::trustCertificate());
    ScriptedHttpServer server(
        [](const ScriptedHttpServer::Request&) { return ScriptedHttpServer::Response(); }, true);
    ASSERT_TRUE(server.ok());
    orv::Settings::standard().setValue(QLatin1String(ORNXEndpoints::kRemoteEventLogURLSetting), server.baseURL());

    const QString message = QStringLiteral("Ignoring renderer \"TV & Co\" (model=X+1)");
    ORNXLogRemoteEvent(nullptr, message, false, QStringLiteral("UNSUPPORTED_DEVICE"));
    ASSERT_TRUE(testing_support::runUntil([&] { return server.requestCount() == 1; }, 20000));
    // The event is done once its answer is in, not when the server has the request.
    ASSERT_TRUE(testing_support::runUntil([] { return ORNXRemoteEventLog::eventsInFlight() == 0; }, 20000));
    orv::Settings::standard().remove(QLatin1String(ORNXEndpoints::kRemoteEventLogURLSetting));

    const auto request = server.requests()[0];
    EXPECT_EQ(request.method, QByteArray("GET"));
    EXPECT_EQ(request.path(), QStringLiteral("/logstring"));
    const auto query = request.queryItems();
    ASSERT_EQ(query.size(), 6);
    QStringList keys;
    for (const auto& item : query) keys.append(item.first);
    EXPECT_EQ(keys,
              (QStringList{"application", "sessionid", "device_ip", "event_type", "log_level", "logtext"}));
    EXPECT_EQ(query[0].second, QStringLiteral("orvantide"));
    EXPECT_EQ(query[1].second, ORNXLogger::instance().sessionID());
    EXPECT_EQ(query[3].second, QStringLiteral("LOG"));
    EXPECT_EQ(query[4].second, QStringLiteral("UNSUPPORTED_DEVICE"));
    EXPECT_EQ(query[5].second, message);
}

TEST(ORNXLogRemoteEventTest, RequestURLNeedsAnEndpoint)
{
    EXPECT_TRUE(ORNXRemoteEventLog::requestURL(QUrl(), QStringLiteral("1"), QString(), QStringLiteral("T"),
                                               QStringLiteral("m"))
                    .isEmpty());
    const QUrl url = ORNXRemoteEventLog::requestURL(QUrl(QStringLiteral("https://events.example/base/")),
                                                    QStringLiteral("42"), QStringLiteral("10.0.0.2"),
                                                    QStringLiteral("T"), QStringLiteral("a b"));
    EXPECT_EQ(
        url.toString(QUrl::FullyEncoded),
        QStringLiteral(
            "https://events.example/base/logstring?application=orvantide&sessionid=42&device_ip=10.0.0.2"
            "&event_type=LOG&log_level=T&logtext=a%20b"));
}

}  // namespace

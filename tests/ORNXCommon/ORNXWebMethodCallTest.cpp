#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>

#include "CommonTestPrinters.h"
#include "ORNXCommon/ORNXCore.h"
#include "ORNXCommon/ORNXEndpoints.h"
#include "ORNXCommon/WebServiceAccess/ORNXDLNAWebMethodCall.h"
#include "ORNXCommon/WebServiceAccess/ORNXPair.h"
#include "ORNXCommon/WebServiceAccess/ORNXPairResponseParser.h"
#include "ORNXModel/renderers/ORNXRendererDeviceDescription.h"
#include "ScriptedHttpServer.h"
#include "platform/Settings.h"
#include "support/RunLoop.h"

namespace {

const QByteArray kTwoTexts =
    "<ns:getPlistByVersionResponse "
    "xmlns:ns=\"http://ws\"><ns:return>first</ns:return><ns:return>second</ns:return>"
    "</ns:getPlistByVersionResponse>";

// Runs a call to its end on the main queue and answers with its status and result.
struct Outcome {
    int32_t status = -1;
    QVariant returned;
    bool told = false;
};

Outcome run(const std::shared_ptr<ORNXWebMethodCall>& call, const QString& baseURL)
{
    auto outcome = std::make_shared<Outcome>();
    call->setCompletionHandlerBlock(
        [outcome](ORNXWebMethodCall& c) {
            outcome->status = c.status();
            outcome->returned = c.returnedObject();
            outcome->told = true;
        },
        QCoreApplication::instance());
    call->performOnURL(baseURL);
    testing_support::runUntil([&] { return outcome->told; }, 20000);
    return *outcome;
}

ScriptedHttpServer::Handler answer(QByteArray body, int status = 200)
{
    return [body, status](const ScriptedHttpServer::Request&) {
        ScriptedHttpServer::Response response;
        response.status = status;
        response.headers = {{"Content-Type", "text/xml"}};
        response.body = body;
        return response;
    };
}

TEST(ORNXWebMethodCallTest, GetRequestCarriesTheParametersInTheQuery)
{
    ScriptedHttpServer server(answer(kTwoTexts));
    ASSERT_TRUE(server.ok());
    auto call = ORNXDLNAWebMethodCall::getRendererCapabilities();
    const int32_t before = ORNXCore::ornxCore().networkActivityCounter();
    const Outcome outcome = run(call, server.baseURL() + QStringLiteral("/axis2/services"));
    ASSERT_TRUE(outcome.told);
    ASSERT_EQ(server.requestCount(), 1u);
    const auto request = server.requests()[0];
    EXPECT_EQ(request.method, QByteArray("GET"));
    EXPECT_EQ(request.target, QByteArray("/axis2/services/UserDirectory/getPlistByVersion?version=9999"));
    EXPECT_EQ(outcome.status, ORNXWebMethodCall::StatusSuccess);
    EXPECT_EQ(outcome.returned.toList(), (QVariantList{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_EQ(ORNXCore::ornxCore().networkActivityCounter(), before)
        << "a finished call leaves the counter as it was";
}

TEST(ORNXWebMethodCallTest, PostPutsParametersInTheBodyUnlessABodyIsGiven)
{
    ScriptedHttpServer server(answer("<echoResponse><return>ok</return></echoResponse>"));
    const QString value = QStringLiteral("a&b?c=d+e#f%g é");

    auto form = ORNXWebMethodCall::callForMethodName(
        QStringLiteral("Dir/echo"), [] { return std::make_shared<WebMethodResponseParser>(); });
    form->setHTTPMethod(QStringLiteral("POST"));
    form->addParameterWithName(QStringLiteral("v"), value);
    form->addParameterWithName(QStringLiteral("empty"), QString());
    EXPECT_EQ(run(form, server.baseURL()).status, ORNXWebMethodCall::StatusSuccess);

    auto explicitBody = ORNXWebMethodCall::callForMethodName(
        QStringLiteral("Dir/echo"), [] { return std::make_shared<WebMethodResponseParser>(); });
    explicitBody->setHTTPMethod(QStringLiteral("POST"));
    explicitBody->addParameterWithName(QStringLiteral("v"), value);
    explicitBody->setPostBody(QStringLiteral("raw body"));
    EXPECT_EQ(explicitBody->getPostBody(), QStringLiteral("   raw body"));
    EXPECT_EQ(run(explicitBody, server.baseURL()).status, ORNXWebMethodCall::StatusSuccess);

    ASSERT_EQ(server.requestCount(), 2u);
    const auto formRequest = server.requests()[0];
    EXPECT_EQ(formRequest.target, QByteArray("/Dir/echo")) << "no query";
    EXPECT_EQ(formRequest.header("Content-type"), QByteArray("application/x-www-form-urlencoded"));
    EXPECT_EQ(formRequest.headerCount("Content-Length"), 1);
    EXPECT_EQ(formRequest.header("Content-Length").toInt(), formRequest.body.size());
    EXPECT_TRUE(formRequest.body.contains("%26")) << formRequest.body.constData();
    EXPECT_TRUE(formRequest.body.contains("%3F"));
    ScriptedHttpServer::Request asQuery;
    asQuery.target = "/?" + formRequest.body;
    EXPECT_EQ(asQuery.queryItems(), (QList<QPair<QString, QString>>{{QStringLiteral("v"), value},
                                                                    {QStringLiteral("empty"), QString()}}))
        << "every character of the value survives decoding";

    const auto bodyRequest = server.requests()[1];
    EXPECT_EQ(bodyRequest.body, QByteArray("raw body"));
    EXPECT_EQ(bodyRequest.header("Content-type"), QByteArray("text/plain; charset=utf-8"));
    EXPECT_EQ(bodyRequest.queryItems(), (QList<QPair<QString, QString>>{{QStringLiteral("v"), value}}));
}

TEST(ORNXWebMethodCallTest, AddDeviceSDKPostsTheDescription)
{
    ORNXRendererDeviceDescription::DeviceData data;
    data.uuid = QStringLiteral("uuid:1234");
    data.deviceType = QStringLiteral("urn:schemas-upnp-org:device:MediaRenderer:1");
    data.modelName = QStringLiteral("Bravia");
    data.manufacturer = QStringLiteral("Sony");
    data.services = {QStringLiteral("AVTransport"), QStringLiteral("RenderingControl")};
    ORNXRendererDeviceDescription description(data);
    description.setSupportedFormats(
        {QStringLiteral("http-get:*:video/mp4:*"), QStringLiteral("http-get:*:audio/mpeg:*")});
    auto call = ORNXDLNAWebMethodCall::addDeviceSDK(description);
    EXPECT_EQ(call->methodName(), QStringLiteral("DeviceDirectory/addDeviceSDK"));
    EXPECT_EQ(call->httpMethod(), QStringLiteral("POST"));
    ScriptedHttpServer::Request parsed;
    parsed.target = "/?" + call->parameterString().toUtf8();
    const auto items = parsed.queryItems();
    QStringList names;
    for (const auto& item : items) names.append(item.first);
    EXPECT_EQ(names, (QStringList{"name", "version", "type", "mfc", "url", "desc", "caps", "srvcs", "srvcs",
                                  "udn"}));
    EXPECT_EQ(items[1].second, QStringLiteral("0")) << "missing model number";
    EXPECT_EQ(items[6].second, QStringLiteral("http-get:*:video/mp4:*,http-get:*:audio/mpeg:*"));
    EXPECT_EQ(items[9].second, QStringLiteral("uuid:1234"));
}

TEST(ORNXWebMethodCallTest, ResponsesThatGiveNoResultAreBadResponses)
{
    struct Case {
        QByteArray body;
        int status;
        int32_t expected;
    };
    const Case cases[] = {
        {"<other><return>x</return></other>", 200, ORNXWebMethodCall::StatusBadResponse},
        {"", 200, ORNXWebMethodCall::StatusBadResponse},
        {"not xml", 200, ORNXWebMethodCall::StatusBadResponse},
        // Cut short: the values read so far may be a part of the answer.
        {"<getPlistByVersionResponse><return>a</return><return>b", 200, ORNXWebMethodCall::StatusBadResponse},
        {"<getPlistByVersionResponse><return>a</return></getPlistByVersionResponse><more/>", 200,
         ORNXWebMethodCall::StatusBadResponse},
        {kTwoTexts, 500, ORNXWebMethodCall::StatusBadResponse},  // an HTTP error is no result
        {"<getPlistByVersionResponse/>", 200, ORNXWebMethodCall::StatusSuccess},  // an empty list
    };
    for (const Case& c : cases) {
        ScriptedHttpServer server(answer(c.body, c.status));
        const Outcome outcome = run(ORNXDLNAWebMethodCall::getRendererCapabilities(), server.baseURL());
        ASSERT_TRUE(outcome.told) << c.body.constData();
        EXPECT_EQ(outcome.status, c.expected) << c.body.constData();
        EXPECT_EQ(outcome.returned.isValid(), c.expected == ORNXWebMethodCall::StatusSuccess)
            << c.body.constData();
    }
}

TEST(ORNXWebMethodCallTest, TransportErrorsMapToStatuses)
{
    const struct {
        int code;
        int32_t status;
    } cases[] = {{ORNXURLError::TimedOut, 1},
                 {ORNXURLError::NetworkConnectionLost, 2},
                 {ORNXURLError::NotConnectedToInternet, 2},
                 {ORNXURLError::ResourceUnavailable, 2},
                 {ORNXURLError::SecureConnectionFailed, 4},
                 {ORNXURLError::CannotConnectToHost, 4}};
    for (const auto& c : cases) EXPECT_EQ(ORNXWebMethodCall::statusForErrorCode(c.code), c.status) << c.code;

    quint16 closedPort = 0;
    {
        ScriptedHttpServer gone(answer(""));
        closedPort = gone.port();
    }
    const Outcome refused = run(ORNXDLNAWebMethodCall::getRendererCapabilities(),
                                QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
    EXPECT_EQ(refused.status, ORNXWebMethodCall::StatusOtherError);
    EXPECT_FALSE(refused.returned.isValid());
}

TEST(ORNXWebMethodCallTest, ParsesPairsAndStopsAtOtherReturnTypes)
{
    const QByteArray pairs =
        "<addDeviceSDKResponse><return "
        "type=\"orvant.model.Pair\"><one>x</one><two>y</two><three>z</three></return>"
        "<return type=\"orvant.model.Pair\"><one>1</one></return>"
        "<return type=\"other\">stop</return><return type=\"orvant.model.Pair\"><one>late</one></return>"
        "</addDeviceSDKResponse>";
    auto parser = std::make_shared<ORNXPairResponseParser>(QStringLiteral("DeviceDirectory/addDeviceSDK"));
    parser->parseResponseData(pairs);
    const QVariantList list = parser->parsedResponseObject().toList();
    ASSERT_EQ(list.size(), 2) << "the values before the unknown type remain";
    EXPECT_EQ(list[0].value<ORNXPair>().description(), QStringLiteral("Pair (x, y)"));
    EXPECT_EQ(list[1].value<ORNXPair>().one().toString(), QStringLiteral("1"));

    auto texts = std::make_shared<WebMethodResponseParser>(QStringLiteral("A/getThing"));
    texts->parseResponseData(
        "<getThingResponse><return>a<nested>deep</nested></return><return/><return>b</return></"
        "getThingResponse>");
    EXPECT_EQ(texts->parsedResponseObject().toList(),
              (QVariantList{QStringLiteral("a"), QStringLiteral("b")}))
        << "empty returns and deeper text do not reach the result";
}

TEST(ORNXWebMethodCallTest, DeepNestingStopsTheParseInsteadOfExhaustingTheStack)
{
    auto parser = std::make_shared<WebMethodResponseParser>(QStringLiteral("A/getThing"));
    const int depth = 1000000;
    parser->parseResponseData("<getThingResponse><return>kept</return><return>" +
                              QByteArray("<x>").repeated(depth) + QByteArray("</x>").repeated(depth) +
                              "</return></getThingResponse>");
    EXPECT_EQ(parser->parsedResponseObject().toList(), QVariantList{QStringLiteral("kept")})
        << "the values before the refused element remain";
}

TEST(ORNXWebMethodCallTest, DatesAreReadInUTCWhateverTheLocalZone)
{
    // New York skips 02:00-03:00 local time on that day; the UTC time must still be read.
    const QByteArray savedZone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "America/New_York");
    const QDateTime inGap = ORNXElementParser::dateFromString(QStringLiteral("2023-03-12T02:30:00.250Z"));
    const QDateTime invalid = ORNXElementParser::dateFromString(QStringLiteral("2023-03-12 02:30:00.250"));
    if (hadZone)
        qputenv("TZ", savedZone);
    else
        qunsetenv("TZ");
    EXPECT_EQ(inGap, QDateTime(QDate(2023, 3, 12), QTime(2, 30, 0, 250), Qt::UTC));
    EXPECT_EQ(inGap.timeSpec(), Qt::UTC);
    EXPECT_FALSE(invalid.isValid());
    EXPECT_EQ(ORNXElementParser::dateFromString(QStringLiteral("2024-02-29T23:59:59.999Z")),
              QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999), Qt::UTC));
}

TEST(ORNXWebMethodCallTest, TargetIsToldOnItsThreadAndCancelTellsNobody)
{
    ScriptedHttpServer server(answer(kTwoTexts));
    QObject target;
    bool told = false;
    auto call = ORNXDLNAWebMethodCall::getRendererCapabilities();
    call->setTarget(
        &target,
        [&](ORNXWebMethodCall& c) { told = QThread::currentThread() == target.thread() && c.status() == 0; },
        QStringLiteral("info"));
    call->performOnURL(server.baseURL());
    ASSERT_TRUE(testing_support::runUntil([&] { return told; }));
    EXPECT_EQ(call->userInfo().toString(), QStringLiteral("info"));

    ScriptedHttpServer silent([](const ScriptedHttpServer::Request&) {
        ScriptedHttpServer::Response response;
        response.neverAnswer = true;
        return response;
    });
    const int32_t before = ORNXCore::ornxCore().networkActivityCounter();
    bool cancelledTold = false;
    auto cancelled = ORNXDLNAWebMethodCall::getRendererCapabilities();
    cancelled->setTarget(&target, [&](ORNXWebMethodCall&) { cancelledTold = true; });
    cancelled->performOnURL(silent.baseURL());
    ASSERT_TRUE(testing_support::runUntil([&] { return silent.requestCount() == 1; }));
    EXPECT_EQ(ORNXCore::ornxCore().networkActivityCounter(), before + 1);
    cancelled->cancel();
    // No report arrives afterwards, from the network thread or a time-out: a span of real time
    // in which nothing may happen.
    testing_support::runFor(100);
    EXPECT_FALSE(cancelledTold);
    EXPECT_EQ(ORNXCore::ornxCore().networkActivityCounter(), before);
}

TEST(ORNXWebMethodCallTest, RetriesKeepTheCounterBalancedAndParseInTheBackground)
{
    testing_support::makeTempDir(true);
    auto answered = std::make_shared<std::atomic<int>>(0);
    ScriptedHttpServer server([answered](const ScriptedHttpServer::Request&) {
        ScriptedHttpServer::Response response;
        response.status = answered->fetch_add(1) == 0 ? 500 : 200;  // the first attempt fails
        response.body = kTwoTexts;
        return response;
    });
    orv::Settings::standard().setValue(QLatin1String(ORNXEndpoints::kWebServiceHostSetting),
                                       QStringLiteral("127.0.0.1:%1").arg(server.port()));
    auto call = ORNXDLNAWebMethodCall::getRendererCapabilities();
    call->setRetryCount(1);
    auto outcome = std::make_shared<Outcome>();
    auto counterWhenTold = std::make_shared<int32_t>(-1);
    call->setCompletionHandlerBlock(
        [outcome, counterWhenTold](ORNXWebMethodCall& c) {
            outcome->status = c.status();
            *counterWhenTold = ORNXCore::ornxCore().networkActivityCounter();
            outcome->told = true;
        },
        QCoreApplication::instance());
    const int32_t before = ORNXCore::ornxCore().networkActivityCounter();
    call->performWithBackgroundParsing();
    ASSERT_TRUE(testing_support::runUntil([&] { return outcome->told; }));
    orv::Settings::standard().remove(QLatin1String(ORNXEndpoints::kWebServiceHostSetting));
    EXPECT_EQ(outcome->status, ORNXWebMethodCall::StatusSuccess);
    ASSERT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(server.requests()[1].target,
              QByteArray("/axis2/services/UserDirectory/getPlistByVersion?version=9999"));
    EXPECT_EQ(ORNXCore::ornxCore().networkActivityCounter(), before);
    EXPECT_EQ(*counterWhenTold, before) << "lowered before the block is told";
}

TEST(ORNXWebMethodCallTest, BaseURLComesFromTheHostSetting)
{
    testing_support::makeTempDir(true);
    orv::Settings::standard().setValue(QLatin1String(ORNXEndpoints::kWebServiceHostSetting),
                                       QStringLiteral("ws.example"));
    EXPECT_EQ(ORNXDLNAWebMethodCall::getRendererCapabilities()->webServiceURL(),
              QStringLiteral("http://ws.example:8042/axis2/services"));
    orv::Settings::standard().setValue(QLatin1String(ORNXEndpoints::kWebServiceHostSetting),
                                       QStringLiteral("10.0.0.1:9000"));
    EXPECT_EQ(ORNXDLNAWebMethodCall::getRendererCapabilities()->webServiceURL(),
              QStringLiteral("http://10.0.0.1:9000/axis2/services"));
    orv::Settings::standard().remove(QLatin1String(ORNXEndpoints::kWebServiceHostSetting));
    EXPECT_TRUE(ORNXDLNAWebMethodCall::getRendererCapabilities()->webServiceURL().isEmpty());
}

}  // namespace

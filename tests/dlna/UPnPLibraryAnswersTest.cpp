// What a renderer answers reaches the caller through the UPnP library: the output arguments
// of a success, and the device's own error code and text of a SOAP fault (the texts the
// user is shown and the 401 refusal hang on them). The renderer is a scripted HTTP server
// in a private test host, so every answer takes the library's real road.
#include <gtest/gtest.h>

#include <QHostInfo>
#include <QUrl>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "ORNXCommon/ORNXFetchTarget.h"
#include "dlna/ORNXUPnPLibrary.h"
#include "support/NetnsHosts.h"
#include "support/RawTestServer.h"
#include "support/TimeScale.h"

namespace {

const QByteArray kXml = "Content-Type: text/xml; charset=\"utf-8\"\r\n";

QByteArray envelope(const QByteArray& body)
{
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>" +
           body + "</s:Body></s:Envelope>";
}

QByteArray fault(int code, const QByteArray& description)
{
    return envelope(
        "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
        "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" +
        QByteArray::number(code) + "</errorCode><errorDescription>" + description +
        "</errorDescription></UPnPError></detail></s:Fault>");
}

class UPnPLibraryAnswers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The UPnP library needs an interface other than loopback: a private test host.
        hosts = std::make_unique<testing_support::NetnsHosts>(2);
        if (!hosts->ok()) GTEST_SKIP() << hosts->error().toStdString();
        ASSERT_TRUE(hosts->waitForSettledAddresses(1));
        ASSERT_TRUE(hosts->enterOnThisThread(1));
        entered = true;
        // Made inside host 1, so it listens on that host's loopback.
        tv = std::make_unique<RawTestServer>([this](const RawTestServer::Request&) {
            std::lock_guard lock(mutex);
            return next;
        });
        ASSERT_NE(tv->port(), 0);
        // Started afresh in this host (an earlier test may have left it started elsewhere).
        ORNXUPnPLibrary::instance().stop();
        ASSERT_TRUE(ORNXUPnPLibrary::instance().start(hosts->host(1).address));
    }
    void TearDown() override
    {
        ORNXUPnPLibrary::instance().stop();
        tv.reset();
        if (entered) hosts->leaveOnThisThread();
    }

    // Sends GetTransportInfo to the scripted renderer (or to `controlURL`), which answers `answer`.
    ORNXUPnPActionCall send(const RawTestServer::Answer& answer, const QUrl& controlURL = {})
    {
        {
            std::lock_guard lock(mutex);
            next = answer;
        }
        ORNXUPnPActionCall action;
        action.name = QStringLiteral("GetTransportInfo");
        action.serviceType = QStringLiteral("urn:schemas-upnp-org:service:AVTransport:1");
        action.controlURL =
            controlURL.isEmpty() ? QUrl(tv->baseURL() + QStringLiteral("/control")) : controlURL;
        action.inputs = {{QStringLiteral("InstanceID"), QStringLiteral("0")}};
        std::optional<ORNXUPnPActionCall> result;
        std::mutex doneMutex;
        std::condition_variable doneCv;
        ORNXUPnPLibrary::instance().sendAction(action, [&](ORNXUPnPActionCall& answered) {
            std::lock_guard lock(doneMutex);
            result = answered;
            doneCv.notify_all();
        });
        std::unique_lock lock(doneMutex);
        doneCv.wait_for(lock, testing_support::scaled(std::chrono::seconds(60)),
                        [&] { return result.has_value(); });
        return result.value_or(ORNXUPnPActionCall{});
    }

    std::unique_ptr<testing_support::NetnsHosts> hosts;
    bool entered = false;
    std::unique_ptr<RawTestServer> tv;
    std::mutex mutex;
    RawTestServer::Answer next;
};

TEST_F(UPnPLibraryAnswers, SoapFaultsArriveWithTheDevicesCodeAndText)
{
    const struct {
        int code;
        const char* text;
    } cases[] = {{401, "Unauthorized"},
                 {701, "Transition not available"},
                 {705, "Transport is locked"},
                 {402, "Invalid Args &amp; more"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const auto action = send(RawTestServer::http(500, fault(c.code, c.text), kXml));
        EXPECT_EQ(action.result, ORNXUPnPActionCall::kFailure);
        EXPECT_EQ(action.errorCode, c.code);
        EXPECT_EQ(action.errorDescription, QString::fromUtf8(c.text).replace(QStringLiteral("&amp;"), "&"));
        EXPECT_TRUE(action.outputs.isEmpty());
    }
    // The request went out as a SOAP call.
    const auto requests = tv->requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().method, QByteArray("POST"));
    EXPECT_EQ(requests.back().header("HOST"),
              QString(QStringLiteral("127.0.0.1:%1").arg(tv->port())).toUtf8());
    EXPECT_EQ(requests.back().header("SOAPACTION"),
              QByteArray("\"urn:schemas-upnp-org:service:AVTransport:1#GetTransportInfo\""));
}

// A television that refuses this control point may answer a bare HTTP 401 (no SOAP body):
// that is its refusal, as a fault 401 "Unauthorized" says. Other bare errors carry no code.
TEST_F(UPnPLibraryAnswers, ABareHttp401IsTheDevicesRefusal)
{
    const struct {
        int status;
        int code;
        const char* text;
    } cases[] = {{401, 401, "Unauthorized"}, {403, 0, ""}, {500, 0, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const auto action = send(RawTestServer::http(c.status, QByteArray(), "Content-Type: text/plain\r\n"));
        EXPECT_EQ(action.result, ORNXUPnPActionCall::kFailure);
        EXPECT_EQ(action.errorCode, c.code);
        EXPECT_EQ(action.errorDescription, QString::fromLatin1(c.text));
    }
}

TEST_F(UPnPLibraryAnswers, AnswersAreReadWithoutRecursion)
{
    // A success: the output arguments.
    auto action = send(RawTestServer::http(
        200,
        envelope("<u:GetTransportInfoResponse xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">"
                 "<CurrentTransportState>PLAYING</CurrentTransportState>"
                 "<CurrentTransportStatus>OK</CurrentTransportStatus>"
                 "<CurrentSpeed>1</CurrentSpeed></u:GetTransportInfoResponse>"),
        kXml));
    EXPECT_EQ(action.result, ORNXUPnPActionCall::kSuccess);
    EXPECT_EQ(action.output(QStringLiteral("CurrentTransportState")), QStringLiteral("PLAYING"));
    EXPECT_EQ(action.output(QStringLiteral("CurrentSpeed")), QStringLiteral("1"));

    // 85,000 nested elements (all the answer's size cap holds) inside an argument and inside a
    // fault's detail: read in one loop, they neither overflow the stack nor pass for an answer.
    const QByteArray nested = QByteArray("<a>").repeated(85'000);
    action = send(RawTestServer::http(
        200,
        envelope("<u:GetTransportInfoResponse xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">"
                 "<CurrentTransportState>" +
                 nested + "</CurrentTransportState></u:GetTransportInfoResponse>"),
        kXml));
    EXPECT_EQ(action.result, ORNXUPnPActionCall::kFailure);
    action =
        send(RawTestServer::http(500, envelope("<s:Fault><detail>" + nested + "</detail></s:Fault>"), kXml));
    EXPECT_EQ(action.result, ORNXUPnPActionCall::kFailure);
    EXPECT_EQ(action.errorCode, 0);
}

// A control URL comes from a device: one on this machine is never posted to, whatever form its
// host takes, a name that resolves to it included.
TEST_F(UPnPLibraryAnswers, ControlUrlsOnThisMachineAreNeverPostedTo)
{
    const auto answer = [](const RawTestServer::Request&) { return RawTestServer::http(200, "no"); };
    RawTestServer v4(answer, RawTestServer::Role::LocalService);
    RawTestServer v6(answer, RawTestServer::Role::LocalService, QHostAddress(QHostAddress::LocalHostIPv6));
    RawTestServer own(answer, RawTestServer::Role::LocalService, QHostAddress(hosts->host(1).address));
    QStringList urls = {v4.baseURL(), QStringLiteral("http://2130706433:%1").arg(v4.port()),
                        QStringLiteral("http://localhost:%1").arg(v4.port()), v6.baseURL(), own.baseURL()};
    // This machine's own name resolves to loopback here: only the check of the resolved
    // address stops it.
    const QString name = QHostInfo::localHostName();
    const auto resolved = QHostInfo::fromName(name).addresses();
    if (!resolved.isEmpty() && resolved.first() == QHostAddress(QHostAddress::LocalHost))
        urls << QStringLiteral("http://%1:%2").arg(name).arg(v4.port());
    // Our own HTTP server's port is no exception: it listens on every address of this machine.
    RawTestServer ourServer(answer, RawTestServer::Role::LocalService, QHostAddress(QHostAddress::Any));
    ORNXFetchTarget::allowOwnServer(ourServer.port());
    for (const QString& host : {QStringLiteral("127.0.0.1"), QStringLiteral("[::1]"), hosts->host(1).address})
        urls << QStringLiteral("http://%1:%2").arg(host).arg(ourServer.port());
    for (const QString& url : urls) {
        SCOPED_TRACE(url.toStdString());
        const auto action = send(RawTestServer::http(200, "unused"), QUrl(url + QStringLiteral("/control")));
        EXPECT_EQ(action.result, ORNXUPnPActionCall::kFailure);
    }
    ORNXFetchTarget::forgetOwnServer(ourServer.port());
    EXPECT_TRUE(v4.requests().empty());
    EXPECT_TRUE(v6.requests().empty());
    EXPECT_TRUE(own.requests().empty());
    EXPECT_TRUE(ourServer.requests().empty());
}

TEST_F(UPnPLibraryAnswers, AnIPv6DevicesHostHeaderIsInBrackets)
{
    RawTestServer tv6(
        [this](const RawTestServer::Request&) {
            std::lock_guard lock(mutex);
            return next;
        },
        RawTestServer::Role::Upstream, QHostAddress(QHostAddress::LocalHostIPv6));
    ASSERT_NE(tv6.port(), 0);
    const auto action = send(RawTestServer::http(500, fault(701, "Transition not available"), kXml),
                             QUrl(tv6.baseURL() + QStringLiteral("/control")));
    EXPECT_EQ(action.errorCode, 701);
    const auto requests = tv6.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().header("HOST"), QStringLiteral("[::1]:%1").arg(tv6.port()).toUtf8());
}

}  // namespace

// What a renderer answers reaches the caller through the UPnP library: the output arguments
// of a success, and the device's own error code and text of a SOAP fault (the texts the
// user is shown and the 401 refusal hang on them). The renderer is a scripted HTTP server
// in a private test host, so every answer takes the library's real road.
#include <gtest/gtest.h>

#include <QUrl>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "dlna/ORNXUPnPLibrary.h"
#include "support/NetnsHosts.h"
#include "support/RawTestServer.h"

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

    // Sends GetTransportInfo to the scripted renderer, which answers `answer`.
    ORNXUPnPActionCall send(const RawTestServer::Answer& answer)
    {
        {
            std::lock_guard lock(mutex);
            next = answer;
        }
        ORNXUPnPActionCall action;
        action.name = QStringLiteral("GetTransportInfo");
        action.serviceType = QStringLiteral("urn:schemas-upnp-org:service:AVTransport:1");
        action.controlURL = QUrl(tv->baseURL() + QStringLiteral("/control"));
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
        doneCv.wait_for(lock, std::chrono::seconds(60), [&] { return result.has_value(); });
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

}  // namespace

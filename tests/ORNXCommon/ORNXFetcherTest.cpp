// The fetch policy against loopback servers, one plain and one TLS: which URLs and redirects
// are fetched, the redirect and size caps, the time-out on the clock, and what reaches the
// handlers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "CommonTestPrinters.h"
#include "ORNXCommon/ORNXFetchTarget.h"
#include "ORNXCommon/ORNXFetcher.h"
#include "ORNXCommon/ORNXNetworkAccess.h"
#include "ScriptedHttpServer.h"
#include "platform/Clock.h"
#include "platform/Guarded.h"
#include "platform/MainThread.h"
#include "support/ChildProcess.h"
#include "support/RunLoop.h"
#include "support/TimeScale.h"

namespace {

using Request = ScriptedHttpServer::Request;
using Response = ScriptedHttpServer::Response;

// The size cap of these tests; every answer that should pass is far smaller.
constexpr qint64 kCap = 1000;

Response redirect(int status, const QByteArray& location)
{
    Response response;
    response.status = status;
    response.headers = {{"Location", location}};
    return response;
}

// The answers of both servers by path; `peer` is the other server's base URL.
Response route(const Request& request, const QByteArray& peer)
{
    const QString path = request.path();
    if (path == QLatin1String("/chain")) return redirect(301, "/chain2");
    if (path == QLatin1String("/chain2")) return redirect(302, "/ok");
    if (path == QLatin1String("/loop")) return redirect(302, "/loop");
    if (path == QLatin1String("/to-peer")) return redirect(302, peer + "/ok");
    if (path == QLatin1String("/see-other")) return redirect(303, "/echo");
    if (path == QLatin1String("/found")) return redirect(302, "/echo");
    if (path == QLatin1String("/temporary")) return redirect(307, "/echo");
    Response response;
    if (path == QLatin1String("/ok")) {
        response.body = "hello";
    } else if (path == QLatin1String("/echo")) {
        response.body = request.method + ' ' + request.body;
    } else if (path == QLatin1String("/announced-big")) {
        // The head announces more than the cap and the body never comes.
        response.headers = {{"Content-Length", QByteArray::number(100 * kCap)}};
        response.body = "x";
        response.keepOpen = true;
    } else if (path == QLatin1String("/streamed-big")) {
        response.body = QByteArray(64 * kCap, 'x');
        response.omitContentLength = true;
    } else if (path == QLatin1String("/missing")) {
        response.status = 404;
        response.body = "missing";
    } else if (path == QLatin1String("/broken")) {
        response.status = 500;
    } else if (path == QLatin1String("/silent")) {
        response.neverAnswer = true;
    } else if (path == QLatin1String("/close")) {
        response.closeWithoutAnswer = true;
    }
    return response;
}

// What the handlers saw, on the thread they ran on.
struct Outcome {
    std::vector<int> redirectStatuses;
    int responses = 0;
    QByteArray streamed;
    bool finished = false;
    bool offMainThread = false;
    ORNXFetchResult result;
};

class ORNXFetcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ScriptedHttpServer::trustCertificate());
        ASSERT_TRUE(plain.ok());
        ASSERT_TRUE(tls.ok());
        plainBase->set(plain.baseURL().toUtf8());
        tlsBase->set(tls.baseURL().toUtf8());
    }

    static ORNXFetchPolicy capped()
    {
        ORNXFetchPolicy policy;
        policy.maxBytes = kCap;
        return policy;
    }

    // Starts a fetch whose handlers record into an Outcome, on the main thread.
    std::shared_ptr<ORNXFetcher> start(const ORNXFetchRequest& request, const ORNXFetchPolicy& policy,
                                       const std::shared_ptr<Outcome>& outcome, bool stream = false)
    {
        ORNXFetcher::Handlers handlers;
        handlers.redirected = [outcome](const ORNXFetchResult::Redirect& redirect) {
            outcome->offMainThread |= !orv::MainThread::isMainThread();
            outcome->redirectStatuses.push_back(redirect.status);
        };
        handlers.receivedResponse = [outcome](const ORNXURLResponse&) {
            outcome->offMainThread |= !orv::MainThread::isMainThread();
            ++outcome->responses;
        };
        if (stream) {
            handlers.receivedData = [outcome](const QByteArray& data) {
                outcome->offMainThread |= !orv::MainThread::isMainThread();
                outcome->streamed += data;
            };
        }
        handlers.finished = [outcome](const ORNXFetchResult& result) {
            outcome->offMainThread |= !orv::MainThread::isMainThread();
            outcome->finished = true;
            outcome->result = result;
        };
        return ORNXFetcher::start(request, policy, std::move(handlers), QCoreApplication::instance());
    }

    Outcome fetch(const ORNXFetchRequest& request, const ORNXFetchPolicy& policy, bool stream = false)
    {
        auto outcome = std::make_shared<Outcome>();
        auto fetcher = start(request, policy, outcome, stream);
        EXPECT_TRUE(testing_support::runUntil([&] { return outcome->finished; }, 20000))
            << request.request.url().toString().toStdString();
        return *outcome;
    }

    QUrl url(bool secure, const char* path) const
    {
        return QUrl((secure ? tls : plain).baseURL() + QLatin1String(path));
    }

    // Each server's base URL, known once both listen and read by the other server's thread.
    std::shared_ptr<orv::Guarded<QByteArray>> plainBase = std::make_shared<orv::Guarded<QByteArray>>();
    std::shared_ptr<orv::Guarded<QByteArray>> tlsBase = std::make_shared<orv::Guarded<QByteArray>>();
    ScriptedHttpServer plain{[peer = tlsBase](const Request& r) { return route(r, peer->snapshot()); }};
    ScriptedHttpServer tls{[peer = plainBase](const Request& r) { return route(r, peer->snapshot()); }, true};
};

struct PolicyCase {
    const char* name;
    bool secure;  // starts at the TLS server
    const char* path;
    std::function<void(ORNXFetchPolicy&)> adjust;  // from the list rules with a small cap
    int error;                                     // 0: none
    int status;                                    // of the final answer (0: none arrived)
    int plainRequests;                             // -1: not counted (a client may retry a lost connection)
    int tlsRequests;
    const char* body = nullptr;  // the collected body, when checked
    const char* method = "GET";
    bool stream = false;  // the body goes to receivedData
};

void PrintTo(const PolicyCase& c, std::ostream* os)
{
    *os << c.name;
}

void allowHttp(ORNXFetchPolicy& p)
{
    p.httpsOnly = false;
}

class ORNXFetchPolicyTest : public ORNXFetcherTest, public testing::WithParamInterface<PolicyCase> {};

TEST_P(ORNXFetchPolicyTest, FetchesWhatThePolicyAllowsAndNothingElse)
{
    const PolicyCase& c = GetParam();
    ORNXFetchPolicy policy = capped();
    if (c.adjust) c.adjust(policy);
    const quint64 requestsBefore = ORNXNetworkAccess::requestCount();
    const Outcome outcome = fetch({QNetworkRequest(url(c.secure, c.path)), c.method, {}}, policy, c.stream);

    EXPECT_EQ(outcome.result.error ? outcome.result.error->code : 0, c.error);
    EXPECT_EQ(outcome.result.response.statusCode, c.status);
    EXPECT_EQ(outcome.responses, c.status ? 1 : 0);
    if (c.plainRequests >= 0) {
        EXPECT_EQ(plain.requestCount(), size_t(c.plainRequests));
    }
    if (c.tlsRequests >= 0) {
        EXPECT_EQ(tls.requestCount(), size_t(c.tlsRequests));
    }
    if (c.plainRequests == 0 && c.tlsRequests == 0) {
        EXPECT_EQ(ORNXNetworkAccess::requestCount(), requestsBefore) << "refused before any request";
    }
    if (c.body) {
        EXPECT_EQ(outcome.result.body, QByteArray(c.body));
    }
    if (c.error) {
        EXPECT_TRUE(outcome.result.body.isEmpty());
    }
    EXPECT_LE(outcome.streamed.size(), kCap);
    EXPECT_EQ(outcome.result.redirects.size(), qsizetype(outcome.redirectStatuses.size()));
    EXPECT_FALSE(outcome.offMainThread);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ORNXFetchPolicyTest,
    testing::Values(
        PolicyCase{"HttpIsRefusedBeforeAnyRequest", false, "/ok", {}, ORNXURLError::UnsupportedURL, 0, 0, 0},
        PolicyCase{"HttpsIsFetched", true, "/ok", {}, 0, 200, 0, 1, "hello"},
        PolicyCase{"RedirectToHttpIsRefused", true, "/to-peer", {}, ORNXURLError::UnsupportedURL, 0, 0, 1},
        PolicyCase{"DowngradeIsRefusedWhereHttpIsAllowed", true, "/to-peer", allowHttp,
                   ORNXURLError::UnsupportedURL, 0, 0, 1},
        PolicyCase{"DowngradeIsFollowedWhenAllowed", true, "/to-peer",
                   [](ORNXFetchPolicy& p) {
                       p.httpsOnly = false;
                       p.allowsDowngrade = true;
                   },
                   0, 200, 1, 1, "hello"},
        PolicyCase{"UpgradeIsFollowed", false, "/to-peer", allowHttp, 0, 200, 1, 1, "hello"},
        PolicyCase{"ChainWithinTheRedirectCap", true, "/chain",
                   [](ORNXFetchPolicy& p) { p.maxRedirects = 2; }, 0, 200, 0, 3, "hello"},
        PolicyCase{"RedirectCapEndsALoop", true, "/loop", [](ORNXFetchPolicy& p) { p.maxRedirects = 3; },
                   ORNXURLError::HTTPTooManyRedirects, 0, 0, 4},
        PolicyCase{"RedirectIsTheAnswerWhenNotFollowed", true, "/chain",
                   [](ORNXFetchPolicy& p) { p.followRedirects = false; }, 0, 301, 0, 1},
        PolicyCase{"SizeCapByContentLength",
                   true,
                   "/announced-big",
                   {},
                   ORNXURLError::DataLengthExceedsMaximum,
                   200,
                   0,
                   1},
        PolicyCase{
            "ContentLengthOfAHeadAnswerIsNoBody", true, "/announced-big", {}, 0, 200, 0, 1, "", "HEAD"},
        PolicyCase{"SizeCapWhileCollecting",
                   true,
                   "/streamed-big",
                   {},
                   ORNXURLError::DataLengthExceedsMaximum,
                   200,
                   0,
                   1},
        PolicyCase{"SizeCapWhileStreaming",
                   true,
                   "/streamed-big",
                   {},
                   ORNXURLError::DataLengthExceedsMaximum,
                   200,
                   0,
                   1,
                   nullptr,
                   "GET",
                   true},
        PolicyCase{"ErrorStatusIsAnAnswer", true, "/missing", {}, 0, 404, 0, 1, "missing"},
        PolicyCase{"ServerErrorIsAnAnswer", true, "/broken", {}, 0, 500, 0, 1},
        PolicyCase{
            "LostConnectionIsAnError", true, "/close", {}, ORNXURLError::NetworkConnectionLost, 0, 0, -1}),
    [](const testing::TestParamInfo<PolicyCase>& info) { return info.param.name; });

TEST_F(ORNXFetcherTest, RedirectsRepeatAPostOnlyFor307)
{
    const struct {
        const char* path;
        const char* echo;
    } cases[] = {{"/see-other", "GET "}, {"/found", "GET "}, {"/temporary", "POST data"}};
    for (const auto& c : cases) {
        QNetworkRequest request(url(true, c.path));
        // Set by hand, as web-method calls do: a GET must not carry them on.
        request.setRawHeader("Content-length", "4");
        request.setRawHeader("Content-type", "text/plain");
        const Outcome outcome = fetch({request, "POST", "data"}, capped());
        EXPECT_FALSE(outcome.result.error.has_value()) << c.path;
        EXPECT_EQ(outcome.result.body, QByteArray(c.echo)) << c.path;
        EXPECT_EQ(outcome.result.finalURL(), url(true, "/echo"));
        EXPECT_EQ(outcome.result.isTemporary(), QByteArray(c.path) != "/see-other") << c.path;
    }
}

// A fetch on a television's behalf reaches this machine only at our own server's port, and
// only for a URL the app produced: a device's description naming our server is refused.
TEST_F(ORNXFetcherTest, ADevicesURLNeverReachesOurOwnServer)
{
    ORNXFetchPolicy policy = capped();
    policy.httpsOnly = false;
    policy.refusesLocalTargets = true;
    ORNXFetchTarget::allowOwnServer(plain.port());  // the plain server stands for ours
    const Outcome refused = fetch({QNetworkRequest(url(false, "/ok")), "GET", {}}, policy);
    EXPECT_EQ(refused.result.error ? refused.result.error->code : 0, ORNXURLError::UnsupportedURL);
    EXPECT_EQ(plain.requestCount(), 0u);

    policy.reachesOwnServer = true;
    const Outcome relayed = fetch({QNetworkRequest(url(false, "/ok")), "GET", {}}, policy);
    EXPECT_FALSE(relayed.result.error.has_value());
    EXPECT_EQ(relayed.result.body, QByteArray("hello"));
    EXPECT_EQ(plain.requestCount(), 1u);
    ORNXFetchTarget::forgetOwnServer(plain.port());
}

// Another server's redirect never leads to our own server, even in a fetch whose own URL may
// go there: a request from this machine counts as the machine's own at our server. Our own
// server's redirects and answers stay the app's own.
TEST_F(ORNXFetcherTest, OnlyOurOwnServerMayRedirectToOurOwnServer)
{
    const QByteArray ours = plain.baseURL().toUtf8();
    const QByteArray port = QByteArray::number(plain.port());
    // Where the other server redirects: /<status>/<index in this list>.
    const std::vector<QByteArray> targets = {"http://127.0.0.1:" + port + "/ok",
                                             "http://[::ffff:127.0.0.1]:" + port + "/ok"};
    const QHostAddress lan(QStringLiteral("127.0.0.2"));  // stands for a server on the LAN
    ScriptedHttpServer other(
        [&](const Request& request) {
            const QString path = request.path();
            if (path == QLatin1String("/ok")) return route(request, {});
            return redirect(path.section(QLatin1Char('/'), 1, 1).toInt(),
                            targets.at(size_t(path.section(QLatin1Char('/'), 2, 2).toInt())));
        },
        false, lan);
    ASSERT_TRUE(other.ok());
    ORNXFetchTarget::allowEndpointForTesting(lan, other.port());
    ORNXFetchTarget::allowOwnServer(plain.port());  // the plain server stands for ours
    ORNXFetchPolicy policy = capped();
    policy.httpsOnly = false;
    policy.refusesLocalTargets = true;
    policy.reachesOwnServer = true;
    const auto get = [&](const QString& url) {
        return fetch({QNetworkRequest(QUrl(url)), "GET", {}}, policy).result;
    };
    for (const int status : {302, 307}) {
        for (size_t i = 0; i < targets.size(); ++i) {
            SCOPED_TRACE((QByteArray::number(status) + " to " + targets[i]).toStdString());
            const ORNXFetchResult refused =
                get(other.baseURL() + QStringLiteral("/%1/%2").arg(status).arg(i));
            EXPECT_EQ(refused.error ? refused.error->code : 0, ORNXURLError::UnsupportedURL);
        }
    }
    EXPECT_EQ(plain.requestCount(), 0u);

    // Our own server redirecting to itself, and answering: the app's own.
    const ORNXFetchResult own = get(QString::fromUtf8(ours) + QStringLiteral("/chain"));
    EXPECT_FALSE(own.error.has_value());
    EXPECT_EQ(own.body, QByteArray("hello"));
    EXPECT_TRUE(own.answeredByOwnServer);
    const ORNXFetchResult remote = get(other.baseURL() + QStringLiteral("/ok"));
    EXPECT_EQ(remote.body, QByteArray("hello"));
    EXPECT_FALSE(remote.answeredByOwnServer);
    ORNXFetchTarget::forgetOwnServer(plain.port());
    ORNXFetchTarget::forgetEndpointForTesting(lan, other.port());
}

// A device's URL that names an address is fetched at that address, with no lookup of it (a
// name server would be asked for the address's name). silent_name_server_test.sh runs this
// against a name server that never answers and counts what it is asked; the server is not on
// 127.0.0.1, whose name the resolver knows without asking.
TEST_F(ORNXFetcherTest, ADevicesURLThatNamesAnAddressIsFetchedThere)
{
    const QHostAddress device(QStringLiteral("127.0.0.2"));
    ScriptedHttpServer server([](const Request& r) { return route(r, {}); }, false, device);
    ASSERT_TRUE(server.ok());
    ORNXFetchTarget::allowEndpointForTesting(device, server.port());
    ORNXFetchPolicy policy = capped();
    policy.httpsOnly = false;
    policy.refusesLocalTargets = true;
    const Outcome outcome =
        fetch({QNetworkRequest(QUrl(server.baseURL() + QStringLiteral("/ok"))), "GET", {}}, policy);
    ORNXFetchTarget::forgetEndpointForTesting(device, server.port());
    EXPECT_FALSE(outcome.result.error.has_value());
    EXPECT_EQ(outcome.result.body, QByteArray("hello"));
}

TEST_F(ORNXFetcherTest, ASilentServerTimesOutOnTheClock)
{
    orv::FakeClock clock;
    orv::ScopedClock installed(clock);
    ORNXFetchPolicy policy = capped();
    policy.timeoutNs = 5'000'000'000;
    auto outcome = std::make_shared<Outcome>();
    auto fetcher = start({QNetworkRequest(url(true, "/silent")), "GET", {}}, policy, outcome);
    // The time-out is armed before the request goes out.
    ASSERT_TRUE(testing_support::runUntil([&] { return tls.requestCount() == 1; }));

    clock.advance(policy.timeoutNs - 1);
    ASSERT_TRUE(testing_support::runMainThreadUntilIdle());  // a report would be waiting by now
    EXPECT_FALSE(outcome->finished);

    clock.advance(1);
    ASSERT_TRUE(testing_support::runUntil([&] { return outcome->finished; }));
    ASSERT_TRUE(outcome->result.error.has_value());
    EXPECT_EQ(outcome->result.error->code, ORNXURLError::TimedOut);
    EXPECT_TRUE(testing_support::runUntil([&] { return tls.openConnectionCount() == 0; }))
        << "the request's connection ends with it";
}

// A fetch given up by its caller ends its request's connection too, not only its handlers.
TEST_F(ORNXFetcherTest, ACancelledFetchClosesItsConnection)
{
    auto outcome = std::make_shared<Outcome>();
    auto fetcher = start({QNetworkRequest(url(true, "/silent")), "GET", {}}, capped(), outcome);
    ASSERT_TRUE(testing_support::runUntil([&] { return tls.requestCount() == 1; }));
    EXPECT_EQ(tls.openConnectionCount(), 1);
    fetcher->cancel();
    EXPECT_TRUE(testing_support::runUntil([&] { return tls.openConnectionCount() == 0; }));
    EXPECT_FALSE(outcome->finished);
}

TEST_F(ORNXFetcherTest, CancelInsideAHandlerEndsEveryLaterCall)
{
    auto outcome = std::make_shared<Outcome>();
    auto holder = std::make_shared<std::shared_ptr<ORNXFetcher>>();
    ORNXFetcher::Handlers handlers;
    handlers.receivedResponse = [outcome, holder](const ORNXURLResponse&) {
        ++outcome->responses;
        (*holder)->cancel();
    };
    handlers.receivedData = [outcome](const QByteArray& data) { outcome->streamed += data; };
    handlers.finished = [outcome](const ORNXFetchResult&) { outcome->finished = true; };
    ORNXFetchPolicy policy;  // no cap in the way: the body would flow
    *holder = ORNXFetcher::start({QNetworkRequest(url(true, "/streamed-big")), "GET", {}}, policy,
                                 std::move(handlers), QCoreApplication::instance());
    ASSERT_TRUE(testing_support::runUntil([&] { return outcome->responses == 1; }));
    testing_support::runFor(100);
    EXPECT_TRUE(outcome->streamed.isEmpty());
    EXPECT_FALSE(outcome->finished);
    holder->reset();  // the handlers hold the holder
}

}  // namespace

namespace {

constexpr char kReportThreadsAtExit[] = "ORNX_TEST_REPORT_THREADS_AT_EXIT";

// The names of the process's threads besides the calling one.
std::vector<QByteArray> otherThreadNames()
{
    std::vector<QByteArray> names;
    const QString self = QString::number(gettid());
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (tid == self) continue;
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly)) names.push_back(comm.readAll().trimmed());
    }
    return names;
}

bool isNetworkingThread(const QByteArray& name)
{
    return name.startsWith("Orvantide Netw") || name.startsWith("QNetworkAccessM");
}

// Writes the name of every thread still there once main returned. A thread that was joined
// may still be seen for a moment while the C library ends it: such a one is waited for.
void reportThreadsAtExit()
{
    constexpr int kEndingThreadGraceMs = 2000;
    std::vector<QByteArray> names = otherThreadNames();
    for (int waited = 0; waited < testing_support::scaledMs(kEndingThreadGraceMs) &&
                         std::any_of(names.begin(), names.end(), isNetworkingThread);
         waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        names = otherThreadNames();
    }
    for (const QByteArray& name : names) std::printf("thread at exit: %s\n", name.constData());
    std::fflush(stdout);
}

// Run by the next test in a child process after a fetch: sets up the report.
TEST_F(ORNXFetcherTest, ChildReportsThreadsAtExit)
{
    if (!qEnvironmentVariableIsSet(kReportThreadsAtExit)) GTEST_SKIP() << "only in the child";
    EXPECT_FALSE(fetch({QNetworkRequest(url(true, "/echo")), "GET", {}}, capped()).result.error.has_value());
    std::atexit(reportThreadsAtExit);
}

// Threads that run on while the process exits race its teardown (a rare crash at exit): the
// network thread, with the access manager and Qt's HTTP thread it keeps, ends with the
// application object.
TEST(ORNXFetcherExitTest, NoNetworkThreadOutlivesTheApplication)
{
    const auto result = testing_support::ChildProcess::run(
        QStringLiteral("env"), {QStringLiteral("%1=1").arg(QLatin1String(kReportThreadsAtExit)),
                                QCoreApplication::applicationFilePath(),
                                QStringLiteral("--gtest_filter=ORNXFetcherTest.ChildReportsThreadsAtExit")});
    ASSERT_TRUE(result.finished);
    ASSERT_EQ(result.exitCode, 0) << result.out.toStdString();
    ASSERT_TRUE(result.out.contains("[  PASSED  ] 1 test")) << result.out.toStdString();
    for (const QByteArray& line : result.out.split('\n')) {
        if (!line.startsWith("thread at exit: ")) continue;
        const QByteArray name = line.mid(int(strlen("thread at exit: ")));
        EXPECT_FALSE(isNetworkingThread(name)) << name.constData();
    }
}

constexpr char kLeaveAFetchRunning[] = "ORNX_TEST_LEAVE_A_FETCH_RUNNING";

std::weak_ptr<ORNXFetcher>& fetchLeftRunning()
{
    static auto* fetch = new std::weak_ptr<ORNXFetcher>;  // read after main returned
    return *fetch;
}

// Run by the next test in a child process: leaves a fetch waiting for a silent server.
TEST_F(ORNXFetcherTest, ChildLeavesAFetchRunningAtExit)
{
    if (!qEnvironmentVariableIsSet(kLeaveAFetchRunning)) GTEST_SKIP() << "only in the child";
    // A listener that takes the connection and never answers, open until the process ends
    // (the test's servers go with the test, which would end the fetch).
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const QUrl silent(QStringLiteral("https://127.0.0.1:%1/silent").arg(ntohs(address.sin_port)));
    auto outcome = std::make_shared<Outcome>();
    fetchLeftRunning() = start({QNetworkRequest(silent), "GET", {}}, capped(), outcome);
    ASSERT_TRUE(testing_support::runUntil([&] {
        pollfd connection{listener, POLLIN, 0};
        return ::poll(&connection, 1, 0) == 1;
    }));
    std::atexit([] {
        std::printf("fetch at exit: %s\n", fetchLeftRunning().expired() ? "gone" : "still there");
        std::fflush(stdout);
    });
}

// A fetch still waiting when the process ends can never finish: it ends with the network
// thread instead of holding itself (and its request and handlers) to the end.
TEST(ORNXFetcherExitTest, AFetchStillRunningEndsWithTheNetworkThread)
{
    const auto result = testing_support::ChildProcess::run(
        QStringLiteral("env"),
        {QStringLiteral("%1=1").arg(QLatin1String(kLeaveAFetchRunning)),
         QCoreApplication::applicationFilePath(),
         QStringLiteral("--gtest_filter=ORNXFetcherTest.ChildLeavesAFetchRunningAtExit")});
    ASSERT_TRUE(result.finished);
    ASSERT_EQ(result.exitCode, 0) << result.out.toStdString();
    EXPECT_TRUE(result.out.contains("fetch at exit: gone")) << result.out.toStdString();
}

}  // namespace

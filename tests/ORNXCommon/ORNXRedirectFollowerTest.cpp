#include <gtest/gtest.h>

#include "CommonTestPrinters.h"
#include "ORNXCommon/ORNXRedirectFollower.h"
#include "ScriptedHttpServer.h"
#include "support/RunLoop.h"

namespace {

using Response = ScriptedHttpServer::Response;

Response redirect(int status, const QByteArray& location)
{
    Response response;
    response.status = status;
    response.headers = {{"Location", location}};
    return response;
}

// Redirect chains, a loop, media and HTML answers by path.
Response route(const ScriptedHttpServer::Request& request)
{
    const QString path = request.path();
    if (path == QLatin1String("/a")) return redirect(301, "/b");
    if (path == QLatin1String("/b")) return redirect(302, "/video");
    if (path == QLatin1String("/permanent")) return redirect(301, "/video");
    if (path == QLatin1String("/temporary")) return redirect(307, "/video");
    if (path == QLatin1String("/loop")) return redirect(302, "/loop");
    Response response;
    if (path == QLatin1String("/video")) {
        response.headers = {{"Content-Type", "video/mp4"}, {"CONTENTFEATURES.DLNA.ORG", "DLNA.ORG_OP=01"}};
        response.body = QByteArray(64 * 1024, 'v');
        response.keepOpen = true;  // the body never ends: the report must not wait for it
        return response;
    }
    if (path == QLatin1String("/page")) {
        response.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        response.body = "<html>moved</html>";
        return response;
    }
    response.status = 404;
    response.headers = {{"Content-Type", "video/mp4"}};
    return response;
}

struct Result {
    bool reported = false;
    bool failed = false;
    QUrl destination;
    std::optional<ORNXURLError> error;
};

struct DelegateRecorder : RedirectFollowerDelegate {
    Result result;
    void redirectFollowerFoundDestinationURL(ORNXRedirectFollower&, const QUrl& url) override
    {
        result.reported = true;
        result.destination = url;
    }
    void redirectFollowerFailedWithError(ORNXRedirectFollower&, const ORNXURLError& error) override
    {
        result.failed = true;
        result.error = error;
    }
};

class ORNXRedirectFollowerTest : public ::testing::Test {
protected:
    ScriptedHttpServer server{route};
    QUrl url(const char* path) const { return QUrl(server.baseURL() + QLatin1String(path)); }
};

TEST_F(ORNXRedirectFollowerTest, ReportsTheLastURLAndWhetherTheLastRedirectWasTemporary)
{
    const struct {
        const char* path;
        const char* destination;
        bool temporary;
    } cases[] = {
        {"/a", "/video", true},  // 301 -> 302 -> 200
        {"/permanent", "/video", false}, {"/temporary", "/video", true}, {"/video", "/video", false},
        {"/missing", "/missing", false},  // an HTTP error is a final response too
    };
    for (const auto& c : cases) {
        auto follower = ORNXRedirectFollower::create(url(c.path));
        Result result;
        follower->resolveWithBlock(
            [&](ORNXRedirectFollower&, const QUrl& destination) {
                result.reported = true;
                result.destination = destination;
            },
            QStringLiteral("user data"));
        ASSERT_TRUE(testing_support::runUntil([&] { return result.reported; })) << c.path;
        EXPECT_EQ(result.destination, url(c.destination)) << c.path;
        EXPECT_EQ(follower->isDestURLTemporary(), c.temporary) << c.path;
        EXPECT_EQ(follower->userData().toString(), QStringLiteral("user data"));
    }
}

TEST_F(ORNXRedirectFollowerTest, MediaHeadersAreReportedWithoutReadingTheBody)
{
    auto follower = ORNXRedirectFollower::create(url("/a"));
    auto delegate = std::make_shared<DelegateRecorder>();
    follower->resolveWithDelegate(delegate, QVariant());
    ASSERT_TRUE(testing_support::runUntil([&] { return delegate->result.reported; }));
    EXPECT_EQ(follower->contentType(), QStringLiteral("video/mp4"));
    EXPECT_TRUE(follower->dlnaContentFeatures());
    EXPECT_EQ(follower->dlnaContentFeaturesString(), QStringLiteral("DLNA.ORG_OP=01"));
    ASSERT_TRUE(follower->httpResponse().has_value());
    EXPECT_EQ(follower->httpResponse()->statusCode, 200);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("getcontentFeatures.dlna.org"), QByteArray("1"));
        EXPECT_EQ(request.header("transferMode.dlna.org"), QByteArray("Streaming"));
        EXPECT_EQ(request.header("proxied"), QByteArray("YES"));
        EXPECT_EQ(request.header("User-Agent"), QByteArray(ORNXRedirectFollower::kDefaultUserAgent));
    }
}

TEST_F(ORNXRedirectFollowerTest, HTMLIsReadToItsEnd)
{
    auto follower = ORNXRedirectFollower::create(url("/page"), QString());
    auto delegate = std::make_shared<DelegateRecorder>();
    follower->resolveWithDelegate(delegate, QVariant());
    ASSERT_TRUE(testing_support::runUntil([&] { return delegate->result.reported; }));
    EXPECT_EQ(delegate->result.destination, url("/page"));
    EXPECT_TRUE(follower->contentType().startsWith(QLatin1String("text/html")));
    EXPECT_FALSE(follower->dlnaContentFeatures());
    EXPECT_EQ(server.requests()[0].header("User-Agent"), QByteArray("Mozilla/5.0"))
        << "with an empty user agent none of ours is set: Qt's default goes";
}

TEST_F(ORNXRedirectFollowerTest, ARedirectLoopEndsWithAnErrorThatReachesDelegateAndBlock)
{
    auto follower = ORNXRedirectFollower::create(url("/loop"));
    auto delegate = std::make_shared<DelegateRecorder>();
    follower->resolveWithDelegate(delegate, QVariant());
    ASSERT_TRUE(testing_support::runUntil(
        [&] { return delegate->result.failed || delegate->result.reported; }, 20000));
    EXPECT_TRUE(delegate->result.failed);
    ASSERT_TRUE(delegate->result.error.has_value());
    EXPECT_EQ(delegate->result.error->code, ORNXURLError::HTTPTooManyRedirects);
    EXPECT_LE(server.requestCount(), size_t(ORNXRedirectFollower::kMaxRedirects + 1));

    quint16 closedPort = 0;
    {
        ScriptedHttpServer gone(route);
        closedPort = gone.port();
    }
    bool called = false;
    QUrl destination(QStringLiteral("http://not-empty/"));
    auto refused =
        ORNXRedirectFollower::create(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort)));
    refused->resolveWithBlock(
        [&](ORNXRedirectFollower&, const QUrl& url) {
            called = true;
            destination = url;
        },
        QVariant());
    ASSERT_TRUE(testing_support::runUntil([&] { return called; }));
    EXPECT_TRUE(destination.isEmpty());
    ASSERT_TRUE(refused->error().has_value());
    EXPECT_EQ(refused->error()->code, ORNXURLError::CannotConnectToHost);
}

TEST_F(ORNXRedirectFollowerTest, ChainedFollowerTakesOverTheResult)
{
    auto inner = ORNXRedirectFollower::create(url("/a"));
    auto outer = ORNXRedirectFollower::create(url("/unused"));
    Result result;
    outer->resolveWithBlock(
        [&](ORNXRedirectFollower& f, const QUrl& destination) {
            result.reported = true;
            result.destination = destination;
            EXPECT_EQ(f.contentType(), QStringLiteral("video/mp4"));
        },
        QVariant());
    outer->closeConnection();
    // The outer follower, as the inner one's delegate, reports the inner result once.
    inner->resolveWithDelegate(std::shared_ptr<RedirectFollowerDelegate>(outer, outer.get()), QVariant());
    ASSERT_TRUE(testing_support::runUntil([&] { return result.reported; }));
    EXPECT_EQ(result.destination, url("/video"));
    // Once both reported, nothing but their owners keeps them.
    const std::weak_ptr<ORNXRedirectFollower> innerGone = inner, outerGone = outer;
    inner.reset();
    outer.reset();
    EXPECT_TRUE(innerGone.expired());
    EXPECT_TRUE(outerGone.expired());
}

TEST(ORNXRedirectFollowerProxiedTest, RecognisesTheFollowersMark)
{
    QNetworkRequest request;
    EXPECT_FALSE(ORNXRedirectFollower::isProxied(request));
    request.setRawHeader("proxied", "yes");
    EXPECT_FALSE(ORNXRedirectFollower::isProxied(request));
    request.setRawHeader("proxied", "YES");
    EXPECT_TRUE(ORNXRedirectFollower::isProxied(request));
    EXPECT_TRUE(ORNXRedirectFollower::isProxied(
        ORNXRedirectFollower::create(QUrl(QStringLiteral("http://h/")))->request()));
}

}  // namespace

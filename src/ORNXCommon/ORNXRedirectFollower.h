// Resolves a media URL before it goes to a television: requests it the way a media player
// does (DLNA request headers, a media-player user agent), follows every redirect (at most
// kMaxRedirects, http and https both ways), stops as soon as the final response's headers
// arrived (an HTML page is read to its end first), and reports the final URL with the
// response's content type and DLNA content features. HTTP error statuses are final responses
// like any other.
//
// The request runs through ORNXFetcher; its events, the report included, come to the event
// loop of the thread that called resolve..., once. A failure (network error, too many redirects) reaches the
// delegate's redirectFollowerFailedWithError and the completion block, which then receives an empty URL
// (error() tells why). The follower keeps itself alive until it reported or its connection was
// closed.
#pragma once
#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

#include "ORNXCommon/ORNXFetchResult.h"
#include "ORNXCommon/ORNXURLResponse.h"
#include "ORNXCommon/RedirectFollowerDelegate.h"

class ORNXFetcher;
struct ORNXFetchPolicy;

class ORNXRedirectFollower : public RedirectFollowerDelegate,
                             public std::enable_shared_from_this<ORNXRedirectFollower> {
public:
    using Completion = std::function<void(ORNXRedirectFollower& follower, const QUrl& destination)>;

    // The user agent of a media player that televisions' servers answer as expected.
    static constexpr const char* kDefaultUserAgent =
        "AppleCoreMedia/1.0.0.9A334 (iPad; U; CPU OS 5_0 like Mac OS X; en_us)";
    // A redirect chain must end; browsers give up near this length.
    static constexpr int kMaxRedirects = 20;
    // An HTML answer is read to its end, but no further than this.
    static constexpr qsizetype kMaxHtmlBytes = 1 << 20;
    // A silent server is given up after the platform's default request time-out.
    static constexpr int64_t kTimeoutNs = 60'000'000'000;

    static std::shared_ptr<ORNXRedirectFollower> create(
        const QUrl& url, const QString& userAgent = QLatin1String(kDefaultUserAgent));
    ~ORNXRedirectFollower() override;

    // The delegate is held until the follower is released.
    void resolveWithDelegate(std::shared_ptr<RedirectFollowerDelegate> delegate, const QVariant& userData);
    void resolveWithBlock(Completion completionBlock, const QVariant& userData);
    void closeConnection();
    // The one way a result is reported: the block when there is one, else the delegate.
    void sendToDelegateOrCompletionBlock(ORNXRedirectFollower& follower, const QUrl& url);

    QUrl initialURL() const { return request_.url(); }
    const QNetworkRequest& request() const { return request_; }
    QUrl destinationURL() const { return destinationURL_; }
    bool isDestURLTemporary() const { return isDestURLTemporary_; }
    const std::optional<ORNXURLResponse>& httpResponse() const { return httpResponse_; }
    bool dlnaContentFeatures() const { return dlnaContentFeatures_; }
    QString contentType() const { return contentType_; }
    QString dlnaContentFeaturesString() const { return dlnaContentFeaturesString_; }
    QVariant userData() const { return userData_; }
    QString userAgent() const { return userAgent_; }
    const std::optional<ORNXURLError>& error() const { return error_; }

    // Whether a request carries the follower's mark ("proxied: YES").
    static bool isProxied(const QNetworkRequest& request);

    // As the delegate of another follower (chaining).
    void redirectFollowerFoundDestinationURL(ORNXRedirectFollower& follower, const QUrl& url) override;
    void redirectFollowerFailedWithError(ORNXRedirectFollower& follower, const ORNXURLError& error) override;

private:
    ORNXRedirectFollower(const QUrl& url, const QString& userAgent);
    static ORNXFetchPolicy policy();
    void onRedirected(const ORNXFetchResult::Redirect& redirect);
    void onResponse(const ORNXURLResponse& response);
    void onData(const QByteArray& piece);
    void onFinished(const ORNXFetchResult& result);
    void takeFinalResponse(const ORNXURLResponse& response);
    void report();
    void fail(const ORNXURLError& error);

    QNetworkRequest request_;
    QString userAgent_;
    std::shared_ptr<ORNXFetcher> fetcher_;
    QUrl destinationURL_;
    std::optional<ORNXURLResponse> httpResponse_;
    QString contentType_;
    QString dlnaContentFeaturesString_;
    std::shared_ptr<RedirectFollowerDelegate> delegate_;
    Completion completion_;
    QVariant userData_;
    std::optional<ORNXURLError> error_;
    bool isDestURLTemporary_ = false;
    bool dlnaContentFeatures_ = false;
    bool finalResponseSeen_ = false;
    bool reported_ = false;
    std::shared_ptr<ORNXRedirectFollower> self_;  // held while resolving
};

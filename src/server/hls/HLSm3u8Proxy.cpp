#include "server/hls/HLSm3u8Proxy.h"

#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrlQuery>
#include <future>

#include "ORNXCommon/ORNXFetchTarget.h"
#include "ORNXCommon/ORNXFetcher.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNetworking.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "server/hls/ORNXHLSWrapperContext.h"
#include "server/http/ORNXHTTPConnection.h"

namespace {
const QString kPrefix = QStringLiteral("hlswrapper");

ORNXFetchPolicy wrapperPolicy(HLSm3u8Proxy::OwnServer scope)
{
    ORNXFetchPolicy policy;
    policy.httpsOnly = false;
    policy.allowsDowngrade = true;
    policy.maxBytes = HLSm3u8Proxy::kMaxResourceBytes;
    policy.timeoutNs = HLSm3u8Proxy::kFetchTimeoutNs;
    policy.refusesLocalTargets = true;
    // The app's own playlists and files are wrapped too, where the scope says so.
    policy.reachesOwnServer = scope == HLSm3u8Proxy::OwnServer::Reachable;
    return policy;
}
}  // namespace

QUrl HLSm3u8Proxy::encodeToLocalURL(const QUrl& remoteURL, const ORNXHLSWrapperContext& context,
                                    OwnServer scope)
{
    const QString remote = remoteURL.toString(QUrl::FullyEncoded);
    if (remote.contains(QLatin1String("ORNXNoProxy")) && providesCORS(remoteURL, scope)) return remoteURL;
    const QStringList components = remoteURL.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString name = components.isEmpty() ? QStringLiteral("data.ts") : components.last().toLower();
    QString base = ORNXSDKFacade::serverURL();
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    const QByteArray src = QUrl::toPercentEncoding(QString::fromLatin1(remote.toUtf8().toBase64()));
    return QUrl(base + QLatin1Char('/') + kPrefix + QLatin1Char('/') + context.sign(remote, scope) +
                    QLatin1Char('/') + QString::fromUtf8(QUrl::toPercentEncoding(name)) +
                    QStringLiteral("?src=") + QString::fromLatin1(src),
                QUrl::StrictMode);
}

QUrl HLSm3u8Proxy::decodeTORemoteURL(const QUrl& wrapperURL, std::shared_ptr<ORNXHLSWrapperContext>* signer,
                                     OwnServer* scope)
{
    const QUrlQuery query(wrapperURL);
    const auto items = query.queryItems(QUrl::FullyDecoded);
    if (items.isEmpty() || items.first().second.isEmpty()) {
        ORNXLogClass(
            "HLSm3u8Proxy",
            QStringLiteral("We should not get here: no remote URL in %1").arg(wrapperURL.toString()));
        return {};
    }
    const auto decoded = QByteArray::fromBase64Encoding(items.first().second.toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return {};
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(*decoded);
    if (utf8.hasError()) return {};
    const QStringList components = wrapperURL.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const qsizetype at = components.indexOf(kPrefix);
    if (at < 0 || at + 1 >= components.size()) return {};
    OwnServer signedScope = OwnServer::Refused;
    auto context = ORNXHLSWrapperContext::signerOf(text, components.at(at + 1), &signedScope);
    if (!context) return {};
    const QUrl remote(text, QUrl::StrictMode);
    if (!remote.isValid() ||
        (remote.scheme() != QLatin1String("http") && remote.scheme() != QLatin1String("https")))
        return {};
    if (signer) *signer = std::move(context);
    if (scope) *scope = signedScope;
    return remote;
}

bool HLSm3u8Proxy::providesCORS(const QUrl& url, OwnServer scope)
{
    if (ORNXNetworking::isNetworkThread()) return false;
    ORNXFetchRequest request;
    request.request = QNetworkRequest(url);
    request.request.setRawHeader("Origin", kProbeOrigin);
    request.request.setRawHeader("Access-Control-Request-Method", "GET");
    request.method = "OPTIONS";
    auto promise = std::make_shared<std::promise<bool>>();
    auto answer = promise->get_future();
    ORNXFetchPolicy policy = wrapperPolicy(scope);
    policy.wantsBody = [](const ORNXURLResponse&) { return false; };
    ORNXFetcher::Handlers handlers;
    handlers.finished = [promise](const ORNXFetchResult& result) {
        promise->set_value(!result.error && result.response.statusCode != 0 &&
                           result.response.headerValue("Access-Control-Allow-Origin") == "*");
    };
    ORNXFetcher::start(request, policy, std::move(handlers), ORNXNetworking::networkRunLoop());
    return answer.get();
}

void HLSm3u8Proxy::fetch(const QUrl& url, OwnServer scope, FetchCompletion completion)
{
    ORNXFetchRequest request;
    request.request = QNetworkRequest(url);
    ORNXFetcher::Handlers handlers;
    handlers.finished = [completion, url](const ORNXFetchResult& result) {
        if (!result.isSuccess()) {
            ORNXLogClass(
                "HLSm3u8Proxy",
                QStringLiteral("Fetching %1 failed: %2")
                    .arg(url.toString(), result.error
                                             ? result.error->description()
                                             : QStringLiteral("status %1").arg(result.response.statusCode)));
            return completion(std::nullopt, url, false);
        }
        const QUrl finalURL = result.finalURL().isValid() ? result.finalURL() : url;
        // Our own server's answer counts as the app's own only where it did not relay it.
        completion(result.body, finalURL,
                   result.answeredByOwnServer && ORNXHTTPConnection::answersWithAppsOwnContent(finalURL));
    };
    ORNXFetcher::start(request, wrapperPolicy(scope), std::move(handlers), ORNXNetworking::networkRunLoop());
}

void HLSm3u8Proxy::proxyDataForM3U8URL(const QUrl& wrapperURL, Completion completion)
{
    std::shared_ptr<ORNXHLSWrapperContext> signer;
    OwnServer scope = OwnServer::Refused;
    const QUrl remote = decodeTORemoteURL(wrapperURL, &signer, &scope);
    if (!remote.isValid()) return completion(std::nullopt);
    // Not held during the fetch: a playback that ends meanwhile takes its URLs with it.
    fetch(remote, scope,
          [completion, weak = std::weak_ptr(signer)](std::optional<QByteArray> body, QUrl finalURL,
                                                     bool fromOwnServer) {
              const auto context = weak.lock();
              if (!body || !context) return completion(std::nullopt);
              // Only playlists our own server made from the app's own files may send the
              // wrapper back to it.
              completion(rewritePlaylist(*body, finalURL, *context,
                                         fromOwnServer ? OwnServer::Reachable : OwnServer::Refused));
          });
}

QByteArray HLSm3u8Proxy::rewritePlaylist(const QByteArray& body, const QUrl& playlistURL,
                                         const ORNXHLSWrapperContext& context, OwnServer scope)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(body);
    if (utf8.hasError()) return {};
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    static const QRegularExpression uriAttribute(QStringLiteral("URI *= *\"(.*?)\""),
                                                 QRegularExpression::CaseInsensitiveOption);
    const auto wrap = [&](const QString& uri) {
        const QUrl remote = playlistURL.resolved(QUrl(uri));
        if (!ORNXFetchTarget::mayBeAllowed(remote, scope)) {
            // Never signed, so never fetched by the wrapper: the line stays as the source wrote it.
            ORNXLogClass("HLSm3u8Proxy",
                         QStringLiteral("Not wrapping %1: it names this machine or no network host")
                             .arg(remote.toString()));
            return uri;
        }
        return encodeToLocalURL(remote, context, scope).toString(QUrl::FullyEncoded);
    };
    QString out;
    for (const QString& line : text.split(lineBreak)) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('#'))) {
            QString rewritten;
            qsizetype last = 0;
            auto it = uriAttribute.globalMatch(line);
            while (it.hasNext()) {
                const auto match = it.next();
                rewritten += line.mid(last, match.capturedStart() - last);
                rewritten += QStringLiteral("URI=\"") + wrap(match.captured(1)) + QLatin1Char('"');
                last = match.capturedEnd();
            }
            rewritten += line.mid(last);
            out += rewritten + QLatin1Char('\n');
        } else if (!trimmed.isEmpty()) {
            out += wrap(trimmed) + QLatin1Char('\n');
        }
    }
    return out.toUtf8();
}

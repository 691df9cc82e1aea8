#include "server/hls/HLSProxyDataProvider.h"

bool HLSProxyDataProvider::isPlayListOrManifest(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded).toLower().contains(QLatin1String("m3u8"));
}

void HLSProxyDataProvider::proxyURL(const QUrl& wrapperURL, HLSm3u8Proxy::Completion completion)
{
    if (isPlayListOrManifest(wrapperURL))
        return HLSm3u8Proxy::proxyDataForM3U8URL(wrapperURL, std::move(completion));
    HLSm3u8Proxy::OwnServer scope = HLSm3u8Proxy::OwnServer::Refused;
    const QUrl remote = HLSm3u8Proxy::decodeTORemoteURL(wrapperURL, nullptr, &scope);
    if (!remote.isValid()) return completion(std::nullopt);
    HLSm3u8Proxy::fetch(remote, scope, [completion](std::optional<QByteArray> body, QUrl, bool) {
        completion(std::move(body));
    });
}

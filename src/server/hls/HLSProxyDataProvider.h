// Decides how the HLS wrapper serves a wrapped URL: a playlist is fetched and rewritten, any
// other resource fetched as it is.
#pragma once
#include <QUrl>

#include "server/hls/HLSm3u8Proxy.h"

class HLSProxyDataProvider {
public:
    // The lower-cased text of the whole URL (query included) contains "m3u8".
    static bool isPlayListOrManifest(const QUrl& url);
    // The completion runs on the network thread.
    static void proxyURL(const QUrl& wrapperURL, HLSm3u8Proxy::Completion completion);
};

// A remote HLS playlist: the parser, the master-playlist filter and the wrapper's rewrite.
#include <QUrl>

#include "FuzzSupport.h"
#include "server/hls/HLSm3u8Proxy.h"
#include "server/hls/ORNVXHLSManifestFilter.h"
#include "server/hls/ORNXHLSPlaylist.h"
#include "server/hls/ORNXHLSWrapperContext.h"

ORVANTIDE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const QUrl base(QStringLiteral("http://media.invalid/live/index.m3u8"));
    const ORNXHLSPlaylist playlist(base, input);
    (void)playlist.items().size();
    const ORNVXHLSManifestFilter filter(QString::fromUtf8(input));
    (void)filter.stringValue();
    static const auto context = ORNXHLSWrapperContext::create();
    (void)HLSm3u8Proxy::rewritePlaylist(input, base, *context);
    return 0;
}

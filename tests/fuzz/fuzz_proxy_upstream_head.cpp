// The head of an upstream answer as the media proxy reads it, and the body framing it
// derives from it (Content-Length agreement, chunked, none).
#include "FuzzSupport.h"
#include "server/proxy/ORNXProxyUpstream.h"

ORVANTIDE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    ORNXProxyUpstream::Head head;
    if (!ORNXProxyUpstream::parseHead(input, head)) return 0;
    uint64_t length = 0;
    for (const QByteArray& method : {QByteArray("GET"), QByteArray("HEAD")})
        ORNXProxyUpstream::bodyModeOf(head, method, length);
    (void)head.headerValue("Location");
    return 0;
}

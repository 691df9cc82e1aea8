// The embedded server's request head: line by line as the connection splits it, then the
// Range header of the request against a few body lengths.
#include <QList>

#include "FuzzSupport.h"
#include "server/http/ORNXHTTPByteRanges.h"
#include "server/http/ORNXHTTPRequest.h"

ORVANTIDE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    ORNXHTTPRequest request;
    for (const QByteArray& line : input.split('\n')) {
        const auto result = request.appendLine(line.endsWith('\r') ? line.chopped(1) : line);
        if (result != ORNXHTTPRequest::LineResult::NeedMore) break;
    }
    if (const auto range = request.headerField(QStringLiteral("Range"))) {
        for (const uint64_t length : {uint64_t(0), uint64_t(1), uint64_t(1000), ~uint64_t(0)})
            ORNXHTTPByteRanges::parseRangeRequest(*range, length);
    }
    (void)request.uri();
    return 0;
}

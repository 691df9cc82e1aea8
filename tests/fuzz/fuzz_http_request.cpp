// A request head as the embedded server and the media proxy read it (ORNXHTTPHeadReader), the
// input arriving in pieces of a size its first byte picks (1 to 1,456 bytes), then the Range
// header of the request against a few body lengths.
#include "FuzzSupport.h"
#include "server/http/ORNXHTTPByteRanges.h"
#include "server/http/ORNXHTTPHeadReader.h"

ORVANTIDE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const qsizetype piece = size > 0 ? qsizetype(data[0] % 16) * 97 + 1 : 1;
    ORNXHTTPHeadReader head;
    QByteArray buffer;
    for (qsizetype offset = 0; offset < input.size(); offset += piece) {
        buffer += input.mid(offset, piece);
        if (head.take(buffer) != ORNXHTTPHeadReader::State::Reading) break;
    }
    // A head still being read leaves no ended line behind; a complete one holds the limit at most.
    if (head.state() == ORNXHTTPHeadReader::State::Reading && buffer.contains('\n')) __builtin_trap();
    if (head.state() == ORNXHTTPHeadReader::State::Complete &&
        head.bytesTaken() > ORNXHTTPHeadReader::kMaxRequestHeadBytes)
        __builtin_trap();
    const ORNXHTTPRequest& request = head.request();
    if (const auto range = request.headerField(QStringLiteral("Range"))) {
        for (const uint64_t length : {uint64_t(0), uint64_t(1), uint64_t(1000), ~uint64_t(0)})
            ORNXHTTPByteRanges::parseRangeRequest(*range, length);
    }
    (void)request.uri();
    return 0;
}

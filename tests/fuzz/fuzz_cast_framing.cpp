// The Cast V2 stream: records split in pieces, each record's CastMessage and its JSON payload.
#include "FuzzSupport.h"
#include "cast/OCCastFramer.h"
#include "cast/OCCastMessageCodec.h"

ORVANTIDE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const qsizetype piece = 1 + data[0] * 8;
    const QByteArray input = fuzz::bytes(data + 1, size - 1);
    OCCastFramer framer;
    std::vector<QByteArray> bodies;
    for (qsizetype at = 0; at < input.size(); at += piece)
        if (!framer.append(input.mid(at, piece), bodies)) break;
    for (const QByteArray& body : bodies) (void)OCCastMessageCodec::decode(body);
    (void)OCCastMessageCodec::decode(input);
    return 0;
}

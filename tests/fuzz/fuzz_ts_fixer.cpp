// The transport-stream handler that fixes remote HLS segments' audio, fed in pieces.
#include "FuzzSupport.h"
#include "server/hls/ORNXHLSTransportStreamHandler.h"

ORVANTIDE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const qsizetype piece = 1 + data[0] * 4;
    const QByteArray input = fuzz::bytes(data + 1, size - 1);
    ORNXHLSTransportStreamHandler handler;
    for (qsizetype at = 0; at < input.size(); at += piece) handler.writeData(input.mid(at, piece));
    uint64_t position = handler.oldestPosition();
    (void)handler.readDataFromPosition(position, 1 << 20);
    return 0;
}

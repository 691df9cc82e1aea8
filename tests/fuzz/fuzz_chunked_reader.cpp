// The media proxy's chunked-body reader, fed in pieces whose sizes the input's first byte
// chooses: every step must consume, wait or end, and the body never exceeds the input.
#include <cstdlib>

#include "FuzzSupport.h"
#include "server/proxy/ORNXChunkedReader.h"

ORVANTIDE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const qsizetype piece = 1 + data[0] % 64;
    const QByteArray input = fuzz::bytes(data + 1, size - 1);
    ORNXChunkedReader reader;
    QByteArray buffer;
    qsizetype body = 0;
    for (qsizetype at = 0; at < input.size(); at += piece) {
        buffer += input.mid(at, piece);
        for (;;) {
            QByteArray bytes;
            const qsizetype before = buffer.size();
            const auto step = reader.step(buffer, bytes);
            body += bytes.size();
            if (body > input.size()) abort();
            if (step == ORNXChunkedReader::Step::Done || step == ORNXChunkedReader::Step::Malformed) return 0;
            if (step == ORNXChunkedReader::Step::NeedMore) break;
            if (buffer.size() >= before) abort();  // a step that takes nothing must wait
        }
    }
    return 0;
}

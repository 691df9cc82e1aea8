// The Roku receiver channel's status lines, in pieces.
#include "FuzzSupport.h"
#include "tvclients/roku/RokuStatusLineReader.h"

ORVANTIDE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const qsizetype piece = 1 + data[0];
    const QByteArray input = fuzz::bytes(data + 1, size - 1);
    RokuStatusLineReader reader;
    for (qsizetype at = 0; at < input.size(); at += piece) (void)reader.feed(input.mid(at, piece));
    return 0;
}

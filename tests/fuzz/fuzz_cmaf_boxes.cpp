// The CMAF fragment reader over a byte stream arriving in pieces.
#include <algorithm>

#include "FuzzSupport.h"
#include "capture/CMAFBoxReader.h"

ORVANTIDE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const size_t piece = 1 + data[0] * 16u;
    CMAFBoxReader reader;
    for (size_t at = 1; at < size; at += piece) reader.append(data + at, std::min(piece, size - at));
    (void)reader.trackDuration();
    return 0;
}

// DIDL-Lite metadata as a renderer reports it, and its durations.
#include "FuzzSupport.h"
#include "ORNXModel/upnp/ORNXDidlReader.h"

ORVANTIDE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    (void)ORNXDidlReader::fromDidl(text);
    (void)ORNXDidlReader::parseDuration(text.left(64));
    return 0;
}

// One SSDP datagram (search answer, notification or search).
#include "FuzzSupport.h"
#include "dlna/ORNXSsdpMessage.h"

ORVANTIDE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)ORNXSsdpMessage::parse(fuzz::bytes(data, size));
    return 0;
}

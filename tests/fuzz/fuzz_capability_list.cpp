// A downloaded capability list (its patterns run under ICU's time limit).
#include "FuzzSupport.h"
#include "ORNXModel/renderers/ORNXCapabilityListDocument.h"

ORVANTIDE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)ORNXCapabilityListDocument::fromData(fuzz::bytes(data, size));
    return 0;
}

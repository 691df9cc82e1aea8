// The SOAP answer of a UPnP action, as a renderer sends it: output arguments or a fault.
#include "FuzzSupport.h"
#include "dlna/ORNXSOAPAnswer.h"

ORVANTIDE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ORNXUPnPActionCall action;
    bool fault = false;
    if (ORNXSOAPAnswer::read(fuzz::bytes(data, size), action, fault) && !fault)
        (void)action.output(QStringLiteral("CurrentTransportState"));
    return 0;
}

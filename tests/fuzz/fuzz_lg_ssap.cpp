// What an LG television sends over its second-screen connection: the hello, the pairing
// answers (PIN prompt, client key, refusal), the app list and the launch and close answers.
#include "FuzzSupport.h"
#include "tvclients/lg/SSAPMessages.h"

ORVANTIDE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto reply = SSAPMessages::parseReply(QString::fromUtf8(fuzz::bytes(data, size)));
    if (reply && reply->hasPayload) (void)SSAPMessages::toJSon(reply->payload);
    return 0;
}

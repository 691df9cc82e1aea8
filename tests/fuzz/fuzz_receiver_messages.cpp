// Messages of the receiver apps' WebSocket link (the envelope of Samsung and LG receiver
// apps) and of the relay service.
#include "FuzzSupport.h"
#include "tvclients/receiverapp/WSMessageCodec.h"
#include "tvclients/relay/RelayMessages.h"

ORVANTIDE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    (void)WSMessageCodec::parseEnvelope(text);
    if (const auto message = RelayMessages::parse(text)) (void)RelayMessages::forLog(*message);
    return 0;
}

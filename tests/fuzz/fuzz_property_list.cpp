// XML and binary property lists and JSON, read into values and written back.
#include "FuzzSupport.h"
#include "platform/Value.h"

ORVANTIDE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    if (const auto value = orv::Plist::parse(input)) {
        (void)orv::Plist::serialize(*value, orv::Plist::Format::Binary);
        (void)orv::Plist::serialize(*value, orv::Plist::Format::Xml);
    }
    if (const auto value = orv::Json::parse(input)) (void)orv::Json::serialize(*value);
    return 0;
}

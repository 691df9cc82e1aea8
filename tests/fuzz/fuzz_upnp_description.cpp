// A UPnP device description and a service description, as fetched from a device.
#include <QUrl>

#include "FuzzSupport.h"
#include "dlna/ORNXUPnPDescriptionParser.h"

ORVANTIDE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    (void)ORNXUPnPDescriptionParser::parseDeviceDescription(
        input, QUrl(QStringLiteral("http://192.168.1.20:49152/description.xml")));
    ORNXUPnPService service;
    (void)ORNXUPnPDescriptionParser::parseServiceDescription(input, service);
    return 0;
}

// Receiver of the renderers a port scan finds (called on the network thread).
#pragma once
#include <QString>

class ORNXPortScannerDelegate {
public:
    virtual ~ORNXPortScannerDelegate() = default;
    // `uuid` read from the description's UDN (without "uuid:"), `url` the description's URL.
    virtual void inspectDeviceFromPortScannerWithUUID(const QString& uuid, const QString& url) = 0;
};

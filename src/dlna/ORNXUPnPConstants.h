// Process-wide values of the UPnP stack: the user agent sent with every M-SEARCH and every
// HTTP request of the control point, and the device lease used when none was announced.
#pragma once
#include <QString>

class ORNXUPnPConstants {
public:
    // A device that announces no CACHE-CONTROL max-age is kept this long (the UPnP default).
    static constexpr int kDefaultDeviceLeaseSeconds = 1800;

    // Any thread; the setter and getter take one lock.
    static void SetDefaultUserAgent(const QString& userAgent);
    static QString GetDefaultUserAgent();
    static int GetDefaultDeviceLease() { return kDefaultDeviceLeaseSeconds; }
};

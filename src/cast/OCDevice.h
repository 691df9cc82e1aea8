// The record of one Cast device as discovery found it: its address and Cast port, and the
// Bonjour service name as friendly name (the key by which the controller recognises it).
// Records are shared by reference and filled before they are handed out; afterwards they
// are only read, from any thread.
#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>

class OCDevice {
public:
    // `ipAddress`: IPv4 dotted or IPv6 text without zone; empty in an offline notice without
    // address (port 0 then).
    OCDevice(const QString& ipAddress, uint32_t servicePort)
        : ipAddress_(ipAddress), servicePort_(servicePort)
    {
    }

    const QString& ipAddress() const { return ipAddress_; }
    uint32_t servicePort() const { return servicePort_; }
    const QString& friendlyName() const { return friendlyName_; }
    void setFriendlyName(const QString& friendlyName) { friendlyName_ = friendlyName; }
    // Not filled by discovery; kept for callers that know more of the device.
    const QString& deviceID() const { return deviceID_; }
    void setDeviceID(const QString& deviceID) { deviceID_ = deviceID; }
    const QString& manufacturer() const { return manufacturer_; }
    void setManufacturer(const QString& manufacturer) { manufacturer_ = manufacturer; }
    const QString& modelName() const { return modelName_; }
    void setModelName(const QString& modelName) { modelName_ = modelName; }

private:
    const QString ipAddress_;
    const uint32_t servicePort_;
    QString deviceID_;
    QString friendlyName_;
    QString manufacturer_;
    QString modelName_;
};

// What Linux tells an unprivileged process about a wireless interface (wireless-extension
// queries): whether the interface is wireless, the network name, the bit rate and the PHY
// mode where the driver reports them. Anything unknown stays empty or zero.
#pragma once
#include <QString>

struct ORNXWiFiInfo {
    bool isWireless = false;
    QString ssid;  // empty when not associated or not reported
    int transmitRateMbps = 0;
    QString physicalMode;  // "802.11a", "802.11b", "802.11g", "802.11n", "802.11ac" or "?unknown mode?"

    static ORNXWiFiInfo forInterface(const QString& interfaceName);
    // The mode name for the protocol text a driver reports ("IEEE 802.11bgn" -> "802.11n").
    static QString modeForProtocolName(const QString& protocolName);
};

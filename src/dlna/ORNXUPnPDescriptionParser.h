// Reads UPnP device descriptions and service descriptions (SCPD) into device records.
//
// The documents come from the network, so every size is bounded and a document that
// declares a DTD is refused: no entity is ever expanded. Standard elements are read in the
// UPnP device namespace (or none); "X_ScreenResolution" and "ProductCap" in any namespace.
//
// Every URL a description names (URLBase, SCPDURL, controlURL, eventSubURL, the icon) is
// one the app will fetch or post to on the device's behalf, so it gets the rule of every such
// fetch (isUsableDeviceURL): http, and never this machine, loopback, link-local, multicast or
// broadcast. A URLBase that breaks it is ignored (the location stays the base); any other URL
// that breaks it is dropped, so the service that needs it is unusable. A host name passes
// here and is checked again, resolved, by whoever dials it.
#pragma once
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

#include "dlna/ORNXUPnPDeviceData.h"

class ORNXUPnPDescriptionParser {
public:
    // A description or service description larger than this is refused (real ones stay
    // under 20 KB; a renderer with many icons and services reaches about 60 KB).
    static constexpr int kMaxDocumentBytes = 256 * 1024;
    // Every text field is cut to this many characters.
    static constexpr int kMaxFieldChars = 1024;
    // Embedded devices deeper than this, or more of them, are not read.
    static constexpr int kMaxDeviceDepth = 4;
    static constexpr int kMaxDevices = 32;
    static constexpr int kMaxServicesPerDevice = 32;
    static constexpr int kMaxStateVariables = 256;

    // The root device of a description fetched from `location`; nothing (and `error` set)
    // when the document is refused or has no root device with a UDN.
    static ORNXUPnPDeviceData::Ptr parseDeviceDescription(const QByteArray& body, const QUrl& location,
                                                          QString* error = nullptr);
    // Whether the app may fetch from or post to `url` on a device's behalf, as far as can be
    // told without resolving its host (see ORNXFetchTarget::mayBeAllowed).
    static bool isUsableDeviceURL(const QUrl& url);
    // Reads a service description into `service` (its state variables); false when refused.
    static bool parseServiceDescription(const QByteArray& body, ORNXUPnPService& service,
                                        QString* error = nullptr);
};

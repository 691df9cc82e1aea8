// The record of one LG second-screen service found by SSDP: the television's address, the
// service's UUID and what its device description says.
#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <cstdint>

class ServiceDescription {
public:
    QString address;    // the responder's IPv4 address, dotted
    QString serviceId;  // "webOS TV"
    uint64_t port = 0;  // the television's control port, 3001
    QString UUID;       // the device UUID of the USN
    QString type;       // the search target, "urn:lge-com:service:webos-second-screen:1"
    QString version;
    QString friendlyName;
    QString manufacturer;
    QString modelName;
    QString modelDescription;
    QString modelNumber;
    QUrl commandURL;      // where the description came from
    QString locationXML;  // the description document
    QVariantList serviceList;
    QList<QPair<QByteArray, QByteArray>> locationResponseHeaders;
    double lastDetection = 0;  // seconds since 1970 of the last answer seen

    // Everything but lastDetection.
    bool operator==(const ServiceDescription& other) const;
};

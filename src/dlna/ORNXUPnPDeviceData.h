// The record of one UPnP device (root or embedded) as its description and service
// descriptions tell it: identity, the vendor fields this system reads ("X_ScreenResolution",
// "ProductCap", the DIAL "Application-URL" header), services with their state variables, and
// the embedded devices. The control point builds and owns these records on its own thread;
// others receive them as shared, read-only snapshots (a record is complete before it is
// announced and not changed afterwards, except the per-service flags the control point sets
// while it fetches the service descriptions before the announcement).
#pragma once
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

struct ORNXUPnPStateVariable {
    QString name;
    std::optional<double> rangeMinimum;  // allowedValueRange, when declared
    std::optional<double> rangeMaximum;
};

struct ORNXUPnPService {
    QString serviceType;
    QString serviceId;
    QUrl scpdURL;  // absolute
    QUrl controlURL;
    QUrl eventSubURL;
    bool hasDescription = false;  // its service description arrived and was read
    std::vector<ORNXUPnPStateVariable> stateVariables;

    const ORNXUPnPStateVariable* findStateVariable(const QString& name) const;
};

class ORNXUPnPDeviceData {
public:
    using Ptr = std::shared_ptr<ORNXUPnPDeviceData>;

    QString uuid;  // the UDN without "uuid:"
    QString deviceType;
    QString friendlyName;
    QString manufacturer;
    QString manufacturerURL;
    QString modelDescription;
    QString modelName;
    QString modelNumber;
    QString modelURL;
    QString presentationURL;
    QString screenResolution;  // "X_ScreenResolution", any namespace
    QString productCap;        // "ProductCap", any namespace
    QString applicationUrl;    // DIAL "Application-URL" header of the description answer
    QUrl location;             // the description URL
    QUrl urlBase;              // base of the relative URLs
    QString iconURL;           // absolute URL of the first icon, empty when none
    std::vector<ORNXUPnPService> services;
    std::vector<Ptr> embeddedDevices;
    int leaseSeconds = 1800;  // from CACHE-CONTROL of the last announcement

    const QString& GetApplicationUrl() const { return applicationUrl; }
    void SetApplicationUrl(const QString& url) { applicationUrl = url; }

    // The service whose type matches `pattern`; a pattern ending in ":*" matches any
    // version of that type. nullptr when the device has none.
    const ORNXUPnPService* findServiceByType(const QString& pattern) const;
    ORNXUPnPService* findServiceByType(const QString& pattern);
    // Every service of this device and its embedded devices has its description, and the
    // device has at least one service or embedded device.
    bool isReady() const;
    // The device with that UUID: this one or an embedded one (depth first); nullptr when none.
    Ptr findEmbedded(const QString& uuid) const;
    bool typeBeginsWith(const char* prefix) const { return deviceType.startsWith(QLatin1String(prefix)); }
    bool isRoku() const { return typeBeginsWith("urn:roku-com:device:player"); }
    bool isDial() const { return typeBeginsWith("urn:dial-multiscreen-org:device:dial"); }
    bool isMediaRenderer() const { return typeBeginsWith("urn:schemas-upnp-org:device:MediaRenderer"); }
};

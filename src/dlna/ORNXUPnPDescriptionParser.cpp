#include "dlna/ORNXUPnPDescriptionParser.h"

#include <QXmlStreamReader>

#include "ORNXCommon/ORNXFetchTarget.h"

namespace {
const QString kDeviceNamespace = QStringLiteral("urn:schemas-upnp-org:device-1-0");

// The URL `text` names, relative to `base`; nothing when the app must not reach it.
QUrl resolve(const QUrl& base, const QString& text)
{
    if (text.isEmpty()) return {};
    const QUrl url(text);
    const QUrl resolved = url.isRelative() ? base.resolved(url) : url;
    return ORNXUPnPDescriptionParser::isUsableDeviceURL(resolved) ? resolved : QUrl();
}

// Skips the element the reader stands on, with its children.
void skip(QXmlStreamReader& xml)
{
    xml.skipCurrentElement();
}

struct Limits {
    int devices = 0;
};

ORNXUPnPDeviceData::Ptr readDevice(QXmlStreamReader& xml, const QUrl& base, int depth, Limits& limits,
                                   QString& error);

void readServiceList(QXmlStreamReader& xml, const QUrl& base, ORNXUPnPDeviceData& device)
{
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("service") ||
            int(device.services.size()) >= ORNXUPnPDescriptionParser::kMaxServicesPerDevice) {
            skip(xml);
            continue;
        }
        ORNXUPnPService service;
        while (xml.readNextStartElement()) {
            const auto name = xml.name();
            const QString value = xml.readElementText(QXmlStreamReader::SkipChildElements)
                                      .trimmed()
                                      .left(ORNXUPnPDescriptionParser::kMaxFieldChars);
            if (name == QLatin1String("serviceType"))
                service.serviceType = value;
            else if (name == QLatin1String("serviceId"))
                service.serviceId = value;
            else if (name == QLatin1String("SCPDURL"))
                service.scpdURL = resolve(base, value);
            else if (name == QLatin1String("controlURL"))
                service.controlURL = resolve(base, value);
            else if (name == QLatin1String("eventSubURL"))
                service.eventSubURL = resolve(base, value);
        }
        if (!service.serviceType.isEmpty()) device.services.push_back(std::move(service));
    }
}

void readIconList(QXmlStreamReader& xml, const QUrl& base, ORNXUPnPDeviceData& device)
{
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("icon")) {
            skip(xml);
            continue;
        }
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("url") && device.iconURL.isEmpty()) {
                const QString value = xml.readElementText(QXmlStreamReader::SkipChildElements)
                                          .trimmed()
                                          .left(ORNXUPnPDescriptionParser::kMaxFieldChars);
                device.iconURL = resolve(base, value).toString();
            } else {
                skip(xml);
            }
        }
    }
}

ORNXUPnPDeviceData::Ptr readDevice(QXmlStreamReader& xml, const QUrl& base, int depth, Limits& limits,
                                   QString& error)
{
    auto device = std::make_shared<ORNXUPnPDeviceData>();
    device->urlBase = base;
    ++limits.devices;
    while (xml.readNextStartElement()) {
        const auto name = xml.name().toString();
        const bool standard = xml.namespaceUri().isEmpty() || xml.namespaceUri() == kDeviceNamespace;
        auto text = [&] {
            return xml.readElementText(QXmlStreamReader::SkipChildElements)
                .trimmed()
                .left(ORNXUPnPDescriptionParser::kMaxFieldChars);
        };
        // The two vendor elements are found in any namespace.
        if (name == QLatin1String("X_ScreenResolution")) {
            device->screenResolution = text();
        } else if (name == QLatin1String("ProductCap")) {
            device->productCap = text();
        } else if (!standard) {
            skip(xml);
        } else if (name == QLatin1String("UDN")) {
            QString udn = text();
            if (udn.startsWith(QLatin1String("uuid:"))) udn = udn.mid(5);
            device->uuid = udn;
        } else if (name == QLatin1String("deviceType")) {
            device->deviceType = text();
        } else if (name == QLatin1String("friendlyName")) {
            device->friendlyName = text();
        } else if (name == QLatin1String("manufacturer")) {
            device->manufacturer = text();
        } else if (name == QLatin1String("manufacturerURL")) {
            device->manufacturerURL = text();
        } else if (name == QLatin1String("modelDescription")) {
            device->modelDescription = text();
        } else if (name == QLatin1String("modelName")) {
            device->modelName = text();
        } else if (name == QLatin1String("modelNumber")) {
            device->modelNumber = text();
        } else if (name == QLatin1String("modelURL")) {
            device->modelURL = text();
        } else if (name == QLatin1String("presentationURL")) {
            device->presentationURL = text();
        } else if (name == QLatin1String("serviceList")) {
            readServiceList(xml, base, *device);
        } else if (name == QLatin1String("iconList")) {
            readIconList(xml, base, *device);
        } else if (name == QLatin1String("deviceList")) {
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("device") &&
                    depth < ORNXUPnPDescriptionParser::kMaxDeviceDepth &&
                    limits.devices < ORNXUPnPDescriptionParser::kMaxDevices) {
                    auto embedded = readDevice(xml, base, depth + 1, limits, error);
                    if (embedded && !embedded->uuid.isEmpty()) device->embeddedDevices.push_back(embedded);
                } else {
                    skip(xml);
                }
            }
        } else {
            skip(xml);
        }
    }
    return device;
}

bool refuseDtd(const QByteArray& body)
{
    // A DTD is refused before parsing, so no entity it declares is ever expanded.
    return body.contains("<!DOCTYPE") || body.contains("<!ENTITY");
}
}  // namespace

ORNXUPnPDeviceData::Ptr ORNXUPnPDescriptionParser::parseDeviceDescription(const QByteArray& body,
                                                                          const QUrl& location,
                                                                          QString* error)
{
    auto fail = [&](const QString& why) -> ORNXUPnPDeviceData::Ptr {
        if (error) *error = why;
        return nullptr;
    };
    if (body.size() > kMaxDocumentBytes) return fail(QStringLiteral("description too large"));
    if (refuseDtd(body)) return fail(QStringLiteral("description declares a DTD"));

    QXmlStreamReader xml(body);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("root"))
        return fail(QStringLiteral("no root element"));
    QUrl base = location;
    ORNXUPnPDeviceData::Ptr device;
    QString why;
    Limits limits;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("URLBase")) {
            const QUrl urlBase(
                xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed().left(kMaxFieldChars));
            if (!urlBase.isRelative() && isUsableDeviceURL(urlBase)) base = urlBase;
        } else if (xml.name() == QLatin1String("device") && !device) {
            device = readDevice(xml, base, 0, limits, why);
        } else {
            xml.skipCurrentElement();
        }
    }
    if (xml.hasError()) return fail(xml.errorString());
    if (!device || device->uuid.isEmpty()) return fail(QStringLiteral("no device with a UDN"));
    device->location = location;
    return device;
}

bool ORNXUPnPDescriptionParser::isUsableDeviceURL(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("http") && !url.host().isEmpty() &&
           ORNXFetchTarget::mayBeAllowed(url);
}

bool ORNXUPnPDescriptionParser::parseServiceDescription(const QByteArray& body, ORNXUPnPService& service,
                                                        QString* error)
{
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (body.size() > kMaxDocumentBytes) return fail(QStringLiteral("service description too large"));
    if (refuseDtd(body)) return fail(QStringLiteral("service description declares a DTD"));

    QXmlStreamReader xml(body);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("scpd"))
        return fail(QStringLiteral("no scpd element"));
    std::vector<ORNXUPnPStateVariable> variables;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("serviceStateTable")) {
            xml.skipCurrentElement();
            continue;
        }
        while (xml.readNextStartElement()) {
            if (xml.name() != QLatin1String("stateVariable") || int(variables.size()) >= kMaxStateVariables) {
                xml.skipCurrentElement();
                continue;
            }
            ORNXUPnPStateVariable variable;
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("name")) {
                    variable.name = xml.readElementText(QXmlStreamReader::SkipChildElements)
                                        .trimmed()
                                        .left(kMaxFieldChars);
                } else if (xml.name() == QLatin1String("allowedValueRange")) {
                    while (xml.readNextStartElement()) {
                        const auto name = xml.name().toString();
                        bool ok = false;
                        const double value = xml.readElementText(QXmlStreamReader::SkipChildElements)
                                                 .trimmed()
                                                 .left(64)
                                                 .toDouble(&ok);
                        if (!ok) continue;
                        if (name == QLatin1String("minimum")) variable.rangeMinimum = value;
                        if (name == QLatin1String("maximum")) variable.rangeMaximum = value;
                    }
                } else {
                    xml.skipCurrentElement();
                }
            }
            if (!variable.name.isEmpty()) variables.push_back(std::move(variable));
        }
    }
    if (xml.hasError()) return fail(xml.errorString());
    service.stateVariables = std::move(variables);
    return true;
}

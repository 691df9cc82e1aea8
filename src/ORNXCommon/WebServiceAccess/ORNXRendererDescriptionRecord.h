// What the web service's addDeviceSDK call sends of a discovered renderer's description.
// The device model's description record (ORNXRendererDeviceDescription) implements it.
#pragma once
#include <QString>
#include <QStringList>
#include <optional>

class ORNXRendererDescriptionRecord {
public:
    virtual ~ORNXRendererDescriptionRecord() = default;

    virtual std::optional<QString> uuid() const = 0;
    virtual std::optional<QString> deviceType() const = 0;  // the UPnP device type URN
    virtual QString getModelNumber() const = 0;             // "0" when empty or missing
    virtual std::optional<QString> modelDescription() const = 0;
    virtual std::optional<QString> modelName() const = 0;
    virtual std::optional<QString> modelURL() const = 0;
    virtual std::optional<QString> manufacturer() const = 0;
    virtual QStringList services() const = 0;          // service types, in description order
    virtual QStringList supportedFormats() const = 0;  // sink protocol-info strings
};

// A read-only record of a discovered renderer's description, made by the UPnP media
// controller when it adds a renderer (it sets the sink protocol infos afterwards).
#pragma once
#include <QString>
#include <QStringList>
#include <optional>

#include "ORNXCommon/WebServiceAccess/ORNXRendererDescriptionRecord.h"
#include "platform/Guarded.h"

class ORNXRendererDeviceDescription : public ORNXRendererDescriptionRecord {
public:
    // The fields of the UPnP device data the record is taken from.
    struct DeviceData {
        std::optional<QString> uuid;
        std::optional<QString> deviceType;  // the UPnP device type URN
        std::optional<QString> modelNumber;
        std::optional<QString> modelDescription;
        std::optional<QString> modelName;
        std::optional<QString> modelURL;
        std::optional<QString> manufacturer;
        std::optional<QString> friendlyName;
        QStringList services;  // service-type strings in the order the description lists them
    };

    explicit ORNXRendererDeviceDescription(const DeviceData& deviceData) : data_(deviceData) {}

    std::optional<QString> uuid() const override { return data_.uuid; }
    std::optional<QString> deviceType() const override { return data_.deviceType; }
    // The model number, or "0" when it is empty or missing.
    QString getModelNumber() const override;
    std::optional<QString> modelDescription() const override { return data_.modelDescription; }
    std::optional<QString> modelName() const override { return data_.modelName; }
    std::optional<QString> modelURL() const override { return data_.modelURL; }
    std::optional<QString> manufacturer() const override { return data_.manufacturer; }
    std::optional<QString> friendlyName() const { return data_.friendlyName; }
    QStringList services() const override { return data_.services; }
    // Sink protocol-info strings; empty until setSupportedFormats fills them (any thread).
    QStringList supportedFormats() const override { return supportedFormats_.snapshot(); }
    void setSupportedFormats(const QStringList& formats) { supportedFormats_.set(formats); }

private:
    const DeviceData data_;
    orv::Guarded<QStringList> supportedFormats_;
};

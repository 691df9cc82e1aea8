#include "ORNXModel/renderers/ORNXRendererDeviceDescription.h"

QString ORNXRendererDeviceDescription::getModelNumber() const
{
    if (!data_.modelNumber || data_.modelNumber->isEmpty()) return QStringLiteral("0");
    return *data_.modelNumber;
}

QStringList ORNXRendererDeviceDescription::supportedFormats() const
{
    std::lock_guard lock(mutex_);
    return supportedFormats_;
}

void ORNXRendererDeviceDescription::setSupportedFormats(const QStringList& formats)
{
    std::lock_guard lock(mutex_);
    supportedFormats_ = formats;
}

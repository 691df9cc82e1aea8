#include "ORNXModel/renderers/ORNXRendererDeviceDescription.h"

QString ORNXRendererDeviceDescription::getModelNumber() const
{
    if (!data_.modelNumber || data_.modelNumber->isEmpty()) return QStringLiteral("0");
    return *data_.modelNumber;
}

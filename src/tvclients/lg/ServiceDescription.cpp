#include "tvclients/lg/ServiceDescription.h"

bool ServiceDescription::operator==(const ServiceDescription& o) const
{
    return address == o.address && serviceId == o.serviceId && port == o.port && UUID == o.UUID &&
           type == o.type && version == o.version && friendlyName == o.friendlyName &&
           manufacturer == o.manufacturer && modelName == o.modelName &&
           modelDescription == o.modelDescription && modelNumber == o.modelNumber &&
           commandURL == o.commandURL && locationXML == o.locationXML && serviceList == o.serviceList &&
           locationResponseHeaders == o.locationResponseHeaders;
}

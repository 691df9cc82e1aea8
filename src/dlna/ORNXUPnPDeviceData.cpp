#include "dlna/ORNXUPnPDeviceData.h"

namespace {
bool typeMatches(const QString& type, const QString& pattern)
{
    if (pattern.endsWith(QLatin1String(":*"))) return type.startsWith(pattern.chopped(1));
    return type == pattern;
}
}  // namespace

const ORNXUPnPStateVariable* ORNXUPnPService::findStateVariable(const QString& name) const
{
    for (const auto& variable : stateVariables)
        if (variable.name == name) return &variable;
    return nullptr;
}

const ORNXUPnPService* ORNXUPnPDeviceData::findServiceByType(const QString& pattern) const
{
    for (const auto& service : services)
        if (typeMatches(service.serviceType, pattern)) return &service;
    return nullptr;
}

ORNXUPnPService* ORNXUPnPDeviceData::findServiceByType(const QString& pattern)
{
    for (auto& service : services)
        if (typeMatches(service.serviceType, pattern)) return &service;
    return nullptr;
}

bool ORNXUPnPDeviceData::isReady() const
{
    if (services.empty() && embeddedDevices.empty()) return false;
    for (const auto& service : services)
        if (!service.hasDescription) return false;
    for (const auto& embedded : embeddedDevices)
        if (!embedded->isReady()) return false;
    return true;
}

ORNXUPnPDeviceData::Ptr ORNXUPnPDeviceData::findEmbedded(const QString& id) const
{
    for (const auto& embedded : embeddedDevices) {
        if (embedded->uuid == id) return embedded;
        if (auto found = embedded->findEmbedded(id)) return found;
    }
    return nullptr;
}

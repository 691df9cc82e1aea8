#include "ORNXModel/renderers/ORNXRendererRegistry.h"

#include "ORNXCommon/ORNXCommon.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "platform/Guarded.h"

namespace {
// Never destroyed: threads may still look the registry up while the process exits.
orv::Guarded<std::shared_ptr<ORNXRendererRegistry>>& slot()
{
    static auto* installed = new orv::Guarded<std::shared_ptr<ORNXRendererRegistry>>();
    return *installed;
}

QString currentFriendlyName()
{
    const auto registry = ORNXRendererRegistry::defaultRegistry();
    const auto device = registry ? registry->currentDevice() : nullptr;
    return device ? device->friendlyName().value_or(QString()) : QString();
}
}  // namespace

std::shared_ptr<ORNXRendererRegistry> ORNXRendererRegistry::defaultRegistry()
{
    return slot().snapshot();
}

void ORNXRendererRegistry::setDefaultRegistry(std::shared_ptr<ORNXRendererRegistry> registry)
{
    slot().set(std::move(registry));  // the old registry is released outside the lock
    ORNXCommon::setCurrentRendererNameProvider(&currentFriendlyName);
}

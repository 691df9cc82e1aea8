#include "ORNXModel/renderers/ORNXRendererRegistry.h"

#include "ORNXCommon/ORNXCommon.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "platform/Installed.h"

namespace {
using Slot = orv::Installed<std::shared_ptr<ORNXRendererRegistry>>;

QString currentFriendlyName()
{
    const auto registry = ORNXRendererRegistry::defaultRegistry();
    const auto device = registry ? registry->currentDevice() : nullptr;
    return device ? device->friendlyName().value_or(QString()) : QString();
}
}  // namespace

std::shared_ptr<ORNXRendererRegistry> ORNXRendererRegistry::defaultRegistry()
{
    return Slot::get();
}

void ORNXRendererRegistry::setDefaultRegistry(std::shared_ptr<ORNXRendererRegistry> registry)
{
    Slot::set(std::move(registry));
    ORNXCommon::setCurrentRendererNameProvider(&currentFriendlyName);
}

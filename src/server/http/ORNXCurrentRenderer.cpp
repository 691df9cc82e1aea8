#include "server/http/ORNXCurrentRenderer.h"

#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererRegistry.h"

namespace ORNXCurrentRenderer {

std::shared_ptr<ORNXRendererDevice> device()
{
    const auto registry = ORNXRendererRegistry::defaultRegistry();
    return registry ? registry->currentDevice() : nullptr;
}

QString alias()
{
    const auto current = device();
    if (!current) return {};
    return current->alias().value_or(QString());
}

}  // namespace ORNXCurrentRenderer

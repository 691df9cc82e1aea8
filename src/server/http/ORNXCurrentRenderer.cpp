#include "server/http/ORNXCurrentRenderer.h"

#include "ORNXCommon/FeatureProtocol.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererKind.h"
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

bool rokuLengthRuleApplies()
{
    const auto features = ORNXSDKFacade::hostFeatures();
    if (!features || !features->ROKU_SUPPORT()) return false;
    const auto current = device();
    return current && current->mrType() == ORNXRendererKindRoku;
}

}  // namespace ORNXCurrentRenderer

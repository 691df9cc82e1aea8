#include "ORNXDLNA/server/ORNXCurrentRenderer.h"

#include "ORNXDLNA/ORNXMediaControllerWrapper.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "ORNXModel/renderers/ORNXRendererKind.h"
#include "facade/FeatureProtocol.h"
#include "facade/Orvantide.h"

namespace ORNXCurrentRenderer {

std::shared_ptr<ORNXRendererDevice> device()
{
    const auto wrapper = ORNXMediaControllerWrapper::defaultWrapper();
    return wrapper ? wrapper->currentDevice() : nullptr;
}

QString alias()
{
    const auto current = device();
    if (!current) return {};
    return current->alias().value_or(QString());
}

bool rokuLengthRuleApplies()
{
    const auto features = Orvantide::features();
    if (!features || !features->ROKU_SUPPORT()) return false;
    const auto current = device();
    return current && current->mrType() == ORNXRendererKindRoku;
}

}  // namespace ORNXCurrentRenderer

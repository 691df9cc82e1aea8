#include "ORNXDLNA/ORNXRendererActionRules.h"

#include "ORNXModel/renderers/ORNXRendererCapabilitiesManager.h"
#include "ORNXModel/renderers/ORNXRendererResponseTimeouts.h"
#include "ORNXModel/renderers/ORNXRendererUPnPActions.h"

QString ORNXRendererActionRules::nameForAction(int32_t action, const std::optional<QString>& info)
{
    return ORNXRendererUPnPActions::nameForAction(action, info);
}

double ORNXRendererActionRules::defaultTimeoutForAction(int32_t action)
{
    return ORNXRendererUPnPActions::defaultTimeoutForAction(action);
}

double ORNXRendererActionRules::timeoutForAction(ORNXRendererDevice* device, int32_t action)
{
    if (device) {
        if (const auto timeouts =
                ORNXRendererCapabilitiesManager::defaultManager().getResponseTimeoutsForDevice(device))
            return timeouts->timeoutForAction(action);
    }
    return defaultTimeoutForAction(action);
}

#include "ORNXModel/renderers/ORNXRendererResponseTimeouts.h"

#include <cmath>

ORNXRendererResponseTimeouts::ORNXRendererResponseTimeouts(const QVariantMap& responseTimeouts)
{
    timeouts_[0] = ORNXRendererUPnPActions::defaultTimeoutForAction(ORNXUPnPActionUnknown);
    for (int32_t action = 0; action <= ORNXRendererUPnPActions::kLastNamedAction; ++action) {
        const QVariant entry = responseTimeouts.value(ORNXRendererUPnPActions::nameForAction(action));
        bool ok = false;
        const double value = entry.toDouble(&ok);
        // Whole seconds; anything that is no positive number keeps the default.
        const double seconds = ok && std::isfinite(value) ? std::trunc(value) : 0;
        timeouts_[size_t(action) + 1] =
            seconds > 0 ? seconds : ORNXRendererUPnPActions::defaultTimeoutForAction(action);
    }
}

double ORNXRendererResponseTimeouts::timeoutForAction(int32_t action) const
{
    if (action < 0 || action > ORNXRendererUPnPActions::kLastNamedAction)
        return ORNXRendererUPnPActions::defaultTimeoutForAction(action);
    return timeouts_[size_t(action) + 1];
}

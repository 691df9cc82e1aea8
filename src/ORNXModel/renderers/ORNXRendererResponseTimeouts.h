// How long a renderer may take to answer each UPnP action, from one key of a capability
// list's "ActionResponseTimeouts". Immutable.
#pragma once
#include <QVariantMap>
#include <array>
#include <cstdint>

#include "ORNXModel/renderers/ORNXRendererUPnPActions.h"

class ORNXRendererResponseTimeouts {
public:
    // Action key ("ActionPlay", ...) -> whole seconds; a missing entry or 0 keeps the
    // action's default time-out, a fraction is cut to its whole part.
    explicit ORNXRendererResponseTimeouts(const QVariantMap& responseTimeouts);

    // Seconds for the action; the default time-out for codes without a slot.
    double timeoutForAction(int32_t action) const;

private:
    // Slot 0 is the unknown action (-1), then the named actions 0 to 13.
    std::array<double, ORNXRendererUPnPActions::kLastNamedAction + 2> timeouts_{};
};

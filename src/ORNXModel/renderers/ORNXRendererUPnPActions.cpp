#include "ORNXModel/renderers/ORNXRendererUPnPActions.h"

#include <array>

namespace {

// Names of the actions 0 to 13, in code order.
const std::array<const char*, ORNXRendererUPnPActions::kLastNamedAction + 1> kActionNames = {
    "ActionSetAVTransportURI",
    "ActionPlay",
    "ActionStop",
    "ActionPause",
    "ActionSeek",
    "ActionGetCurrentTransportActions",
    "ActionGetTransportInfo",
    "ActionGetPositionInfo",
    "ActionGetMediaInfo",
    "ActionSetVolume",
    "ActionSetMute",
    "ActionGetVolume",
    "ActionGetMute",
    "ActionGetProtocolInfo",
};

// Loading a new URI and seeking make a renderer buffer before it answers.
constexpr double kSlowActionTimeoutSec = 15;
// Every other action answers from the renderer's state.
constexpr double kActionTimeoutSec = 10;

}  // namespace

QString ORNXRendererUPnPActions::nameForAction(int32_t action, const std::optional<QString>& info)
{
    const QString name = action >= 0 && action <= kLastNamedAction
                             ? QString::fromLatin1(kActionNames[size_t(action)])
                             : QStringLiteral("ActionUnknown");
    return info ? name + QLatin1Char(':') + *info : name;
}

double ORNXRendererUPnPActions::defaultTimeoutForAction(int32_t action)
{
    switch (action) {
        case ORNXUPnPActionUnknown:
        case ORNXUPnPActionSetAVTransportURI:
        case ORNXUPnPActionSeek:
            return kSlowActionTimeoutSec;
        default:
            return kActionTimeoutSec;
    }
}

// The UPnP actions a renderer controller sends, with their names (also the keys of a
// capability list's "ActionResponseTimeouts") and default response time-outs.
#pragma once
#include <QString>
#include <cstdint>
#include <optional>

enum ORNXUPnPAction : int32_t {
    ORNXUPnPActionUnknown = -1,
    ORNXUPnPActionSetAVTransportURI = 0,
    ORNXUPnPActionPlay = 1,
    ORNXUPnPActionStop = 2,
    ORNXUPnPActionPause = 3,
    ORNXUPnPActionSeek = 4,
    ORNXUPnPActionGetCurrentTransportActions = 5,
    ORNXUPnPActionGetTransportInfo = 6,
    ORNXUPnPActionGetPositionInfo = 7,
    ORNXUPnPActionGetMediaInfo = 8,
    ORNXUPnPActionSetVolume = 9,
    ORNXUPnPActionSetMute = 10,
    ORNXUPnPActionGetVolume = 11,
    ORNXUPnPActionGetMute = 12,
    ORNXUPnPActionGetProtocolInfo = 13,
};

class ORNXRendererUPnPActions {
public:
    // The last action code with a name of its own.
    static constexpr int32_t kLastNamedAction = ORNXUPnPActionGetProtocolInfo;

    // "ActionPlay" ..., "ActionUnknown" for any other code; with info (even empty) "name:info".
    static QString nameForAction(int32_t action, const std::optional<QString>& info = std::nullopt);
    // Seconds: 15 for SetAVTransportURI, Seek and the unknown action, 10 for every other.
    static double defaultTimeoutForAction(int32_t action);
};

// The names and default response time-outs of the UPnP actions a renderer controller sends,
// by action code (0 SetAVTransportURI ... 13 GetProtocolInfo), and a device's own time-outs
// from the capability database.
//
// The codes are plain integers here: the media model's action enum and the bridge's action
// record share one name, so no file sees both; this pair is the one that reads the model's.
#pragma once
#include <QString>
#include <cstdint>
#include <optional>

class ORNXRendererDevice;

class ORNXRendererActionRules {
public:
    static constexpr int32_t kSetAVTransportURI = 0;
    static constexpr int32_t kPlay = 1;
    static constexpr int32_t kStop = 2;
    static constexpr int32_t kPause = 3;
    static constexpr int32_t kSeek = 4;
    static constexpr int32_t kGetCurrentTransportActions = 5;
    static constexpr int32_t kGetTransportInfo = 6;
    static constexpr int32_t kGetPositionInfo = 7;
    static constexpr int32_t kGetMediaInfo = 8;
    static constexpr int32_t kSetVolume = 9;
    static constexpr int32_t kSetMute = 10;
    static constexpr int32_t kGetVolume = 11;
    static constexpr int32_t kGetMute = 12;
    static constexpr int32_t kGetProtocolInfo = 13;

    // "ActionPlay" ..., with info "ActionPlay:info".
    static QString nameForAction(int32_t action, const std::optional<QString>& info = std::nullopt);
    static double defaultTimeoutForAction(int32_t action);
    // The device's time-out for the action from its capability list, else the default.
    static double timeoutForAction(ORNXRendererDevice* device, int32_t action);
};

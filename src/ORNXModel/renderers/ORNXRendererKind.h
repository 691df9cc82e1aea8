// The kinds of playback device (the values of ORNXRendererDevice::mrType()).
#pragma once
#include <cstdint>

enum ORNXRendererKind : int32_t {
    ORNXRendererKindThisComputer = 0,  // the placeholder device whose UUID is "iOS"
    ORNXRendererKindDLNA = 1,          // a plain DLNA/UPnP media renderer
    ORNXRendererKindCast = 2,          // a Cast device
    ORNXRendererKindRoku = 4,          // a Roku player
    ORNXRendererKindNativeApp = 5,     // a receiver app reached natively (DIAL, Fire TV, Samsung, LG)
    ORNXRendererKindRelay = 7,         // a player reached through the cloud relay
};

// The SDK's device-and-media API as the mirroring pipeline reads it: the transport state
// published for the current device (ORNXDeviceTransportState: 0 undefined, 1 playing, 2
// paused, 3 stopped, 4 transitioning, 5 no media present, 6 buffering).
//
// The API sits above the pipeline; the application installs a provider that reads it when
// it creates its device manager (DMRManager). Without a provider the state is 0, the API's
// state before any playback. Any thread.
#pragma once
#include <cstdint>
#include <functional>

class DevicesAndMedia {
public:
    using TransportStateProvider = std::function<int32_t()>;

    static void setTransportStateProvider(TransportStateProvider provider);
    static int32_t transportState();
};

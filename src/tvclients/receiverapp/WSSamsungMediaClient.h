// The Samsung client as the device-and-media API reaches it: media commands for a Samsung
// television found by the given device's UUID, the receiver-app installation check for a
// host, and the Samsung device registered for a DLNA UUID. The Samsung client installs itself
// when it starts; while none is installed, Samsung commands are refused as not available.
//
// Every call comes on the main thread.
#pragma once
#include <QString>
#include <cstdint>
#include <memory>

class ORNXRendererDevice;

class WSSamsungMediaClient {
public:
    using DevicePtr = std::shared_ptr<ORNXRendererDevice>;

    virtual ~WSSamsungMediaClient() = default;

    // Pause (or resume) and seek on the Samsung device with the UUID of `device`; log when none.
    virtual void pauseMediaOnDevice(const DevicePtr& device) = 0;
    virtual void seekMedia(uint64_t positionSeconds, const DevicePtr& device) = 0;
    // Starts the receiver-app installation check of the television at `host`; log when none.
    virtual void installSamsungAppOnDevice(const QString& host) = 0;
    // The Samsung device with that DLNA UUID, or nullptr.
    virtual DevicePtr deviceWithDLNAUUID(const QString& uuid) = 0;

    // The installed client, or nullptr.
    static std::shared_ptr<WSSamsungMediaClient> installed();
    // Replaces the installed client (nullptr removes it).
    static void install(std::shared_ptr<WSSamsungMediaClient> client);
};

// The LG client as the device-and-media API reaches it: media commands for an LG television
// found by the given device's host, and the LG device registered for a host. The LG client
// installs itself when it starts; while none is installed, LG commands are refused as not
// available.
//
// Every call comes on the main thread.
#pragma once
#include <QString>
#include <cstdint>
#include <memory>

class ORNXRendererDevice;

class WSLGMediaClient {
public:
    using DevicePtr = std::shared_ptr<ORNXRendererDevice>;

    virtual ~WSLGMediaClient() = default;

    // Pause (or resume) and seek on the LG device with the host of `device`; log when none.
    virtual void pauseMediaOnDevice(const DevicePtr& device) = 0;
    virtual void seekMedia(uint64_t positionSeconds, const DevicePtr& device) = 0;
    // Asks that device to stop its media.
    virtual void stopMediaOnDevice(const DevicePtr& device) = 0;
    // Playback on `device` ended: forgets the rendering device and registers a pending one.
    virtual void playStopped(const DevicePtr& device) = 0;
    // The LG device of that host, or nullptr.
    virtual DevicePtr deviceWithHost(const QString& host) = 0;

    // The installed client, or nullptr.
    static std::shared_ptr<WSLGMediaClient> installed();
    // Replaces the installed client (nullptr removes it).
    static void install(std::shared_ptr<WSLGMediaClient> client);
};

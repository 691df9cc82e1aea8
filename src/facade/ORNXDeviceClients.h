// The device clients that the device-and-media API sends commands to when a device is not
// driven through the renderer registry's task queue: the Chromecast controller, the Roku
// registry and the HLS screen handler, plus the toggle-mute task of the current renderer.
// The LG and Samsung clients are reached through their own slots (WSLGMediaClient,
// WSSamsungMediaClient).
//
// installed() answers the process's real clients (ORNXDefaultDeviceClients) until something
// else is installed; tests install a recorder. Every call comes on the main thread.
#pragma once
#include <cstdint>
#include <memory>

class ORNXMediaRenderer;
class ORNXRendererDevice;

class ORNXDeviceClients {
public:
    using DevicePtr = std::shared_ptr<ORNXRendererDevice>;

    virtual ~ORNXDeviceClients() = default;

    // The shared Chromecast controller, whatever it is playing.
    virtual void castPause() = 0;
    virtual void castSeek(double positionSeconds) = 0;
    // Ends the Cast session of `device` (a Cast device): STOP of the application, then the
    // end of the connection.
    virtual void castDisconnect(const DevicePtr& device) = 0;
    // The Roku registry, addressed by the device's UUID.
    virtual void rokuPause(const DevicePtr& device) = 0;
    virtual void rokuSeek(uint64_t positionSeconds, const DevicePtr& device) = 0;
    virtual void rokuInstallPlayer(const DevicePtr& device) = 0;
    // Ends the HLS screen handler's segment grabbing.
    virtual void stopScreenGrabbing() = 0;
    // Queues a task on `renderer` that flips its mute; false when the renderer has no task
    // queue to take it.
    virtual bool addToggleMuteTask(const std::shared_ptr<ORNXMediaRenderer>& renderer) = 0;

    // The installed clients, else the real ones.
    static std::shared_ptr<ORNXDeviceClients> installed();
    // Replaces the installed clients (nullptr restores the real ones).
    static void install(std::shared_ptr<ORNXDeviceClients> clients);
};

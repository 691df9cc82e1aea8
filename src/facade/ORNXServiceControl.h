// The service manager's operations as the device-and-media API and the movie-player observer
// use them: the running HTTP server, device refresh and discovery stop, and the stop of every
// service. The service manager installs itself (or an adapter) when it is created; while none
// is installed these are refused with a log line.
//
// Every call comes on the main thread.
#pragma once
#include <memory>

class ORNXHTTPServer;

class ORNXServiceControl {
public:
    virtual ~ORNXServiceControl() = default;

    // The running embedded HTTP server, or nullptr.
    virtual std::shared_ptr<ORNXHTTPServer> httpServer() const = 0;
    // Drops the listed devices and searches again.
    virtual void refreshDevices() = 0;
    // Re-inspects the remembered devices.
    virtual void lookForKnownDevices() = 0;
    virtual void stopDeviceDiscovery() = 0;
    // Checks the HTTP server (replacing a dead one) and searches for renderers.
    virtual void refresh() = 0;
    // Stops every service of the SDK.
    virtual void terminateAllServices() = 0;

    // The installed service control, or nullptr.
    static std::shared_ptr<ORNXServiceControl> installed();
    // Replaces the installed service control (nullptr removes it).
    static void install(std::shared_ptr<ORNXServiceControl> control);
};

// The LG client as WSServer reaches it: the LG television registered for a host and the
// report that one of them became active. The LG client installs itself with
// WSServer::setLGClient() when it starts; without it the server's LG routing finds nothing.
//
// Every call comes on the main thread.
#pragma once
#include <QString>
#include <memory>

class ORNXRendererDevice;

class WSLGClient {
public:
    virtual ~WSLGClient() = default;

    // The LG device whose host is `host`, or nullptr.
    virtual std::shared_ptr<ORNXRendererDevice> deviceWithHost(const QString& host) = 0;
    virtual void LGTVWSDeviceDidBecomeActive(const std::shared_ptr<ORNXRendererDevice>& device) = 0;
    // Whether the receiver app runs on webOS release `version` (the LG devices ask it once the
    // television told its version); every version while no support list is known.
    virtual bool isVersionAvailableForNativeApp(double version) const { return true; }
};

// The clients of the device kinds that are not driven over UPnP, as renderer control reaches
// them: the Chromecast controller, the Roku registry, the LG and Samsung receiver-app
// finders and the relay player. Each client lives beside renderer control and installs its
// implementation for its family at start-up; a family with none installed is not available
// and its commands are refused with a log line. Any thread.
#pragma once
#include <QString>
#include <memory>

class ORNXRendererDevice;

class ORNXNativePlayers {
public:
    enum class Family { Cast, Roku, LGNative, Samsung, Relay };
    using DevicePtr = std::shared_ptr<ORNXRendererDevice>;

    virtual ~ORNXNativePlayers() = default;

    // Stops what the device plays; returns when the command is handed to the client.
    virtual void stopMediaOnDevice(const DevicePtr& device) = 0;

    // The implementation installed for the family, or nullptr.
    static std::shared_ptr<ORNXNativePlayers> installed(Family family);
    // Replaces the family's implementation (nullptr removes it).
    static void install(Family family, std::shared_ptr<ORNXNativePlayers> players);
    static QString nameOf(Family family);
};

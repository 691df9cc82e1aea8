// The registry of Roku players: wraps every Roku player that discovery hands over in a
// RokuDevice, checks its receiver channel, puts reachable players into the renderer registry
// and takes lost ones out, tells the host when the channel has been installed, and forwards
// playback commands, addressed by the renderer's UUID, to the matching RokuDevice.
//
// One per process (onlyInstance); tests make their own. The list is guarded and may be read
// from any thread; devices are created and reported on the runner (the main thread), and the
// renderer registry is never called while the list lock is held.
#pragma once
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Guarded.h"
#include "tvclients/roku/RokuDeviceDelegate.h"

class ORNXRendererDevice;
namespace orv {
class TaskRunner;
}

class RokuFinder : public RokuDeviceDelegate, public std::enable_shared_from_this<RokuFinder> {
public:
    using DevicePtr = std::shared_ptr<ORNXRendererDevice>;

    // The process's registry; its creation also installs the device finders for discovery.
    static std::shared_ptr<RokuFinder> onlyInstance();
    // A registry whose devices live on `runner` (tests).
    static std::shared_ptr<RokuFinder> create(orv::TaskRunner& runner);

    // Takes over a discovered Roku player (any thread). A RokuDevice is ignored.
    void addRokuDevice(const DevicePtr& device, bool fromRelay = false);
    // Replaces the registered device with the same UUID, or appends.
    void addDevice(const std::shared_ptr<RokuDevice>& device);
    void removeDevice(const std::shared_ptr<RokuDevice>& device);
    std::shared_ptr<RokuDevice> deviceWithUUID(const QString& uuid) const;
    std::vector<std::shared_ptr<RokuDevice>> activeDevices() const;
    std::vector<std::shared_ptr<RokuDevice>> rokuDevices() const;
    // Takes the active players out of the renderer registry (waiting for the main thread),
    // then empties the list.
    void resetDeviceList();
    void setRokuChannelID(const QString& channelID);
    QString rokuChannelID() const;

    // Commands by renderer; the renderer is used for its UUID only.
    void playMedia(const QUrl& url, const std::optional<QString>& contentType, const DevicePtr& device);
    void pauseMediaOnDevice(const DevicePtr& device);
    void resumeMediaOnDevice(const DevicePtr& device);
    void seekMedia(uint64_t positionSeconds, const DevicePtr& device);
    void stopMediaOnDevice(const DevicePtr& device);
    void getPositionFromDevice(const DevicePtr& device);
    void installPlayerOnDevice(const DevicePtr& device);

    // RokuDeviceDelegate
    void rokuDeviceDetected(const std::shared_ptr<RokuDevice>& device, bool isActive) override;
    void rokuDeviceDidBecomeActive(const std::shared_ptr<RokuDevice>& device) override;
    void rokuDeviceDidBecomeLost(const std::shared_ptr<RokuDevice>& device) override;

private:
    explicit RokuFinder(orv::TaskRunner& runner);
    std::shared_ptr<RokuDevice> find(const DevicePtr& renderer, const char* missingLog) const;

    orv::TaskRunner& runner_;
    orv::Guarded<std::vector<std::shared_ptr<RokuDevice>>> devices_;
    orv::Guarded<QString> channelID_;
};

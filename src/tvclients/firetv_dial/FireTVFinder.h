// The registry of the maker's Fire TV receiver entries (FireTVDevice). It joins what we learn
// of one Fire TV from DIAL discovery, from the UPnP renderer the receiver app announces and
// from a relay player into one entry, and marks the renderers of the maker's other receiver
// apps with their own aliases.
//
// Two reports are one television when friendly name and host agree: a name alone does not
// merge entries of different addresses.
//
// One per process (onlyInstance); tests make their own. The list may be used from any thread;
// the renderer registry is never called while its lock is held.
#pragma once
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Guarded.h"
#include "tvclients/firetv_dial/FireTVDeviceDelegate.h"

class ORNXRendererDevice;
class RUDDeviceDelegate;

class FireTVFinder : public FireTVDeviceDelegate, public std::enable_shared_from_this<FireTVFinder> {
public:
    using DevicePtr = std::shared_ptr<ORNXRendererDevice>;

    // One receiver app of the maker, by the model name of its UPnP renderer.
    struct ReceiverRow {
        const char* modelName;
        const char* dialAppName;
        const char* alias;  // given to the renderer of a receiver that is not this product's
    };
    static const std::vector<ReceiverRow>& receiverTable();

    static std::shared_ptr<FireTVFinder> onlyInstance();
    static std::shared_ptr<FireTVFinder> create();

    // A Fire TV found by DIAL (any thread).
    void addFireTVDialDevice(const DevicePtr& device);
    // The device to register for a newly found renderer (main thread).
    DevicePtr FindNativePlayerOnDevice(const DevicePtr& renderer);
    // A relay player of the receiver app; the entry is registered once its app reports "connected".
    void addDeviceFromRUD(const DevicePtr& player, const QString& remoteID,
                          std::weak_ptr<RUDDeviceDelegate> relay);
    void playMedia(const QUrl& url, const std::optional<QString>& contentType, const DevicePtr& renderer);
    void removeDeviceWithDLNAUUID(const QString& uuid);
    bool isFireTVDialDeviceUUID(const QString& uuid) const;
    std::shared_ptr<FireTVDevice> deviceWithUUID(const QString& uuid) const;
    std::shared_ptr<FireTVDevice> deviceWithHost(const QString& host) const;
    std::shared_ptr<FireTVDevice> deviceWithFriendlyName(const QString& name) const;
    // The entry whose receiver app may connect from `address`.
    std::shared_ptr<FireTVDevice> deviceForPeerAddress(const QString& address) const;
    std::vector<std::shared_ptr<FireTVDevice>> fireTVDevices() const;
    void resetDeviceList();

    // FireTVDeviceDelegate
    void FireTVDeviceDetected(const std::shared_ptr<FireTVDevice>& device, bool isActive) override;
    void FireTVDeviceRemoved(const std::shared_ptr<FireTVDevice>& device) override;
    void FireTVDeviceDidBecomeActive(const std::shared_ptr<FireTVDevice>& device) override;

private:
    FireTVFinder() = default;
    using List = std::vector<std::shared_ptr<FireTVDevice>>;
    // The entry for the television that `name` and `host` describe.
    static std::shared_ptr<FireTVDevice> sameTelevision(const List& list, const std::optional<QString>& name,
                                                        const std::optional<QString>& host);

    orv::Guarded<List> devices_;
};

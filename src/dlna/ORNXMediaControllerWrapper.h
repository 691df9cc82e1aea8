// The renderer registry: the one list of every playback device of the process, the current
// device and the controller (ORNXMediaRenderer) of that device.
//
// DLNA renderers arrive from the media-controller bridge; the other kinds from their own
// clients. A DLNA renderer is first offered to the Samsung, LG and Fire TV finders (each may
// put its own device in its place, the Fire TV finder may take it over), then the capability
// database decides whether it is supported: unsupported ones are parked until
// recheckUnsupportedDevices(). Supported renderers are remembered by the discovery service
// for the next start.
//
// One instance per process, owned by the service manager, which installs it with
// setDefaultWrapper(); defaultWrapper() creates nothing (nullptr until installed). Installing
// it also installs it as the ORNXRendererRegistry that the layers below read.
//
// Registration, removal, selection, reload and the alerts run on the main thread (the bridge
// and the finders move their calls there); the look-ups may be called on any thread. The
// list, the selection, the controllers and the playback settings are one guarded group,
// changed only on the main thread.
#pragma once
#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ORNXModel/renderers/ORNXRendererDeviceList.h"
#include "ORNXModel/renderers/ORNXRendererRegistry.h"
#include "platform/Guarded.h"

class ORNXMediaController;
class ORNXMediaItem;
class ORNXMediaPlayList;
class ORNXMediaRenderer;
class ORNXPlaybackOptions;
class ORNXRendererDevice;
class ORNXRendererDeviceDescription;
class ORNXUPnPDeviceData;
class ORNXUPnPServiceWrapper;

class ORNXMediaControllerWrapper : public QObject, public ORNXRendererRegistry {
    Q_OBJECT
public:
    using DevicePtr = std::shared_ptr<ORNXRendererDevice>;

    static constexpr const char* kLastSelectedDeviceKey = "LastSelectedDeviceUUID";
    static constexpr const char* kShowAllDevicesSwitch = "ORNXShowAllDevices";
    // Finished controllers kept alive, so a late answer of one still finds it.
    static constexpr size_t kMaxDeadMediaRenderers = 2;

    static std::shared_ptr<ORNXMediaControllerWrapper> defaultWrapper();
    static void setDefaultWrapper(std::shared_ptr<ORNXMediaControllerWrapper> wrapper);

    // Without a bridge (tests, no UPnP stack) controllers are made without a device record.
    ORNXMediaControllerWrapper();
    // The bridge and the discovery service are not owned and outlive the registry.
    ORNXMediaControllerWrapper(ORNXMediaController* mediaController, ORNXUPnPServiceWrapper* discovery);
    ~ORNXMediaControllerWrapper() override;

    // Look-ups (any thread).
    DevicePtr currentDevice() const override;
    virtual int64_t currentDeviceIndex() const;  // -1 when none
    bool isDeviceSelected() const { return currentDeviceIndex() != -1; }
    bool canPlay() const { return currentDeviceIndex() >= 0; }
    // The controller of the current device, nullptr when no device is current.
    virtual std::shared_ptr<ORNXMediaRenderer> currentMediaRenderer() const;
    std::shared_ptr<ORNXRendererController> currentRendererController() const override;
    // The device last registered for that host (IP address), or nullptr.
    DevicePtr rendererDeviceWithHost(const QString& host) const override;
    virtual std::vector<DevicePtr> rendererDevices() const;
    virtual int64_t deviceCount() const;
    virtual DevicePtr deviceAtIndex(int64_t index) const;              // nullptr when out of range
    virtual int64_t indexOfDeviceWithUUID(const QString& uuid) const;  // -1 when absent
    int64_t getDeviceIndexWithFriendlyName(const QString& friendlyName, const QString& host) const;
    std::vector<DevicePtr> unsupportedDevices() const;
    bool initialDeviceSearching() const;
    std::optional<QString> lastSelectedDeviceUUID() const;
    // Every controller made and not yet finished, and the finished ones still held.
    std::vector<std::shared_ptr<ORNXMediaRenderer>> mediaRenderers() const;
    std::vector<std::shared_ptr<ORNXMediaRenderer>> deadMediaRenderers() const;

    // Registration (main thread).
    void addMediaRenderer(const DevicePtr& device) override;
    void removeDeviceWithUUID(const QString& uuid) override;
    void recheckUnsupportedDevices() override;
    // Makes the control point forget the device; its removal report then removes it here.
    void removeDeviceFromPlt(const DevicePtr& device);
    void sendDeviceDescription(const std::shared_ptr<ORNXRendererDeviceDescription>& description);
    // A controller reports that it finished: it moves to the dead controllers.
    void removeMediaRendererWithUUID(const QString& uuid);
    // A renderer answered an action of the user's (any thread): the discovery service keeps it
    // remembered ahead of the devices that were only seen.
    void rendererAnsweredUserAction(const QString& uuid);

    // Selection (main thread). false: no device with that UUID, or its record is gone.
    bool setCurrentDeviceIndex(int64_t index);
    virtual bool setCurrentDeviceWithUUID(const QString& uuid, bool silentInit);
    bool setCurrentDevice(const DevicePtr& device, bool silentInit);
    virtual void unsetCurrentDevice(bool forgetSelection);
    // Stores the remembered selection in "LastSelectedDeviceUUID" (none removes it).
    void setLastSelectedDeviceUUID(const std::optional<QString>& uuid);
    void showDeviceNoLongerAvailableAlert(const DevicePtr& device);

    // Playback forwarding to the current renderer (main thread).
    virtual void play(const std::shared_ptr<ORNXMediaItem>& item, bool force,
                      const std::shared_ptr<const ORNXPlaybackOptions>& options);
    virtual void stop();
    virtual void togglePause();
    virtual void seek(double seconds);
    virtual void resetRenderer();
    virtual int32_t autoplay() const;  // 0 stop, 1 repeat, 2 next (initial), 3 random
    virtual void setAutoplay(int32_t autoplay);
    virtual std::shared_ptr<ORNXMediaPlayList> currentMediaPlaylist() const;
    void setCurrentMediaPlaylist(const std::shared_ptr<ORNXMediaPlayList>& playlist);
    void setLastRequestedURI(const QString& uri);
    void setLastRequestedMediaItem(const std::shared_ptr<ORNXMediaItem>& item);
    // A request made before the current controller existed (null text: none).
    QString lastRequestedURI() const;
    std::shared_ptr<ORNXMediaItem> lastRequestedMediaItem() const;

    // Background mode (main thread).
    void haltPlaybackInBackgroundMode();
    void restoreHaltedPlayback();
    std::shared_ptr<ORNXMediaPlayList> storedPlaylistForMediaRenderer(
        const std::shared_ptr<ORNXMediaRenderer>& renderer) const;
    // Forgets the playlist stored for the controller's device.
    void clearPlaybackInfoForRenderer(const std::shared_ptr<ORNXMediaRenderer>& renderer);

    // Reload and time-outs.
    // The local address changed (network thread): Roku devices go, the UPnP devices reload.
    void didReceiveAddressChange();
    void removePlatinumRendererDevicesAndReload(bool reload, bool synchronized = false);
    void handleActionResponseTimeout(const std::shared_ptr<ORNXUPnPDeviceData>& deviceData);

signals:
    // The device list changed (count or order); emitted on the thread that changed it.
    void devicesListChanged();

protected:
    static constexpr int32_t kDefaultAutoplay = 2;  // playlists move on to the next item

    struct Registry {
        ORNXRendererDeviceList devicesList;
        int64_t currentIndex = -1;
        std::shared_ptr<ORNXMediaRenderer> currentMediaRenderer;
        std::vector<std::shared_ptr<ORNXMediaRenderer>> mediaRenderersList;
        std::deque<std::shared_ptr<ORNXMediaRenderer>> deadMediaRenderers;
        std::map<QString, DevicePtr> renderersByHosts;
        std::optional<QString> lastSelectedDeviceUUID;
        std::vector<DevicePtr> unsupportedDevices;
        std::shared_ptr<ORNXMediaPlayList> currentMediaPlaylist;
        std::map<QString, std::shared_ptr<ORNXMediaPlayList>> storedPlaylists;
        QString lastRequestedURI;
        std::shared_ptr<ORNXMediaItem> lastRequestedMediaItem;
        int32_t autoplay = kDefaultAutoplay;
        bool initialDeviceSearching = true;
    };
    static DevicePtr deviceAt(const Registry& registry, int64_t index);
    static int64_t indexOf(const Registry& registry, const QString& uuid);
    // The controllers of one device, in the list's order. They are asked anything (whether they
    // finish, for one) only after the registry's lock: a controller's task queue answers under a
    // lock of its own, which it holds while it reports to the registry's observers.
    std::vector<std::shared_ptr<ORNXMediaRenderer>> renderersWithUUID(const QString& uuid) const;

    orv::Guarded<Registry> registry_;

private:
    // Selection of an index (main thread); see setCurrentDeviceIndex.
    bool selectIndex(int64_t index, bool silent);
    void deselect();
    void announceDevicesChanged();
    void showAlert(const QString& title, const QString& message) const;

    ORNXMediaController* const mediaController_ = nullptr;
    ORNXUPnPServiceWrapper* const discovery_ = nullptr;
    bool addressObserverRegistered_ = false;
};

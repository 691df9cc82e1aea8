// The renderer registry: the one list of every playback device of the process, the current
// device and the controller (ORNXMediaRenderer) of that device.
//
// One instance per process, owned by the service manager, which installs it with
// setDefaultWrapper(); defaultWrapper() creates nothing (nullptr until installed). Installing
// it also installs it as the ORNXRendererRegistry that the layers below read.
//
// Registration and selection run on the main thread; the look-ups may be called on any thread.
// The list, the selection and the playback settings are one guarded group.
#pragma once
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "ORNXModel/renderers/ORNXRendererRegistry.h"
#include "platform/Guarded.h"

class ORNXMediaItem;
class ORNXMediaPlayList;
class ORNXMediaRenderer;
class ORNXPlaybackOptions;
class ORNXRendererDevice;

class ORNXMediaControllerWrapper : public QObject, public ORNXRendererRegistry {
    Q_OBJECT
public:
    using DevicePtr = std::shared_ptr<ORNXRendererDevice>;

    static std::shared_ptr<ORNXMediaControllerWrapper> defaultWrapper();
    static void setDefaultWrapper(std::shared_ptr<ORNXMediaControllerWrapper> wrapper);

    ORNXMediaControllerWrapper();
    ~ORNXMediaControllerWrapper() override;

    // Look-ups (any thread).
    // The device at the current index, nullptr when none is selected.
    DevicePtr currentDevice() const override;
    virtual int64_t currentDeviceIndex() const;  // -1 when none
    // The controller of the current device, nullptr when no device is current.
    virtual std::shared_ptr<ORNXMediaRenderer> currentMediaRenderer() const;
    // The same controller, as the layers below see it.
    std::shared_ptr<ORNXRendererController> currentRendererController() const override;
    // The device last registered for that host (IP address), or nullptr.
    DevicePtr rendererDeviceWithHost(const QString& host) const override;
    // A snapshot of the list, in the list's order.
    virtual std::vector<DevicePtr> rendererDevices() const;
    virtual int64_t deviceCount() const;
    virtual DevicePtr deviceAtIndex(int64_t index) const;              // nullptr when out of range
    virtual int64_t indexOfDeviceWithUUID(const QString& uuid) const;  // -1 when absent

    // Registration (main thread).
    // Adds the device, replacing a listed device with the same UUID.
    virtual void addMediaRenderer(const DevicePtr& device);
    virtual void removeDeviceWithUUID(const QString& uuid);
    // Offers every renderer parked as unsupported to addMediaRenderer again, in parking order.
    void recheckUnsupportedDevices() override;

    // Selection (main thread). false: no device with that UUID (the current one stays).
    virtual bool setCurrentDeviceWithUUID(const QString& uuid, bool silentInit);
    virtual void unsetCurrentDevice(bool forgetSelection);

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

signals:
    // The device list changed (count or order); emitted on the thread that changed it.
    void devicesListChanged();

protected:
    static constexpr int32_t kDefaultAutoplay = 2;  // playlists move on to the next item

    struct Registry {
        std::vector<DevicePtr> devices;
        int64_t currentIndex = -1;
        std::shared_ptr<ORNXMediaRenderer> currentMediaRenderer;
        std::vector<DevicePtr> unsupportedDevices;
        std::shared_ptr<ORNXMediaPlayList> currentMediaPlaylist;
        int32_t autoplay = kDefaultAutoplay;
    };
    // Look-ups inside one hold of the lock.
    static DevicePtr deviceAt(const Registry& registry, int64_t index);
    static int64_t indexOf(const Registry& registry, const QString& uuid);

    orv::Guarded<Registry> registry_;
};

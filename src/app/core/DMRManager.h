// The application's device manager: the devices this edition offers (supportedDevices), the
// device the user chose (currentDevice), the answers the application and the pipeline need
// about it (stream format, codecs, 4K, fast search) and the receiver-app questions it
// forwards to the device objects.
//
// Its creation installs it as the pipeline's DeviceManager, with the session engine's link to
// the SDK's device-and-media API (DevicesAndMediaLink); start() then starts the SDK with the
// mirroring engine as host delegate and the application's feature set, builds the list and
// follows the SDK's device count (the host does it once at start-up).
//
// Threads: the list, the choice and the announcements belong to the main thread; the
// current device and the list may be read from any thread (copies taken under a lock).
#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <memory>
#include <vector>

#include "capture/DeviceManager.h"
#include "platform/Guarded.h"

class ORNXRendererDevice;

class DMRManager : public QObject, public DeviceManager {
    Q_OBJECT
public:
    using DevicePtr = std::shared_ptr<ORNXRendererDevice>;
    using BoolCompletion = std::function<void(bool)>;

    static DMRManager& sharedInstance();
    ~DMRManager() override;

    // Starts the SDK (not in an extension): HTTP server, proxy, device clients, discovery;
    // then builds the device list and follows the SDK's device count. Main thread; later
    // calls do nothing.
    void start();

    // The aliases this edition offers, by preference (for one television the earlier wins).
    static QStringList validAliasses();
    // The aliases of devices that answer a quick search.
    static QStringList validAliasesForFastSearch();

    // The offered devices, sorted by friendly name (character codes). Any thread.
    std::vector<DevicePtr> supportedDevices() const;
    // Rebuilds the list from the SDK; announced by supportedDevicesChanged. Main thread.
    void refreshSupportedDeviceList();
    // The same with the devices given (the SDK's answer); tests call it directly.
    void refreshSupportedDeviceListWith(const std::vector<DevicePtr>& devices);
    // Whether a hardware H.264 encoder works here (probed once by start()).
    bool supportNativePlayers() const { return supportNativePlayers_; }

    // The chosen device, or nullptr. Any thread.
    std::shared_ptr<ORNXRendererDevice> currentDevice() const override;
    // Makes `device` current: a different object posts ORNXCurrentDeviceChangedNotification
    // (synchronously, the device as object); every call emits currentDeviceChanged.
    void setCurrentDevice(std::shared_ptr<ORNXRendererDevice> device);

    // The current device's alias; without a device it logs a warning and answers "SamsungTV".
    QString currentDeviceAlias() const override;
    // false without a device; true for Cast devices; otherwise the device-and-media API's answer.
    bool isCurrentDeviceCMAF() const override;
    // Always false in this edition.
    bool isCurrentDeviceHLS() const override;
    // Whether the current device plays a stream of `codec` (MediaCodec) at `fps` and `height`.
    bool doesCurrentDeviceSupportCodec(int32_t codec, float fps, int32_t height) const;
    // A Samsung television whose capabilities list a UHD screen.
    bool doesCurrentDeviceSupport4KResolution() const;
    bool doesCurrentDeviceSupportFastSearch() const;

    // Receiver-app questions; a null device means the current one (see the .cpp for the
    // answers without a device or without the device's own answer).
    bool isConnectionRequiredForDevice(const DevicePtr& device) const;
    std::optional<QString> getDLNAuuidForDevice(const DevicePtr& device) const;
    bool doesNativePlayerExistForDevice(const DevicePtr& device) const;
    bool isNativePlayerRequiredForDevice(const DevicePtr& device) const;
    void isNativePlayerInstalledOnDevice(const DevicePtr& device, BoolCompletion completion) const;
    bool isNativePlayerReadyOnDevice(const DevicePtr& device) const;
    void requestNativePlayerInstallationOnDevice(const DevicePtr& device) const;
    void launchNativePlayerIfRequiredOnDevice(const DevicePtr& device, BoolCompletion completion) const;
    void sendPinToDevice(const DevicePtr& device, const QString& pin, BoolCompletion completion) const;
    void disableNativePlayerOnDevice(const DevicePtr& device) const;
    bool doesNativePlayerHandleStreamOrientationOnDevice(const DevicePtr& device) const;
    bool doesNativePlayerNeedOriginalResolutionOnDevice(const DevicePtr& device) const;
    // Sends the receiver app the sender's description (appInformationFor).
    void sendAppInformationUpdateToDevice(const DevicePtr& device) const;
    void sendAppInformationUpdateToDevice() override { sendAppInformationUpdateToDevice(nullptr); }
    // What sendAppInformationUpdateToDevice sends to `device`, from the settings now.
    QVariantMap appInformationFor(const DevicePtr& device) const;

signals:
    void currentDeviceChanged();
    void supportedDevicesChanged();

private:
    DMRManager();
    // The device a receiver-app question is about: `device`, else the current one; logs the
    // warning naming `operation` when there is none.
    DevicePtr deviceFor(const DevicePtr& device, const char* operation) const;
    // Makes `device` current without telling the device clients (see refresh).
    void storeCurrentDevice(const DevicePtr& device);

    bool started_ = false;  // main thread
    bool supportNativePlayers_ = false;  // main thread, set by start()
    // Set on the main thread, read by the pipeline's threads.
    orv::Guarded<std::shared_ptr<ORNXRendererDevice>> currentDevice_;
    orv::Guarded<std::vector<DevicePtr>> supportedDevices_;
};

// The registry of Samsung televisions driven through the maker's receiver app. It searches
// nothing itself: the renderer registry offers it every renderer it is about to add, and it
// answers with a SAMSUNGWSDevice for a Tizen television whose model year is on the
// downloaded support list. It keeps those devices (at most one per UUID, the newest wins),
// registers them in the renderer registry once their app is found, and forwards the device
// commands and install requests to them.
//
// Exists only while SAMSUNGNATIVE_SUPPORT is on (onlyInstance() at start-up); tests make
// their own. The device list is guarded and may be read from any thread; the renderer
// registry is never called while its lock is held, and every change of it happens on the main
// thread.
#pragma once
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Guarded.h"
#include "tvclients/samsung/WSDeviceDelegate.h"

class ORNXRendererDevice;

class SAMSUNGWSFinder : public WSDeviceDelegate, public std::enable_shared_from_this<SAMSUNGWSFinder> {
public:
    using DevicePtr = std::shared_ptr<ORNXRendererDevice>;

    // Base URLs of the support lists (https settings, empty by default: no list, so every
    // Samsung television stays a DLNA renderer).
    static constexpr const char* kSupportListURLSetting = "ORNXSamsungSupportListURL";
    static constexpr const char* kSiblingSupportListURLSetting = "ORNXSiblingSamsungSupportListURL";
    static inline const QString kSupportListFile = QStringLiteral("samsungNativeAppSupportList_MAC_v2.json");
    static inline const QString kSiblingSupportListFile =
        QStringLiteral("samsungNativeAppSupportList_MAC.json");

    // The process's finder; it starts the support-list download when made.
    static std::shared_ptr<SAMSUNGWSFinder> onlyInstance();
    // A finder of its own (tests); nothing is downloaded.
    static std::shared_ptr<SAMSUNGWSFinder> create();

    // The support list: model-year tokens ("Y2019"); nullopt until a download succeeded.
    std::optional<QVariantList> samsungNativeAppSupportList() const;
    void setSamsungNativeAppSupportList(const QVariantList& list);
    void downloadSamsungNativeAppSupportFile();

    // Whether the television's upper-cased product capabilities hold a token of the list.
    bool checkIfAppCanBeInstalledOnDevice(const DevicePtr& device) const;
    // The device to register for a renderer the registry is about to add (main thread).
    DevicePtr FindNativePlayerOnDevice(const DevicePtr& device);
    // A Samsung player reached through the relay gets a device of its own, registered once
    // its app is found; the relay player itself is returned.
    DevicePtr createWSDevicefromRUD(const DevicePtr& relayPlayer);

    std::shared_ptr<SAMSUNGWSDevice> deviceWithUUID(const QString& uuid) const;
    std::shared_ptr<SAMSUNGWSDevice> deviceWithDLNAUUID(const QString& uuid) const;
    std::shared_ptr<SAMSUNGWSDevice> deviceWithHost(const QString& host) const;
    std::vector<std::shared_ptr<SAMSUNGWSDevice>> activeDevices() const;
    std::vector<std::shared_ptr<SAMSUNGWSDevice>> devices() const { return devices_.snapshot(); }
    void resetDeviceList();
    void onStop();

    // Commands for the registry's current device.
    void playMedia(const QUrl& url, const std::optional<QString>& contentType, const DevicePtr& device);
    void pauseMediaOnDevice(const DevicePtr& device);
    void resumeMediaOnDevice(const DevicePtr& device);
    void seekMedia(uint64_t positionSeconds, const DevicePtr& device);
    void stopMediaOnDevice(const DevicePtr& device);
    void getPositionFromDevice(const DevicePtr& device);

    // Install requests, by the television's address.
    void installSamsungAppOnDevice(const QString& host);
    void checkSamsungReceiverAppInstallStatus(const QString& host, std::function<void(bool)> completion);
    bool isSamsungNativeAppInstalledOnTV(const QString& host);

    // WSDeviceDelegate
    void WSDeviceDetected(const std::shared_ptr<SAMSUNGWSDevice>& device, bool isActive) override;
    void WSDeviceRemoved(const std::shared_ptr<SAMSUNGWSDevice>& device) override;
    void WSDeviceDidBecomeActive(const std::shared_ptr<SAMSUNGWSDevice>& device) override;

private:
    SAMSUNGWSFinder() = default;
    std::shared_ptr<SAMSUNGWSDevice> deviceFor(const DevicePtr& device) const;

    orv::Guarded<std::vector<std::shared_ptr<SAMSUNGWSDevice>>> devices_;
    orv::Guarded<std::optional<QVariantList>> supportList_;
};

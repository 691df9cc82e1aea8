// The registry of LG webOS televisions driven through the second-screen protocol and the
// maker's receiver app. It runs the SSDP search for the second-screen service, turns every
// found service into an LG device, puts that device in place of the television's DLNA
// renderer in the renderer registry, takes LG players of the relay, decides from the
// downloaded support list whether a webOS version can run the receiver app, keeps a
// television that plays as a DLNA renderer in that identity until its playback stops, and
// forwards the device commands to the right television.
//
// An LG device stands in for a DLNA renderer only when both are the same television: the
// same host and a renderer made by LG. Another make's renderer on an address an LG service
// reports stays what it is.
//
// Exists only while LGNATIVE_SUPPORT is on (onlyInstance() at start-up; tests make their
// own). The search and the device are made through Makers, set by whoever starts the LG
// family. The device list is guarded and may be read from any thread; discovery reports may
// come on any thread; the renderer registry is changed on the main thread only and never
// while the list's lock is held. renderingDevice and pendingDevice live on the main thread.
#pragma once
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Guarded.h"
#include "tvclients/lg/LGTVDiscovery.h"
#include "tvclients/receiverapp/WSLGClient.h"

class LGTVFinderDevice;
class ORNXRendererDevice;

class LGTVWSFinder : public LGTVDiscoveryDelegate,
                     public WSLGClient,
                     public std::enable_shared_from_this<LGTVWSFinder> {
public:
    using DevicePtr = std::shared_ptr<ORNXRendererDevice>;
    using LGDevicePtr = std::shared_ptr<LGTVFinderDevice>;

    // Base URLs of the support lists (https settings, empty by default: no list, so every
    // webOS version counts as supported).
    static constexpr const char* kSupportListURLSetting = "ORNXLGSupportListURL";
    static constexpr const char* kSiblingSupportListURLSetting = "ORNXSiblingLGSupportListURL";
    static inline const QString kSupportListFile = QStringLiteral("lgNativeAppSupportList_MAC.json");
    // A list entry admits versions from just below it to just below the next half release.
    static constexpr double kVersionTolerance = double(0.001f);  // single precision, widened
    static constexpr double kVersionSpan = 0.499;

    struct Makers {
        // A new SSDP search reporting to the delegate.
        std::function<std::unique_ptr<LGTVDiscovery>(std::weak_ptr<LGTVDiscoveryDelegate>)> makeDiscovery;
        // The device of an LG player reached through the relay; nullptr when it cannot be made.
        std::function<LGDevicePtr(const DevicePtr& relayPlayer)> makeFromRelay;
    };

    // The process's finder: made with the installed makers, downloads its support list,
    // installs itself as WSServer's LG client. Call setMakers() before the first use.
    static std::shared_ptr<LGTVWSFinder> onlyInstance();
    static void setMakers(Makers makers);
    // A finder of its own (tests); nothing is downloaded or installed.
    static std::shared_ptr<LGTVWSFinder> create(Makers makers);

    std::optional<QVariantList> lgNativeAppSupportList() const;
    void setLGNativeAppSupportList(const QVariantList& list);
    void downloadLGNativeAppSupportFile();
    bool isVersionAvailableForNativeApp(double version) const override;

    void startConnectSDKSearch();
    bool isSearching() const { return discoveryManager_ != nullptr; }
    void resetDeviceList();
    void addDeviceFromRUD(const DevicePtr& relayPlayer);
    // The device to register for a renderer the registry is about to add (main thread).
    DevicePtr FindNativePlayerOnDevice(const DevicePtr& device);
    LGDevicePtr lgDeviceWithHost(const QString& host) const;
    std::vector<LGDevicePtr> devices() const { return devices_.snapshot(); }
    void LGTVWSDeviceRemoved(const LGDevicePtr& device);
    // The renderer controller made a controller for the television as a DLNA renderer; the
    // facade stopped playback on it.
    void initStarted(const LGDevicePtr& device);
    void playStopped(const LGDevicePtr& device);
    void activate(const LGDevicePtr& device);

    // Commands for the registry's current device, found by host.
    void playMedia(const QUrl& url, const std::optional<QString>& contentType, const DevicePtr& device);
    void pauseMediaOnDevice(const DevicePtr& device);
    void resumeMediaOnDevice(const DevicePtr& device);
    void seekMedia(uint64_t positionSeconds, const DevicePtr& device);
    void stopMediaOnDevice(const DevicePtr& device);
    void getPositionFromDevice(const DevicePtr& device);
    bool isAppInstalledInDevice(const DevicePtr& device);

    // LGTVDiscoveryDelegate
    void didFindWebOSService(const LGTVFoundService& service) override;
    void didLoseWebOSService(const LGTVFoundService& service) override;
    void didFailWithError(const QString& error) override {}

    // WSLGClient
    std::shared_ptr<ORNXRendererDevice> deviceWithHost(const QString& host) override;
    void LGTVWSDeviceDidBecomeActive(const std::shared_ptr<ORNXRendererDevice>& device) override;

    // Whether `renderer` is the DLNA renderer of the LG television at `host`.
    static bool isSameTelevision(const ORNXRendererDevice& renderer, const QString& host);

private:
    explicit LGTVWSFinder(Makers makers) : makers_(std::move(makers)) {}
    LGDevicePtr lgDeviceFor(const DevicePtr& device) const;
    void mergeWithRenderer(const LGDevicePtr& device);

    const Makers makers_;
    orv::Guarded<std::vector<LGDevicePtr>> devices_;
    orv::Guarded<std::optional<QVariantList>> supportList_;
    // Main thread.
    std::unique_ptr<LGTVDiscovery> discoveryManager_;
    LGDevicePtr renderingDevice_;
    LGDevicePtr pendingDevice_;
};

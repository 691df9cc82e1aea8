// The UPnP discovery service: starts and stops the UPnP stack (UPnPManager), sends the
// searches, inspects single devices on request, and remembers the DLNA renderers the
// registry registered so that the next start inspects them again before the first search.
//
// Remembered devices live in the user default "KnownUPnPDevices": UUID -> {"Location",
// "ModelName", "FriendlyName"}, plus "RememberedAt" (when it was last registered) and
// "FailedInspections" (start-time inspections in a row that found nothing). The list keeps
// the newest kMaxRememberedDevices; an entry whose inspection failed kMaxFailedInspections
// times in a row is dropped. They are touched only on the queue "com.orvantide.upnpmanager",
// and written to the user defaults whenever they change and at stop.
#pragma once
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ORNXCommon/ORNXPortScannerDelegate.h"

class ORNXMediaController;
class UPnPManager;
namespace orv {
class SerialQueue;
}

class ORNXUPnPServiceWrapper : public ORNXPortScannerDelegate {
public:
    static constexpr const char* kKnownDevicesKey = "KnownUPnPDevices";
    // Enough for every renderer of a household and a few visited places.
    static constexpr int kMaxRememberedDevices = 32;
    // A device gone for three starts in a row is not coming back.
    static constexpr int kMaxFailedInspections = 3;
    // A stack that could not start on the address (the link is not up yet, its IPv6 address
    // is still being checked for duplicates: about 2 s) is tried again after these pauses,
    // doubling up to the cap while it stays down.
    static constexpr int64_t kFirstLibraryRetryNs = 2'000'000'000;
    static constexpr int64_t kMaxLibraryRetryNs = 60'000'000'000;
    // How long the start's search waits for the remembered devices' descriptions: a device
    // on the LAN answers well within it, one that is gone does not hold discovery up.
    static constexpr int64_t kKnownDevicesHeadStartNs = 500'000'000;

    // The process-wide instance (created on first use, never destroyed).
    static ORNXUPnPServiceWrapper& sharedUPnPServiceWrapper();
    // Registers the empty default of "KnownUPnPDevices".
    static void initialize();

    // `addressProvider` gives the interface address to work on (the local address monitor's
    // by default).
    explicit ORNXUPnPServiceWrapper(std::function<QString()> addressProvider = {});
    ~ORNXUPnPServiceWrapper() override;
    ORNXUPnPServiceWrapper(const ORNXUPnPServiceWrapper&) = delete;
    ORNXUPnPServiceWrapper& operator=(const ORNXUPnPServiceWrapper&) = delete;

    // Starts the stack, then (on the queue) inspects every remembered device and searches.
    void start();
    void lookForKnownDevices();
    // Searches again (on the queue); starts the stack again first when the local address
    // changed. Nothing before start() or after stop(); requests made while a search has not
    // gone out yet are served by it.
    void searchForRenderers();
    void stopLookingForRenderers();
    // Stops the stack and writes the remembered devices, waiting for the write.
    void stop();
    ORNXMediaController* mediaController() const;
    UPnPManager& manager() const { return *upnpManager_; }

    void inspectDeviceFromPortScannerWithUUID(const QString& uuid, const QString& url) override;
    void rememberUPnPDeviceWithUUID(const std::optional<QString>& uuid,
                                    const std::optional<QString>& location,
                                    const std::optional<QString>& modelName,
                                    const std::optional<QString>& friendlyName);
    // A copy of the remembered devices (waits for the queue).
    QVariantMap rememberedDevices() const;

private:
    // Inspects every remembered device with a location (on the queue); `inspected` runs on the
    // queue after each one answered or failed. Answers how many were inspected.
    int inspectRememberedDevices(std::function<void()> inspected = {});
    void startSearch(uint64_t generation);                     // on the queue
    void noteInspection(const QString& uuid, bool described);  // on the queue
    void save();                                               // on the queue
    void search();                                             // on the queue
    // Starts the stack on the current address when it is not started there, and arms a
    // retry while it cannot be (on the queue).
    void keepStackStarted();

    std::function<QString()> addressProvider_;
    std::unique_ptr<UPnPManager> upnpManager_;
    QVariantMap rememberedDevices_;            // on queue_ only
    std::atomic<bool> started_{false};
    bool libraryRetryArmed_ = false;                 // on queue_ only
    int64_t libraryRetryNs_ = kFirstLibraryRetryNs;  // on queue_ only
    uint64_t startGeneration_ = 0;  // on queue_ only
    uint64_t startSearchSent_ = 0;  // on queue_ only
    std::atomic<bool> searchQueued_{false};
    std::shared_ptr<orv::SerialQueue> queue_;  // shared: inspection answers hold it weakly
};

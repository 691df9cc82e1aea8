// The UPnP discovery service: starts and stops the UPnP stack (UPnPManager), sends the
// searches, inspects single devices on request, and remembers the DLNA renderers the
// registry registered so that the next start inspects them again before the first search.
//
// Remembered devices live in the user default "KnownUPnPDevices": UUID -> {"Location",
// "ModelName", "FriendlyName"}, plus "RememberedAt" (when it was last registered) and
// "UsedAt" (when it last answered an action of the user's, noted once a run). A device
// that does not answer is kept: a television switched off over several starts is the very
// case the list is for. Only the bound on the number of entries removes any, so spoofed
// answers cannot make the list grow without end: first the devices that were only seen (the
// oldest first), so a flood of them never pushes out a television that was used, and only
// then the used ones (the one used longest ago first). They are touched only on
// the queue "com.orvantide.upnpmanager", and written to the user defaults whenever they
// change and at stop.
#pragma once
#include <QSet>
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
    // A stack that could not start on the address (the link is not up yet, its IPv6 address
    // is still being checked for duplicates: one to two seconds, longer where more probes are
    // set) is tried again every kFirstLibraryRetryNs for kQuickLibraryRetries tries, then
    // after pauses doubling up to the cap while it stays down. An address change from the
    // address monitor tries at once and starts over. Until it runs nothing is searched or
    // inspected: a device found then could not be controlled.
    static constexpr int64_t kFirstLibraryRetryNs = 1'000'000'000;
    static constexpr int kQuickLibraryRetries = 10;
    static constexpr int64_t kMaxLibraryRetryNs = 60'000'000'000;
    // How long the start's search waits for the remembered devices' descriptions: a device
    // on the LAN answers well within it, one that is gone does not hold discovery up.
    static constexpr int64_t kKnownDevicesHeadStartNs = 500'000'000;

    // Tests on a loaded machine give the remembered devices longer than a LAN needs. Before start().
    void setKnownDevicesHeadStartForTesting(int64_t ns) { knownDevicesHeadStartNs_ = ns; }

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

    // Starts the stack, then (on the queue, once the stack runs) inspects every remembered
    // device and searches.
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
    // The remembered device answered an action of the user's (any thread).
    void markUPnPDeviceUsed(const QString& uuid);
    // A copy of the remembered devices (waits for the queue).
    QVariantMap rememberedDevices() const;

private:
    // Inspects every remembered device with a location (on the queue); `inspected` runs on the
    // queue after each one answered or failed. Answers how many were inspected.
    int inspectRememberedDevices(std::function<void()> inspected = {});
    void startSearch(uint64_t generation);  // on the queue
    void save();                            // on the queue
    void search();                          // on the queue
    // Starts the stack on the current address when it is not started there, and arms a
    // retry while it cannot be; whether it runs (on the queue).
    bool keepStackStarted();
    // The start's discovery: the remembered devices, then the search (on the queue).
    void beginDiscovery();
    void onAddressChange();

    std::function<QString()> addressProvider_;
    std::unique_ptr<UPnPManager> upnpManager_;
    QVariantMap rememberedDevices_;  // on queue_ only
    QSet<QString> usedThisRun_;      // on queue_ only; their "UsedAt" is noted
    std::atomic<bool> started_{false};
    bool libraryRetryArmed_ = false;                 // on queue_ only
    int libraryRetries_ = 0;                         // on queue_ only; since the last reset
    uint64_t retryGeneration_ = 0;                   // on queue_ only; drops a replaced retry
    bool discoveryWaits_ = false;                    // on queue_ only; for the stack to start
    int64_t libraryRetryNs_ = kFirstLibraryRetryNs;  // on queue_ only
    int64_t knownDevicesHeadStartNs_ = kKnownDevicesHeadStartNs;
    uint64_t startGeneration_ = 0;  // on queue_ only
    uint64_t startSearchSent_ = 0;  // on queue_ only
    std::atomic<bool> searchQueued_{false};
    std::shared_ptr<orv::SerialQueue> queue_;  // shared: inspection answers hold it weakly
};

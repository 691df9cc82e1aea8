// Finds Cast devices with DNS-SD: browses for "_googlecast._tcp" in the default domain,
// resolves each service found, and tells the listeners a device came online (its first
// usable address) or went offline (the service was removed).
//
// The scanner lives on one runner (the main thread unless told otherwise): its methods are
// called there and its listeners are called there. Browsing runs through an OCServiceBrowser
// made by the factory for each scan.
#pragma once
#include <QList>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "cast/OCServiceBrowser.h"

class OCDevice;
class OCDeviceScannerListener;
namespace orv {
class TaskRunner;
}

class OCDeviceScanner : public std::enable_shared_from_this<OCDeviceScanner> {
public:
    using BrowserFactory = std::function<std::unique_ptr<OCServiceBrowser>()>;
    static inline const QString kServiceType = QStringLiteral("_googlecast._tcp");
    // A service that has not resolved by then is not reported.
    static constexpr int64_t kResolveTimeoutNs = 5'000'000'000;

    // Browsers from `factory` (the Avahi client when none is given), work on `runner` (the
    // main thread when none is given).
    static std::shared_ptr<OCDeviceScanner> create(BrowserFactory factory = {},
                                                   orv::TaskRunner* runner = nullptr);

    void addListener(const std::shared_ptr<OCDeviceScannerListener>& listener);
    void removeListener(const std::shared_ptr<OCDeviceScannerListener>& listener);
    // Starts a new browser (a running one is replaced).
    void startScan();
    void stopScan();
    bool isScanning() const { return browser_ != nullptr; }

    // The record a resolution announces: the first IPv4 or IPv6 address whose port is not 0;
    // none when there is no such address.
    static std::shared_ptr<OCDevice> deviceForAddresses(const QString& name,
                                                        const QList<OCServiceBrowser::Address>& addresses);

private:
    OCDeviceScanner(BrowserFactory factory, orv::TaskRunner& runner);
    void serviceFound(uint64_t generation, const QString& name);
    void serviceResolved(const QString& name, const QList<OCServiceBrowser::Address>& addresses);
    void serviceRemoved(uint64_t generation, const QString& name);
    std::vector<std::shared_ptr<OCDeviceScannerListener>> liveListeners();

    const BrowserFactory factory_;
    orv::TaskRunner& runner_;
    std::vector<std::weak_ptr<OCDeviceScannerListener>> listeners_;
    std::unique_ptr<OCServiceBrowser> browser_;
    uint64_t generation_ = 0;  // of the running browser; events of older ones are dropped
    // Every service reported found, and the addresses each last resolved to (a removal
    // reports the removed service's last address).
    std::vector<QString> pendingServices_;
    std::map<QString, QList<OCServiceBrowser::Address>> resolvedAddresses_;
};

// DNS-SD browsing for tests: every browser the factory makes joins one hub, through which the
// test announces, resolves and removes services; resolve requests are recorded.
//
//   auto hub = std::make_shared<FakeServiceBrowser::Hub>();
//   auto scanner = OCDeviceScanner::create(FakeServiceBrowser::factory(hub), &runner);
//   hub->found("Kitchen"); hub->resolved("Kitchen", {{QHostAddress("10.0.0.2"), 8009}});
#pragma once
#include <QStringList>
#include <memory>
#include <mutex>
#include <vector>

#include "cast/OCDeviceScanner.h"
#include "cast/OCServiceBrowser.h"

class FakeServiceBrowser : public OCServiceBrowser {
public:
    struct Hub {
        // Events go to the running browser (the newest one started and not stopped).
        void found(const QString& name);
        void resolved(const QString& name, const QList<Address>& addresses);
        void removed(const QString& name);
        // Resolve requests, with their time-outs.
        QStringList resolveRequests() const;
        std::vector<int64_t> resolveTimeouts() const;
        int browsersStarted() const;

        mutable std::mutex mutex;
        Handlers handlers;  // of the running browser; empty while none runs
        FakeServiceBrowser* running = nullptr;
        QStringList requests;
        std::vector<int64_t> timeouts;
        QString type;
        int started = 0;
    };

    static OCDeviceScanner::BrowserFactory factory(const std::shared_ptr<Hub>& hub);

    explicit FakeServiceBrowser(std::shared_ptr<Hub> hub) : hub_(std::move(hub)) {}
    ~FakeServiceBrowser() override { stopBrowsing(); }
    void startBrowsing(const QString& type, Handlers handlers) override;
    void stopBrowsing() override;
    void resolve(const QString& name, int64_t timeoutNs) override;

private:
    std::shared_ptr<Hub> hub_;
};

#include "cast/OCDeviceScanner.h"

#include <algorithm>

#include "ORNXCommon/ORNXLogger.h"
#include "cast/OCAvahiServiceBrowser.h"
#include "cast/OCDevice.h"
#include "cast/OCDeviceScannerListener.h"
#include "platform/Check.h"
#include "platform/MainThread.h"
#include "platform/TaskRunner.h"

std::shared_ptr<OCDeviceScanner> OCDeviceScanner::create(BrowserFactory factory, orv::TaskRunner* runner)
{
    if (!factory) factory = [] { return std::make_unique<OCAvahiServiceBrowser>(); };
    return std::shared_ptr<OCDeviceScanner>(
        new OCDeviceScanner(std::move(factory), runner ? *runner : orv::MainThread::runner()));
}

OCDeviceScanner::OCDeviceScanner(BrowserFactory factory, orv::TaskRunner& runner)
    : factory_(std::move(factory)), runner_(runner)
{
}

void OCDeviceScanner::addListener(const std::shared_ptr<OCDeviceScannerListener>& listener)
{
    ORNX_DCHECK_ON(runner_);
    listeners_.push_back(listener);
}

void OCDeviceScanner::removeListener(const std::shared_ptr<OCDeviceScannerListener>& listener)
{
    ORNX_DCHECK_ON(runner_);
    std::erase_if(listeners_, [&](const auto& weak) {
        const auto live = weak.lock();
        return !live || live == listener;
    });
}

std::vector<std::shared_ptr<OCDeviceScannerListener>> OCDeviceScanner::liveListeners()
{
    std::vector<std::shared_ptr<OCDeviceScannerListener>> live;
    for (const auto& weak : listeners_) {
        if (auto listener = weak.lock()) live.push_back(std::move(listener));
    }
    return live;
}

void OCDeviceScanner::startScan()
{
    ORNX_DCHECK_ON(runner_);
    stopScan();
    const uint64_t generation = ++generation_;
    browser_ = factory_();
    const std::weak_ptr<OCDeviceScanner> weak = weak_from_this();
    orv::TaskRunner* runner = &runner_;
    // The browser reports on its own thread; the scanner's work happens on its runner.
    OCServiceBrowser::Handlers handlers;
    handlers.found = [weak, runner, generation](const QString& name) {
        runner->post([weak, generation, name] {
            if (auto self = weak.lock()) self->serviceFound(generation, name);
        });
    };
    handlers.resolved = [weak, runner](const QString& name,
                                       const QList<OCServiceBrowser::Address>& addresses) {
        runner->post([weak, name, addresses] {
            if (auto self = weak.lock()) self->serviceResolved(name, addresses);
        });
    };
    handlers.removed = [weak, runner, generation](const QString& name) {
        runner->post([weak, generation, name] {
            if (auto self = weak.lock()) self->serviceRemoved(generation, name);
        });
    };
    browser_->startBrowsing(kServiceType, std::move(handlers));
}

void OCDeviceScanner::stopScan()
{
    ORNX_DCHECK_ON(runner_);
    if (!browser_) return;
    browser_->stopBrowsing();
    browser_.reset();
    ++generation_;
    ORNXLogger::instance().systemLogEntry(QStringLiteral("browser search stopped"));  // the system log only
}

void OCDeviceScanner::serviceFound(uint64_t generation, const QString& name)
{
    ORNX_DCHECK_ON(runner_);
    if (generation != generation_ || !browser_) return;
    if (std::find(pendingServices_.begin(), pendingServices_.end(), name) == pendingServices_.end())
        pendingServices_.push_back(name);
    browser_->resolve(name, kResolveTimeoutNs);
}

void OCDeviceScanner::serviceResolved(const QString& name, const QList<OCServiceBrowser::Address>& addresses)
{
    ORNX_DCHECK_ON(runner_);
    resolvedAddresses_[name] = addresses;
    const std::shared_ptr<const OCDevice> device = deviceForAddresses(name, addresses);
    if (!device) return;
    for (const auto& listener : liveListeners()) listener->deviceDidComeOnline(device);
}

void OCDeviceScanner::serviceRemoved(uint64_t generation, const QString& name)
{
    ORNX_DCHECK_ON(runner_);
    if (generation != generation_) return;
    const auto resolved = resolvedAddresses_.find(name);
    std::shared_ptr<OCDevice> device =
        resolved == resolvedAddresses_.end() ? nullptr : deviceForAddresses(name, resolved->second);
    if (!device) {
        device = std::make_shared<OCDevice>(QString(), 0);
        device->setFriendlyName(name);
    }
    const std::shared_ptr<const OCDevice> record = device;
    for (const auto& listener : liveListeners()) listener->deviceDidGoOffline(record);
}

std::shared_ptr<OCDevice> OCDeviceScanner::deviceForAddresses(
    const QString& name, const QList<OCServiceBrowser::Address>& addresses)
{
    for (const OCServiceBrowser::Address& entry : addresses) {
        const auto protocol = entry.address.protocol();
        if (entry.port == 0) continue;
        if (protocol != QAbstractSocket::IPv4Protocol && protocol != QAbstractSocket::IPv6Protocol) continue;
        QHostAddress address = entry.address;
        address.setScopeId(QString());  // the record carries no zone index
        auto device = std::make_shared<OCDevice>(address.toString(), entry.port);
        device->setFriendlyName(name);
        return device;
    }
    return nullptr;
}

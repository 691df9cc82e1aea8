#include "FakeServiceBrowser.h"

OCDeviceScanner::BrowserFactory FakeServiceBrowser::factory(const std::shared_ptr<Hub>& hub)
{
    return [hub] { return std::make_unique<FakeServiceBrowser>(hub); };
}

void FakeServiceBrowser::startBrowsing(const QString& type, Handlers handlers)
{
    std::lock_guard lock(hub_->mutex);
    hub_->handlers = std::move(handlers);
    hub_->running = this;
    hub_->type = type;
    ++hub_->started;
}

void FakeServiceBrowser::stopBrowsing()
{
    std::lock_guard lock(hub_->mutex);
    if (hub_->running != this) return;
    hub_->running = nullptr;
    hub_->handlers = {};
}

void FakeServiceBrowser::resolve(const QString& name, int64_t timeoutNs)
{
    std::lock_guard lock(hub_->mutex);
    hub_->requests << name;
    hub_->timeouts.push_back(timeoutNs);
}

void FakeServiceBrowser::Hub::found(const QString& name)
{
    std::unique_lock lock(mutex);
    auto handler = handlers.found;
    lock.unlock();
    if (handler) handler(name);
}

void FakeServiceBrowser::Hub::resolved(const QString& name, const QList<Address>& addresses)
{
    std::unique_lock lock(mutex);
    auto handler = handlers.resolved;
    lock.unlock();
    if (handler) handler(name, addresses);
}

void FakeServiceBrowser::Hub::removed(const QString& name)
{
    std::unique_lock lock(mutex);
    auto handler = handlers.removed;
    lock.unlock();
    if (handler) handler(name);
}

QStringList FakeServiceBrowser::Hub::resolveRequests() const
{
    std::lock_guard lock(mutex);
    return requests;
}

std::vector<int64_t> FakeServiceBrowser::Hub::resolveTimeouts() const
{
    std::lock_guard lock(mutex);
    return timeouts;
}

int FakeServiceBrowser::Hub::browsersStarted() const
{
    std::lock_guard lock(mutex);
    return started;
}

#include "LoopbackServices.h"

#include <QHostAddress>
#include <QTcpSocket>

#include "dlna/ORNXMediaControllerWrapper.h"
#include "server/http/ORNXHTTPServer.h"
#include "server/proxy/ORNXProxyService.h"
#include "support/TimeScale.h"

namespace {
class RecordingDiscovery : public ORNXServiceDiscovery {
public:
    explicit RecordingDiscovery(std::function<void(const QString&)> record) : record_(std::move(record)) {}
    void start() override { record_(QStringLiteral("discovery.start")); }
    void stop() override { record_(QStringLiteral("discovery.stop")); }
    void searchForRenderers() override { record_(QStringLiteral("discovery.search")); }
    void stopLookingForRenderers() override { record_(QStringLiteral("discovery.stopLooking")); }
    void lookForKnownDevices() override { record_(QStringLiteral("discovery.known")); }
    ORNXMediaController* mediaController() const override { return nullptr; }

private:
    std::function<void(const QString&)> record_;
};

class RecordingClients : public ORNXServiceDeviceClients {
public:
    explicit RecordingClients(std::function<void(const QString&)> record) : record_(std::move(record)) {}
    void startCast(const QString& appID) override { record_(QStringLiteral("cast:") + appID); }
    void stopCastScan() override { record_(QStringLiteral("cast.stopScan")); }
    void startRelay() override { record_(QStringLiteral("relay")); }
    void startRoku(const QString& channelID) override { record_(QStringLiteral("roku:") + channelID); }
    void startSamsung() override { record_(QStringLiteral("samsung")); }
    void startLG() override { record_(QStringLiteral("lg")); }
    void prepareFinders() override { record_(QStringLiteral("finders")); }

private:
    std::function<void(const QString&)> record_;
};
}  // namespace

std::shared_ptr<LoopbackServices> LoopbackServices::create(bool withProxy)
{
    auto services = std::shared_ptr<LoopbackServices>(new LoopbackServices());
    services->withProxy_ = withProxy;
    return services;
}

ORNXServiceParts LoopbackServices::parts()
{
    const std::weak_ptr<LoopbackServices> weak = weak_from_this();
    const auto record = [weak](const QString& call) {
        if (const auto self = weak.lock()) self->record(call);
    };
    ORNXServiceParts parts;
    parts.makeHTTPServer = [weak, record] {
        record(QStringLiteral("http.create"));
        auto server = ORNXHTTPServer::create();
        server->setListenAddress(QHostAddress::LocalHost);
        server->setPortRange(0, 0);
        if (const auto self = weak.lock()) {
            std::lock_guard lock(self->mutex_);
            self->servers_.push_back(server);
        }
        return server;
    };
    if (withProxy_) {
        parts.proxy = ORNXProxyService::create();
        parts.proxy->setListenAddress(QHostAddress::LocalHost);
        parts.proxy->setPortRange(0, 0);
    }
    parts.discovery = std::make_shared<RecordingDiscovery>(record);
    parts.registry = std::make_shared<ORNXMediaControllerWrapper>();
    parts.clients = std::make_shared<RecordingClients>(record);
    parts_ = std::make_shared<ORNXServiceParts>(parts);
    return parts;
}

void LoopbackServices::record(const QString& call)
{
    Step step;
    step.call = call;
    if (const auto server = newestServer())
        step.httpListening = server->isRunning() && listening(server->port());
    if (parts_ && parts_->proxy)
        step.proxyListening = parts_->proxy->running() && listening(parts_->proxy->portNumber());
    std::lock_guard lock(mutex_);
    steps_.push_back(step);
}

std::vector<LoopbackServices::Step> LoopbackServices::steps() const
{
    std::lock_guard lock(mutex_);
    return steps_;
}

QStringList LoopbackServices::calls() const
{
    QStringList calls;
    for (const auto& step : steps()) calls.append(step.call);
    return calls;
}

int LoopbackServices::serversMade() const
{
    std::lock_guard lock(mutex_);
    return int(servers_.size());
}

std::shared_ptr<ORNXHTTPServer> LoopbackServices::newestServer() const
{
    std::lock_guard lock(mutex_);
    return servers_.empty() ? nullptr : servers_.back().lock();
}

bool LoopbackServices::listening(quint16 port)
{
    if (port == 0) return false;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(testing_support::scaledMs(1000));
}

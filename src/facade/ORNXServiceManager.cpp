#include "facade/ORNXServiceManager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTcpSocket>
#include <algorithm>
#include <chrono>
#include <future>

#include "ORNXCommon/FeatureProtocol.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNetworkIndicator.h"
#include "ORNXCommon/ORNXNetworking.h"
#include "dlna/ORNXMediaControllerWrapper.h"
#include "facade/ORNXServiceControlAdapter.h"
#include "facade/OrvantidePrivate.h"
#include "platform/MainThread.h"
#include "server/http/ORNXHTTPServer.h"
#include "server/proxy/ORNXProxyService.h"

namespace {
// Whether anything answers a HEAD request for `url` with an HTTP status line within
// `timeoutMs`. Blocking socket calls: no event loop runs on the caller's thread meanwhile.
bool answersHeadRequest(const QUrl& url, int timeoutMs)
{
    const QString host = url.host().isEmpty() ? QStringLiteral("127.0.0.1") : url.host();
    if (url.port() <= 0) return false;
    QElapsedTimer clock;
    clock.start();
    const auto left = [&] { return std::max(1, timeoutMs - int(clock.elapsed())); };
    QTcpSocket socket;
    socket.connectToHost(host, quint16(url.port()));
    if (!socket.waitForConnected(left())) return false;
    const QByteArray request = "HEAD / HTTP/1.1\r\nHost: " + host.toLatin1() + ':' +
                               QByteArray::number(url.port()) + "\r\nConnection: close\r\n\r\n";
    socket.write(request);
    if (!socket.waitForBytesWritten(left())) return false;
    QByteArray answer;
    while (answer.size() < 5 && clock.elapsed() < timeoutMs) {
        if (!socket.waitForReadyRead(left())) break;
        answer += socket.readAll();
    }
    return answer.startsWith("HTTP/");  // any status counts as alive
}
}  // namespace

ORNXServiceManager& ORNXServiceManager::defaultManager()
{
    // Never destroyed: services are read by other threads until the process exits.
    static auto* manager = [] {
        ORNXNetworking::instance();  // its creation starts the network thread
        auto* created = new ORNXServiceManager(ORNXServiceParts::standard());
        ORNXServiceControlAdapter::install(*created);
        return created;
    }();
    return *manager;
}

ORNXServiceManager::ORNXServiceManager(ORNXServiceParts parts,
                                       std::function<std::shared_ptr<FeatureProtocol>()> features)
    : parts_(std::move(parts)), featuresProvider_(std::move(features))
{
}

ORNXServiceManager::~ORNXServiceManager()
{
    stop();
}

std::shared_ptr<FeatureProtocol> ORNXServiceManager::features() const
{
    return featuresProvider_ ? featuresProvider_() : OrvantidePrivate::sharedInstance().features();
}

void ORNXServiceManager::start()
{
    orv::MutexLock lock(mutex_);
    if (started_) return;
    ORNXLog(this, QStringLiteral("start"));
    // 1. The HTTP server, unless one still runs (a start after stopDeviceDiscovery).
    const auto running = state_.get(&State::httpServer);
    if (!running || !running->isRunning()) startHTTPServerLocked();
    // 2. The proxy and the HLS readers schedule their streams on the network thread.
    if (!waitForNetworkThread())
        ORNXLog(this, QStringLiteral("The network thread did not start within %1 ms; starting anyway")
                          .arg(kNetworkThreadWaitMs));
    // 3. The media proxy.
    if (!proxyStarted_ && parts_.proxy) proxyStarted_ = parts_.proxy->start();
    // 4.-9. The device clients, each read from the feature set at its step.
    auto& clients = *parts_.clients;
    if (auto f = features(); f && f->CHROMECAST_SUPPORT()) clients.startCast(f->CCAppID());
    if (auto f = features(); f && f->RUD_SUPPORT()) clients.startRelay();
    if (auto f = features(); f && f->ROKU_SUPPORT()) clients.startRoku(f->rokuAppID());
    if (auto f = features(); f && f->SAMSUNGNATIVE_SUPPORT()) clients.startSamsung();
    if (auto f = features(); f && f->LGNATIVE_SUPPORT()) clients.startLG();
    // 10. Discovery, which hands Roku, Fire TV and DIAL devices to their registries.
    clients.prepareFinders();
    if (parts_.followRegistry) parts_.followRegistry();
    parts_.discovery->start();
    started_ = true;
    state_.put(&State::started, true);
}

void ORNXServiceManager::startHTTPServerLocked()
{
    auto server = parts_.makeHTTPServer();
    QString error;
    if (!server->start(&error)) ORNXLog(this, QStringLiteral("HTTP server did not start: %1").arg(error));
    state_.with([&](State& s) {
        std::swap(s.httpServer, server);
        s.httpServerError = error;
    });
    if (server) server->stop();  // a dead predecessor, released outside the lock
}

bool ORNXServiceManager::waitForNetworkThread()
{
    if (ORNXNetworking::isNetworkThread()) return true;
    auto ran = std::make_shared<std::promise<void>>();
    auto done = ran->get_future();
    ORNXNetworking::performOnNetworkThread([ran] { ran->set_value(); });
    return done.wait_for(std::chrono::milliseconds(kNetworkThreadWaitMs)) == std::future_status::ready;
}

void ORNXServiceManager::stop()
{
    orv::MutexLock lock(mutex_);
    if (!started_) return;
    ORNXLog(this, QStringLiteral("stop"));
    std::shared_ptr<ORNXHTTPServer> server;
    state_.with([&](State& s) { std::swap(s.httpServer, server); });
    if (server) server->stop();
    parts_.discovery->stop();
    if (parts_.proxy) parts_.proxy->stop();
    proxyStarted_ = false;
    started_ = false;
    state_.put(&State::started, false);
}

bool ORNXServiceManager::isStarted() const
{
    return state_.get(&State::started);
}

void ORNXServiceManager::refresh()
{
    if (const auto server = httpServer();
        server && !answersHeadRequest(server->serverURL(), kRefreshTimeoutMs)) {
        ORNXLog(this, QStringLiteral("HTTP server does not answer; starting a new one"));
        orv::MutexLock lock(mutex_);
        if (httpServer() == server) startHTTPServerLocked();
    }
    parts_.discovery->searchForRenderers();
}

void ORNXServiceManager::refreshDevices()
{
    ORNXLog(this, ORNXLogText::lines({QStringLiteral("Refreshing device list"), QString()}));
    if (parts_.registry) parts_.registry->removePlatinumRendererDevicesAndReload(true);
    ORNXNetworkIndicator::Show();
    orv::MainThread::after(kRefreshIndicatorNs, [] { ORNXNetworkIndicator::Hide(); });
}

void ORNXServiceManager::scanForDevices()
{
    parts_.discovery->searchForRenderers();
}

void ORNXServiceManager::lookForKnownDevices()
{
    parts_.discovery->lookForKnownDevices();
}

void ORNXServiceManager::backgroundMode()
{
    parts_.discovery->stopLookingForRenderers();
}

void ORNXServiceManager::stopDeviceDiscovery()
{
    ORNXLog(this, QStringLiteral("-------- Stopping Device discovery ----------"));
    parts_.discovery->stopLookingForRenderers();
    {
        orv::MutexLock lock(mutex_);
        started_ = false;
        state_.put(&State::started, false);
    }
    if (auto f = features(); f && f->CHROMECAST_SUPPORT()) parts_.clients->stopCastScan();
}

std::shared_ptr<ORNXHTTPServer> ORNXServiceManager::httpServer() const
{
    return state_.get(&State::httpServer);
}

QString ORNXServiceManager::httpServerError() const
{
    return state_.get(&State::httpServerError);
}

QString ORNXServiceManager::httpServerURL() const
{
    const auto server = httpServer();
    return server ? server->serverURL().toString() : QString();
}

QUrl ORNXServiceManager::URLForFileToPlay(const QString& path) const
{
    const auto server = httpServer();
    const QFileInfo file(path);
    if (!server || !file.isAbsolute() || !file.isFile() || !file.isReadable()) return {};
    const QString folder = file.canonicalPath();
    if (folder.isEmpty() || QDir(folder).isRoot()) return {};
    // Only registered files are served: the folder gives the URL its form, the
    // registration makes this one file (and nothing else in the folder) reachable.
    server->setDocumentRoot(folder);
    return server->URLForLocalPath(file.canonicalFilePath());
}

QString ORNXServiceManager::applicationName() const
{
    return state_.get(&State::applicationName);
}

void ORNXServiceManager::setApplicationName(const QString& name)
{
    state_.put(&State::applicationName, name);
}

QString ORNXServiceManager::chromecastAppID() const
{
    return state_.get(&State::chromecastAppID);
}

void ORNXServiceManager::setChromecastAppID(const QString& appID)
{
    state_.put(&State::chromecastAppID, appID);
}

QString ORNXServiceManager::rokuChannelID() const
{
    return state_.get(&State::rokuChannelID);
}

void ORNXServiceManager::setRokuChannelID(const QString& channelID)
{
    state_.put(&State::rokuChannelID, channelID);
}

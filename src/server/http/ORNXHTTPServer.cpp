#include "server/http/ORNXHTTPServer.h"

#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>

#include "ORNXCommon/FeatureProtocol.h"
#include "ORNXCommon/ORNXFetchTarget.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNetworking.h"
#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "platform/Check.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/SerialQueue.h"
#include "server/hls/ORNXHLSClient.h"
#include "server/http/ORNXAcceptRounds.h"
#include "server/http/ORNXCMAFReaderPositions.h"
#include "server/http/ORNXHTTPConnection.h"
#include "server/http/ORNXServedFiles.h"

namespace {
const QString kConnectionDidDie = QStringLiteral("HTTPConnectionDidDie");

QStringList pathComponents(const QString& path)
{
    QStringList components{QStringLiteral("/")};
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) components.append(part);
    return components;
}

// The URL with `components` appended one by one as path components.
QUrl appendComponents(const QUrl& base, const QStringList& components)
{
    if (components.isEmpty()) return base;
    QUrl url = base;
    QString path = url.path();
    for (const QString& component : components) {
        if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
        path += component;
    }
    url.setPath(path.isEmpty() ? QStringLiteral("/") : path, QUrl::DecodedMode);
    return url;
}

// Whether `path` lies below `root` (compared component by component), and the rest.
bool componentsBelow(const QStringList& path, const QStringList& root, QStringList* rest)
{
    if (root.size() > path.size()) return false;
    for (qsizetype i = 0; i < root.size(); ++i)
        if (root.at(i) != path.at(i)) return false;
    *rest = path.mid(root.size());
    return true;
}
}  // namespace

std::shared_ptr<ORNXHTTPServer> ORNXHTTPServer::create()
{
    return std::shared_ptr<ORNXHTTPServer>(new ORNXHTTPServer());
}

ORNXHTTPServer::ORNXHTTPServer()
    : servedFiles_(std::make_shared<ORNXServedFiles>()),
      cmafReaders_(std::make_shared<ORNXCMAFReaderPositions>())
{
}

ORNXHTTPServer::~ORNXHTTPServer()
{
    if (running_.load()) stop();
    orv::NotificationCenter::defaultCenter().removeObserver(this);
}

void ORNXHTTPServer::setListenAddress(const QHostAddress& address)
{
    listenAddress_ = address;
}

void ORNXHTTPServer::setPortRange(quint16 first, quint16 last)
{
    firstPort_ = first;
    lastPort_ = std::max(first, last);
}

void ORNXHTTPServer::setLineTimeoutNs(int64_t timeoutNs)
{
    lineTimeoutNs_ = std::max<int64_t>(timeoutNs, 1'000'000);
}

void ORNXHTTPServer::setMaxConnections(size_t maxConnections)
{
    maxConnections_ = std::max<size_t>(maxConnections, 1);
}

void ORNXHTTPServer::setMaxConnectionsPerPeer(size_t maxConnections)
{
    maxConnectionsPerPeer_ = std::max<size_t>(maxConnections, 1);
}

bool ORNXHTTPServer::isRunning() const
{
    return running_.load();
}

QUrl ORNXHTTPServer::serverURL() const
{
    return addresses_.get(&Addresses::serverURL);
}

QString ORNXHTTPServer::documentRoot() const
{
    return addresses_.get(&Addresses::documentRoot);
}

bool ORNXHTTPServer::listensOnOneAddress() const
{
    return listenAddress_ != QHostAddress(QHostAddress::Any) &&
           listenAddress_ != QHostAddress(QHostAddress::AnyIPv4) &&
           listenAddress_ != QHostAddress(QHostAddress::AnyIPv6);
}

QString ORNXHTTPServer::currentAddress() const
{
    if (listensOnOneAddress()) return listenAddress_.toString();
    return ORNXNetworking::instance().wifiIPAddress();
}

void ORNXHTTPServer::updateServerURLWithIPAddress(const QString& address)
{
    if (address.isEmpty()) return;
    const QString host = address.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(address) : address;
    const QUrl url(QStringLiteral("http://%1:%2").arg(host, QString::number(port_.load())));
    addresses_.with([&](Addresses& a) {
        if (url != a.serverURL) a.serverURL = url;
    });
}

void ORNXHTTPServer::didReceiveNotification(const orv::Notification& notification)
{
    if (notification.name == ORNXNetworkingWiFiIPAddressChangedNotification && !listensOnOneAddress())
        updateServerURLWithIPAddress(ORNXNetworking::instance().wifiIPAddress());
}

bool ORNXHTTPServer::start(QString* error)
{
    ORNXLog(this, QStringLiteral("Webserver startstop: Start"));
    if (running_.load()) return true;
    port_.store(firstPort_);

    std::weak_ptr<ORNXHTTPServer> weak = weak_from_this();
    orv::NotificationCenter& center = orv::NotificationCenter::defaultCenter();
    center.removeObserver(this);
    center.addObserver(this, ORNXNetworkingWiFiIPAddressChangedNotification,
                       [weak](const orv::Notification& n) {
                           if (auto self = weak.lock()) self->didReceiveNotification(n);
                       });
    center.addObserver(this, kConnectionDidDie, [weak](const orv::Notification& n) {
        if (auto self = weak.lock()) self->connectionDidDie(n);
    });
    // Playback ended: the files registered for earlier items are no longer served.
    center.addObserver(this, OrvantideDidStopPlayingContent, [weak](const orv::Notification&) {
        if (auto self = weak.lock()) self->servedFiles_->unregisterAllButNewest();
    });
    updateServerURLWithIPAddress(currentAddress());

    const auto sdk = ORNXSDKFacade::installed();
    const QString root = usableDocumentRoot(sdk ? sdk->documentRoot() : QString());
    addresses_.with([&](Addresses& a) { a.documentRoot = root; });

    if (!queue_) queue_ = std::make_shared<orv::SerialQueue>(QStringLiteral("ORNXHTTPServer connections"));
    if (!fileReaders_) {
        fileReaders_ = std::make_shared<QThreadPool>();
        fileReaders_->setMaxThreadCount(kFileReaderThreads);
    }
    config_ = std::make_shared<ORNXHTTPConfig>();
    config_->server = weak;
    config_->documentRoot = root;
    config_->queue = queue_;
    config_->fileReaders = fileReaders_;
    config_->servedFiles = servedFiles_;
    config_->cmafReaders = cmafReaders_;
    config_->lineTimeoutNs = lineTimeoutNs_;
    config_->logFold = logFold_;

    bool bound = false;
    QString lastError;
    queue_->sync([&] {
        tcpServer_ = new QTcpServer(queue_->context());
        ORNXAcceptRounds::prepare(*tcpServer_);
        share_ = ORNXConnectionShare(maxConnections_, maxConnectionsPerPeer_);
        for (quint32 port = firstPort_; port <= lastPort_; ++port) {
            port_.store(quint16(port));
            if (tcpServer_->listen(listenAddress_, quint16(port))) {
                port_.store(tcpServer_->serverPort());
                bound = true;
                break;
            }
            lastError = tcpServer_->errorString();
            port_.store(quint16(port + 1));
        }
        if (!bound) {
            delete tcpServer_;
            tcpServer_ = nullptr;
            return;
        }
        ORNXAcceptRounds::take(tcpServer_, [weak](QTcpSocket* socket) {
            if (auto self = weak.lock())
                self->acceptConnection(socket);
            else
                delete socket;
        });
        housekeeping_ = new QTimer(queue_->context());
        const int64_t intervalNs = std::min<int64_t>(kHousekeepingIntervalNs, lineTimeoutNs_ / 4);
        housekeeping_->setInterval(int(std::max<int64_t>(intervalNs / 1'000'000, 10)));
        QObject::connect(housekeeping_, &QTimer::timeout, housekeeping_, [weak] {
            if (auto self = weak.lock()) self->housekeepingOnQueue();
        });
        housekeeping_->start();
    });
    if (!bound) {
        ORNXLog(this, QStringLiteral("ERROR: no free port in %1..%2: %3")
                          .arg(firstPort_)
                          .arg(lastPort_)
                          .arg(lastError));
        if (error) *error = lastError;
        return false;
    }
    running_.store(true);
    ownPort_ = port_.load();
    ORNXFetchTarget::allowOwnServer(ownPort_);  // the proxy may relay our own files
    updateServerURLWithIPAddress(currentAddress());
    ORNXLog(this, QStringLiteral("HTTP Server started on port %1 serving %2").arg(port_.load()).arg(root));
    return true;
}

QString ORNXHTTPServer::usableDocumentRoot(const QString& requested) const
{
    QString root = requested;
    // "//" or "/tmp/.." name the file-system root as well.
    if (!root.isEmpty()) root = QDir::cleanPath(QDir(root).absolutePath());
    if (root == QLatin1String("/")) {
        ORNXLog(this,
                QStringLiteral("WARNING: the file-system root cannot be the document root; using Documents"));
        root.clear();
    }
    if (root.isEmpty()) root = orv::Paths::documents();
    return QDir::cleanPath(QDir(root).absolutePath());
}

void ORNXHTTPServer::setDocumentRoot(const QString& path)
{
    const QString root = usableDocumentRoot(path);
    addresses_.with([&](Addresses& a) { a.documentRoot = root; });
    if (!running_.load() || !queue_ || !config_) return;
    // Connections read the root on the connection thread, from the config they share.
    const auto apply = [config = config_, root] { config->documentRoot = root; };
    if (queue_->isCurrent())
        apply();
    else
        queue_->sync(apply);
    ORNXLog(this, QStringLiteral("HTTP Server now serving %1").arg(root));
}

bool ORNXHTTPServer::stop()
{
    ORNXLog(this, QStringLiteral("Webserver startstop: stop"));
    orv::NotificationCenter::defaultCenter().removeObserver(this);
    ORNXLog(this, QStringLiteral("HTTP Server stopped!!"));
    if (!running_.exchange(false)) return true;
    queue_->sync([&] {
        delete housekeeping_;
        housekeeping_ = nullptr;
        if (tcpServer_) {
            tcpServer_->close();
            delete tcpServer_;
            tcpServer_ = nullptr;
        }
        const Connections all = connections_.with([](Connections& c) { return std::exchange(c, {}); });
        share_.clear();
        for (const auto& connection : all) connection->stop();
    });
    queue_->sync([] {});  // the stops posted above have run
    ORNXFetchTarget::forgetOwnServer(ownPort_);
    servedFiles_->clear();
    return true;
}

void ORNXHTTPServer::acceptConnection(QTcpSocket* socket)
{
    ORNX_DCHECK_ON(*queue_);
    socket->setParent(nullptr);  // the connection owns it from now on
    const QHostAddress peer = ORNXHTTPConnectionBase::plainPeerAddress(socket->peerAddress());
    const bool told = logFold_->connectionOpened(peer, orv::nowNs());
    // Only this thread adds connections: the count cannot grow before the push below.
    if (!makeRoomFor(peer, told)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    auto connection = std::make_shared<ORNXHTTPConnection>(socket, config_);
    connection->setLinesTold(told);
    connections_.with([&](Connections& c) { c.push_back(connection); });
    share_.add(connection.get());
    connection->start();
}

bool ORNXHTTPServer::makeRoomFor(const QHostAddress& peer, bool told)
{
    ORNX_DCHECK_ON(*queue_);
    const int64_t now = orv::nowNs();
    const auto verdict = share_.makeRoomFor(peer, now);
    if (!verdict.admitted) {
        if (!told)
            logFold_->countRefused(peer);
        else if (auto line = refusals_.note(verdict.log, now))
            ORNXLog(this, *line);
        return false;
    }
    if (verdict.makesRoom) {
        // It leaves the list (connectionDidDie) on this thread before closeNow() returns: held
        // here until then.
        const auto closing = dynamic_cast<ORNXHTTPConnectionBase&>(*verdict.makesRoom).shared_from_this();
        share_.remove(verdict.makesRoom);
        closing->closeNow(verdict.log);
    }
    return true;
}

void ORNXHTTPServer::connectionDidDie(const orv::Notification& notification)
{
    // Any server's connections post this notification: only one of this server's counts.
    std::shared_ptr<ORNXHTTPConnection> gone;  // released after the lock
    bool lastOneGone = false;
    connections_.with([&](Connections& c) {
        auto it = std::find_if(c.begin(), c.end(), [&](const auto& connection) {
            return static_cast<const ORNXHTTPConnectionBase*>(connection.get()) == notification.sender;
        });
        if (it == c.end()) return;
        gone = std::move(*it);
        c.erase(it);
        lastOneGone = c.empty();
    });
    if (!gone) return;
    share_.remove(gone.get());
    const auto features = ORNXSDKFacade::hostFeatures();
    if (lastOneGone && features && !features->CHROMECAST_SUPPORT()) {
        ORNXLog(this, QStringLiteral("we now he zero connections"));
        orv::NotificationCenter::defaultCenter().post(ORNXDidStopPlayingContent);
    }
}

size_t ORNXHTTPServer::connectionCount() const
{
    return connections_.read([](const Connections& c) { return c.size(); });
}

std::vector<std::shared_ptr<ORNXHTTPConnection>> ORNXHTTPServer::connections() const
{
    return connections_.snapshot();
}

void ORNXHTTPServer::housekeepingOnQueue()
{
    ORNX_DCHECK_ON(*queue_);
    const int64_t now = orv::nowNs();
    if (auto line = refusals_.flush(now)) ORNXLog(this, *line);
    // At most a batch a second, a few lines: the fold bounds their pace.
    for (const QString& line : logFold_->takeSummaries(now)) ORNXLogPaced(this, line);
    for (const auto& connection : connections()) connection->checkTimeouts(now);
    ORNXHLSClient::sharedClient().closeIdleContexts();
}

void ORNXHTTPServer::checkTimeouts()
{
    if (!queue_) return;
    std::weak_ptr<ORNXHTTPServer> weak = weak_from_this();
    queue_->sync([weak] {
        if (auto self = weak.lock()) self->housekeepingOnQueue();
    });
}

QUrl ORNXHTTPServer::URLForLocalPath(const QString& path)
{
    if (!QDir::isAbsolutePath(path)) return {};
    const QUrl base = serverURL();
    if (base.isEmpty()) return {};  // no local address yet: no URL a device could use
    const QStringList components = pathComponents(path);
    QStringList rest;
    QUrl url;
    if (componentsBelow(components, pathComponents(documentRoot()), &rest)) {
        url = appendComponents(base, rest);
    } else if (componentsBelow(components, pathComponents(orv::Paths::bundle()), &rest)) {
        url = appendComponents(base, QStringList{QStringLiteral("_bundle")} + rest);
    } else {
        return {};
    }
    if (!rest.isEmpty()) servedFiles_->registerPath(path);
    return url;
}

void ORNXHTTPServer::unregisterLocalPath(const QString& path)
{
    servedFiles_->unregisterPath(path);
}

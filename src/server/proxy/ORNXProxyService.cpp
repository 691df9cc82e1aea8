#include "server/proxy/ORNXProxyService.h"

#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNetworking.h"
#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXCommon/ORNXSecurityUtils.h"
#include "ORNXModel/MediaItems/ORNXMediaItem.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/SerialQueue.h"
#include "server/http/ORNXAcceptRounds.h"
#include "server/http/ORNXHTTPConnectionBase.h"
#include "server/proxy/ORNXProxyConnection.h"
#include "server/proxy/ORNXProxyContext.h"

std::shared_ptr<ORNXProxyService> ORNXProxyService::create()
{
    return std::shared_ptr<ORNXProxyService>(new ORNXProxyService());
}

ORNXProxyService::ORNXProxyService()
    : queue_(std::make_unique<orv::SerialQueue>(QStringLiteral("com.orvantide.proxyconnection")))
{
}

ORNXProxyService::~ORNXProxyService()
{
    stop();
    // Contexts that outlive the service must not reach back into it.
    std::deque<std::shared_ptr<ORNXProxyContext>> pool;
    {
        orv::MutexLock lock(contextsMutex_);
        for (auto& [context, weak] : live_)
            if (auto c = weak.lock()) c->setOnDestroy({});
        pool.swap(proxyMappingPool_);
    }
    // A connection's task may hold the last reference: a queue cannot join its own thread,
    // so it ends on the main thread once that task is over.
    if (queue_->isCurrent()) {
        orv::SerialQueue* queue = queue_.release();
        orv::MainThread::runner().post([queue] { delete queue; });
    }
}

void ORNXProxyService::setListenAddress(const QHostAddress& address)
{
    listenAddress_ = address;
}

void ORNXProxyService::setPortRange(quint16 first, quint16 last)
{
    firstPort_ = first;
    lastPort_ = last;
}

bool ORNXProxyService::running() const
{
    return running_.load();
}

QString ORNXProxyService::URLString() const
{
    return address_.with([](Address& a) {
        if (a.urlString.isEmpty() && !a.ip.isEmpty())
            a.urlString = QStringLiteral("http://%1:%2").arg(a.ip, QString::number(a.port));
        return a.urlString;
    });
}

QUrl ORNXProxyService::URL() const
{
    const QString text = URLString();
    return text.isEmpty() ? QUrl() : QUrl(text);
}

quint16 ORNXProxyService::portNumber() const
{
    return address_.get(&Address::port);
}

void ORNXProxyService::setIP(const QString& ip)
{
    ORNXLog(this, QStringLiteral("Proxy IP is: %1").arg(ip));
    address_.with([&](Address& a) {
        if (a.ip == ip) return;
        a.ip = ip;
        a.urlString.clear();
    });
}

void ORNXProxyService::setPortNumber(quint16 port)
{
    address_.with([&](Address& a) {
        a.port = port;
        a.urlString.clear();
    });
}

bool ORNXProxyService::start()
{
    if (running_.load()) {
        ORNXLog(this, QStringLiteral("Proxy already running."));
        return true;
    }
    const QString ip =
        listenAddress_.isLoopback() ? listenAddress_.toString() : ORNXNetworking::instance().wifiIPAddress();
    setIP(ip);
    std::weak_ptr<ORNXProxyService> weak = weak_from_this();
    if (!listenAddress_.isLoopback()) {
        orv::NotificationCenter::defaultCenter().addObserver(
            this, ORNXNetworkingWiFiIPAddressChangedNotification, [weak](const orv::Notification&) {
                if (auto self = weak.lock()) self->setIP(ORNXNetworking::instance().wifiIPAddress());
            });
    }
    bool bound = false;
    queue_->sync([&] {
        listeningSocket_ = new QTcpServer(queue_->context());
        ORNXAcceptRounds::prepare(*listeningSocket_);
        for (quint32 port = firstPort_; port <= lastPort_; ++port) {
            if (listeningSocket_->listen(listenAddress_, quint16(port))) {
                setPortNumber(listeningSocket_->serverPort());
                bound = true;
                break;
            }
        }
        if (!bound) {
            delete listeningSocket_;
            listeningSocket_ = nullptr;
            return;
        }
        ORNXAcceptRounds::take(listeningSocket_, [weak](QTcpSocket* socket) {
            if (auto self = weak.lock())
                self->acceptConnection(socket);
            else
                delete socket;
        });
    });
    running_.store(bound);
    if (bound)
        ORNXLog(this, QStringLiteral("Proxy started on port: %1").arg(portNumber()));
    else
        ORNXLog(this, QStringLiteral("ERROR: Proxy couldn't start!"));
    return bound;
}

void ORNXProxyService::stop()
{
    if (!running_.exchange(false)) return;
    queue_->sync([&] {
        for (const auto& connection : std::vector(connections_)) closeOnQueue(connection);
        delete listeningSocket_;
        listeningSocket_ = nullptr;
    });
    orv::NotificationCenter::defaultCenter().removeObserver(this);
    ORNXLog(this, QStringLiteral("Proxy stopped"));
}

void ORNXProxyService::acceptConnection(QTcpSocket* socket)
{
    const QHostAddress peer = ORNXHTTPConnectionBase::plainPeerAddress(socket->peerAddress());
    const bool told = logFold_->connectionOpened(peer, orv::nowNs());
    if (!told) tellLeftOutLinesSoon();
    if (!makeRoomFor(peer, told)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (told)
        logFold_->tell(this, QStringLiteral("[ORNXProxyService] new proxy connection from: %1")
                                 .arg(socket->peerAddress().toString()));
    socket->setParent(queue_->context());
    auto connection = std::make_shared<ORNXProxyConnection>(socket, weak_from_this());
    connection->setLogFold(logFold_, told);
    openProxyConnection(connection);
}

bool ORNXProxyService::makeRoomFor(const QHostAddress& address, bool told)
{
    const int64_t now = orv::nowNs();
    const auto verdict = share_.makeRoomFor(address, now);
    if (!verdict.admitted) {
        if (!told) {
            logFold_->countRefused(address);
            return false;
        }
        if (auto line = refusals_.note(verdict.log, now)) ORNXLog(this, *line);
        // What was left out is told within a second, however long the next refusal waits.
        if (refusals_.pending()) tellLeftOutLinesSoon();
        return false;
    }
    if (verdict.makesRoom) {
        // It leaves connections_ (closeOnQueue) before closeNow() returns: held here until then.
        const auto closing = dynamic_cast<ORNXProxyConnection&>(*verdict.makesRoom).shared_from_this();
        share_.remove(verdict.makesRoom);
        closing->closeNow(verdict.log);
    }
    return true;
}

void ORNXProxyService::tellLeftOutLinesSoon()
{
    if (leftOutFlushPosted_) return;
    leftOutFlushPosted_ = true;
    std::weak_ptr<ORNXProxyService> weak = weak_from_this();
    queue_->after(ORNXLogThrottle::kIntervalNs, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->leftOutFlushPosted_ = false;
        const int64_t now = orv::nowNs();
        if (auto line = self->refusals_.flush(now)) ORNXLog(self.get(), *line);
        // At most a batch a second, a few lines: the fold bounds their pace.
        for (const QString& line : self->logFold_->takeSummaries(now)) ORNXLogPaced(self.get(), line);
        // A host that keeps flooding is told again a second later.
        if (self->refusals_.pending() || self->logFold_->pending()) self->tellLeftOutLinesSoon();
    });
}

void ORNXProxyService::openProxyConnection(const std::shared_ptr<ORNXProxyConnection>& connection)
{
    connections_.push_back(connection);
    share_.add(connection.get());
    connection->setProxyURL(URLString());
    connection->open();
}

void ORNXProxyService::closeOnQueue(const std::shared_ptr<ORNXProxyConnection>& connection)
{
    auto it = std::find(connections_.begin(), connections_.end(), connection);
    if (it == connections_.end()) return;
    connection->close();
    connections_.erase(it);
    share_.remove(connection.get());
    if (connection->linesTold())
        logFold_->tell(this, QStringLiteral("Proxy connection closed: %1 (open connections: %2)")
                                 .arg(connection->description(), QString::number(connections_.size())));
}

void ORNXProxyService::closeProxyConnection(const std::shared_ptr<ORNXProxyConnection>& connection)
{
    if (queue_->isCurrent())
        closeOnQueue(connection);
    else
        queue_->sync([&] { closeOnQueue(connection); });
}

void ORNXProxyService::closeAllConnections()
{
    queue_->sync([&] {
        for (const auto& connection : std::vector(connections_)) closeOnQueue(connection);
    });
}

void ORNXProxyService::closeAllConnectionsFromHost(const QString& host)
{
    queue_->sync([&] {
        for (const auto& connection : std::vector(connections_))
            if (connection->requestingHost() == host) closeOnQueue(connection);
    });
}

size_t ORNXProxyService::connectionCount() const
{
    size_t count = 0;
    queue_->sync([&] { count = connections_.size(); });
    return count;
}

std::shared_ptr<ORNXProxyContext> ORNXProxyService::createContextForMediaItem(
    const std::shared_ptr<ORNXMediaItem>& item)
{
    if (!item) return nullptr;
    const QString uri = item->uri().value_or(QString());
    const QString extension = QFileInfo(item->filename().value_or(QString())).suffix();
    const QString token = ORNXSecurityUtils::stringToMD5(uri) + QLatin1Char('.') + extension;
    auto context = std::make_shared<ORNXProxyContext>(item, token);
    std::weak_ptr<ORNXProxyService> weak = weak_from_this();
    context->setOnDestroy([weak](const QString& t, const ORNXProxyContext* c) {
        if (auto self = weak.lock()) self->removeToken(t, c);
    });
    context->setProxyURL(QStringLiteral("%1/%2/%3").arg(URLString(), QStringLiteral("proxy"), token));
    std::shared_ptr<ORNXProxyContext> evicted;
    {
        orv::MutexLock lock(contextsMutex_);
        mappingDict_[token] = context.get();
        signatureDict_[context->signature()] = context.get();
        live_[context.get()] = context;
        proxyMappingPool_.push_back(context);
        if (proxyMappingPool_.size() > kMaxPooledContexts) {
            evicted = std::move(proxyMappingPool_.front());
            proxyMappingPool_.pop_front();
        }
    }
    evicted.reset();  // outside the lock: its destruction removes its token
    return context;
}

void ORNXProxyService::removeToken(const QString& token, const ORNXProxyContext* context)
{
    orv::MutexLock lock(contextsMutex_);
    live_.erase(context);
    // A newer context with the same token keeps the entry.
    auto it = mappingDict_.find(token);
    if (it != mappingDict_.end() && it->second == context) mappingDict_.erase(it);
    for (auto s = signatureDict_.begin(); s != signatureDict_.end(); ++s) {
        if (s->second == context) {
            signatureDict_.erase(s);
            break;
        }
    }
}

std::shared_ptr<ORNXProxyContext> ORNXProxyService::contextForSignature(const QString& signature) const
{
    orv::MutexLock lock(contextsMutex_);
    auto it = signatureDict_.find(signature);
    if (it == signatureDict_.end()) return nullptr;
    auto live = live_.find(it->second);
    return live == live_.end() ? nullptr : live->second.lock();
}

std::shared_ptr<ORNXProxyContext> ORNXProxyService::contextForToken(const QString& token) const
{
    orv::MutexLock lock(contextsMutex_);
    auto it = mappingDict_.find(token);
    if (it == mappingDict_.end()) return nullptr;
    auto live = live_.find(it->second);
    return live == live_.end() ? nullptr : live->second.lock();
}

std::optional<QString> ORNXProxyService::mangledUrlForRealUrl(const QString& realURL)
{
    if (realURL.isEmpty()) {
        ORNXLog(this, QStringLiteral("%1 : ERROR: URL is nil! There must be a bug somewhere.")
                          .arg(QStringLiteral("ORNXProxyService")));
        return std::nullopt;
    }
    if (!running()) return realURL;
    const QUrl url(realURL, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    const QString rest = realURL.mid(realURL.indexOf(QStringLiteral("://")) + 3);
    const QUrl path =
        QUrl(QStringLiteral("/") + scheme + QLatin1Char('/') + rest).adjusted(QUrl::NormalizePathSegments);
    const QStringList components = path.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QUrl remote =
        ORNXProxyConnection::remoteURLFromComponents(components, path.query(QUrl::FullyEncoded));
    if (!remote.isValid()) return std::nullopt;
    const auto context = createContextForMediaItem(
        ORNXMediaItem::createWithUri(remote.toString(QUrl::FullyEncoded), QString()));
    return URLString() + QLatin1Char('/') + context->signature() + path.toString(QUrl::FullyEncoded);
}

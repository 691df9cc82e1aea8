#include "server/proxy/ORNXProxyConnection.h"

#include <QDateTime>
#include <QTcpSocket>
#include <QTimer>

#include "ORNXCommon/ORNXCommon.h"
#include "ORNXCommon/ORNXFetchTarget.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXCommon/ORNXNotifications.h"
#include "ORNXModel/MediaItems/ORNXMediaItem.h"
#include "ORNXModel/MediaItems/ORNXMediaType.h"
#include "ORNXModel/renderers/ORNXRendererCapabilitiesManager.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "platform/Clock.h"
#include "server/http/ORNXHTTPConnectionBase.h"
#include "server/http/ORNXHTTPRequestCheck.h"
#include "server/proxy/ORNXProxyContext.h"
#include "server/proxy/ORNXProxyService.h"
#include "server/proxy/ORNXURLSignature.h"

namespace {
bool isFetchableScheme(const QString& scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QByteArray hostField(const QUrl& url)
{
    const QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    return url.port() >= 0 ? host + ':' + QByteArray::number(url.port()) : host;
}

// Fields that describe one hop of a connection, never passed through.
bool isHopByHop(const QByteArray& name)
{
    static const QByteArray names[] = {"connection",        "keep-alive", "proxy-connection", "te",
                                       "transfer-encoding", "upgrade",    "trailer"};
    const QByteArray lower = name.toLower();
    for (const QByteArray& n : names)
        if (lower == n) return true;
    return false;
}
}  // namespace

// ---- the URL forms

QUrl ORNXProxyConnection::remoteURLFromComponents(const QStringList& components, const QString& query)
{
    if (components.size() < 2 || !isFetchableScheme(components.first())) return {};
    QString text = components.first() + QStringLiteral("://") + components.mid(1).join(QLatin1Char('/'));
    if (!query.isEmpty()) text += QLatin1Char('?') + query;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return {};
    return url;
}

ORNXProxyConnection::Mapping ORNXProxyConnection::URLFromProxyPath(const QString& requestTarget,
                                                                   const ORNXProxyService* service)
{
    Mapping mapping;
    const QUrl target(requestTarget);
    const QStringList components =
        target.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.isEmpty()) return mapping;
    if (components.first() == QLatin1String("proxy")) {
        if (components.size() != 2 || !service) return mapping;
        mapping.context = service->contextForToken(components.at(1));
        if (!mapping.context) return mapping;
        const QUrl url(mapping.context->URL(), QUrl::StrictMode);
        if (!url.isValid() || !isFetchableScheme(url.scheme()) || url.host().isEmpty()) {
            mapping.status = 403;
            return mapping;
        }
        mapping.status = 0;
        mapping.url = url;
        return mapping;
    }
    // The path-encoded form: only with a valid signature over the remote URL.
    mapping.status = 403;
    if (!ORNXURLSignature::looksLikeSignature(components.first())) return mapping;
    const QUrl url = remoteURLFromComponents(components.mid(1), target.query(QUrl::FullyEncoded));
    if (!url.isValid()) {
        mapping.status = isFetchableScheme(components.value(1)) ? 404 : 403;
        return mapping;
    }
    const auto signer = service ? service->contextForSignature(components.first()) : nullptr;
    if (!signer || signer->URL() != url.toString(QUrl::FullyEncoded)) return mapping;
    mapping.status = 0;
    mapping.url = url;
    return mapping;
}

// ---- life cycle

ORNXProxyConnection::ORNXProxyConnection(QTcpSocket* socket, std::weak_ptr<ORNXProxyService> service)
    : service_(std::move(service)), socket_(socket)
{
    peer_ = ORNXHTTPConnectionBase::plainPeerAddress(socket->peerAddress());
    requestingHost_ = peer_.toString();
    openedNs_ = orv::nowNs();
    socket->setReadBufferSize(kMaxRequestHeadBytes);
}

ORNXProxyConnection::~ORNXProxyConnection()
{
    close();
    logLine(QStringLiteral("Deallocated."));
}

QString ORNXProxyConnection::description() const
{
    return QStringLiteral("[ORNXProxyConnection 0x%1] (pos=%2)")
        .arg(quintptr(this), 0, 16)
        .arg(filePosition_);
}

int64_t ORNXProxyConnection::waitingForRequestSinceNs() const
{
    return closed_ || requestTaken_ ? 0 : openedNs_;
}

int64_t ORNXProxyConnection::writeStalledSinceNs() const
{
    return closed_ ? 0 : delivery_.stalledSinceNs();
}

bool ORNXProxyConnection::requestHasArrived() const
{
    return !closed_ && !requestTaken_ && socket_ &&
           ORNXConnectionShare::requestHasArrived(head_, inbuf_, *socket_);
}

void ORNXProxyConnection::closeNow(const QString& reason)
{
    if (linesTold_)
        logLine(QStringLiteral("%1; closing").arg(reason));
    else if (logFold_)
        logFold_->countRoomMade(peer_);
    abortOnClose_ = true;  // what waits for the television is dropped, not flushed first
    closeWithReason(reason);
}

bool ORNXProxyConnection::bytesWaitForTelevision() const
{
    return !dataChunks_.empty() || !inFlightChunks_.empty() || (upstream_ && upstream_->held() > 0);
}

void ORNXProxyConnection::setLogFold(std::shared_ptr<ORNXConnectionLogFold> fold, bool told)
{
    logFold_ = std::move(fold);
    linesTold_ = told;
}

void ORNXProxyConnection::logLine(const ORNXLogText& message) const
{
    if (!linesTold_) return;
    if (logFold_)
        logFold_->tell(this, message);
    else
        ORNXLogPaced(this, message);
}

void ORNXProxyConnection::requestStarted()
{
    if (!logFold_) return;
    linesTold_ = logFold_->requestStarted(peer_, orv::nowNs());
    if (!linesTold_)
        if (auto service = service_.lock()) service->tellLeftOutLinesSoon();
}

void ORNXProxyConnection::countAnswer(int status)
{
    if (!linesTold_ && logFold_) logFold_->countAnswer(peer_, status);
}

void ORNXProxyConnection::updateDelivery()
{
    if (socket_)
        delivery_.update(socket_->socketDescriptor(), handedToKernel_, bytesWaitForTelevision(),
                         orv::nowNs());
}

void ORNXProxyConnection::open()
{
    if (!socket_) return;
    std::weak_ptr<ORNXProxyConnection> weak = weak_from_this();
    QObject::connect(socket_, &QTcpSocket::readyRead, socket_, [weak] {
        if (auto self = weak.lock()) self->onReadyRead();
    });
    QObject::connect(socket_, &QTcpSocket::bytesWritten, socket_, [weak](qint64 bytes) {
        if (auto self = weak.lock()) self->onBytesWritten(bytes);
    });
    QObject::connect(socket_, &QTcpSocket::disconnected, socket_, [weak] {
        if (auto self = weak.lock()) self->onDisconnected();
    });
    headerTimer_ = new QTimer(socket_);
    headerTimer_->setSingleShot(true);
    QObject::connect(headerTimer_, &QTimer::timeout, socket_, [weak] {
        if (auto self = weak.lock()) {
            self->logLine(
                QStringLiteral("Socket disconnected with error: the request header did not arrive in time"));
            self->closeWithReason(QStringLiteral("Request header time-out"));
        }
    });
    headerTimer_->start(int(kHeaderTimeoutNs / 1'000'000));
    statsTimer_ = new QTimer(socket_);
    QObject::connect(statsTimer_, &QTimer::timeout, socket_, [weak] {
        if (auto self = weak.lock()) {
            self->statsTimer_->setInterval(kTickMs);
            self->measureConnectionSpeed();
        }
    });
    statsTimer_->start(kFirstTickMs);
    if (socket_->bytesAvailable() > 0) onReadyRead();
}

void ORNXProxyConnection::close()
{
    if (closed_) return;
    closed_ = true;
    if (upstream_) {
        upstream_->cancel();
        upstream_.reset();
    }
    if (QTcpSocket* socket = socket_.data()) {
        socket_.clear();
        QObject::disconnect(socket, nullptr, socket, nullptr);
        delete headerTimer_;
        delete statsTimer_;
        headerTimer_ = statsTimer_ = nullptr;
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (abortOnClose_)
            socket->abort();
        else
            socket->disconnectFromHost();  // after what Qt still holds for the television
        if (socket->state() == QAbstractSocket::UnconnectedState) socket->deleteLater();
    }
    logLine(QStringLiteral("Connection closed. Reason: %1. Downloaded: %2 bytes, uploaded: %3 bytes")
                .arg(closureReason_, QString::number(filePosition_), QString::number(totalBytesSent_)));
}

void ORNXProxyConnection::onDisconnected()
{
    const QString error = socket_ ? socket_->errorString() : QString();
    logLine(QStringLiteral("Socket disconnected with error: %1").arg(error));
    closeWithReason(error.isEmpty() ? QStringLiteral("The television closed the connection") : error);
}

// ---- the television's request

void ORNXProxyConnection::onReadyRead()
{
    if (!socket_ || closed_) return;
    const QByteArray bytes = socket_->readAll();
    if (requestTaken_) return;  // one request per connection; anything after it is dropped
    received_ += bytes;
    inbuf_ += bytes;
    // The head ends, and is refused, where the embedded server's would.
    switch (head_.take(inbuf_)) {
        case ORNXHTTPHeadReader::State::Reading:
            // Once: a head that comes a byte at a time would otherwise write a line per byte.
            if (!toldHeaderIncomplete_) logLine(QStringLiteral("Header incomplete"));
            toldHeaderIncomplete_ = true;
            return;
        case ORNXHTTPHeadReader::State::TooLarge:
            requestStarted();
            // The television is told why (431, as the embedded server answers) and the
            // connection ends: what else it sent is never read.
            logLine(QStringLiteral("%1; answering 431 and closing").arg(head_.refusal()));
            return refuseRequest(431);
        case ORNXHTTPHeadReader::State::Malformed:
            requestStarted();
            logLine(QStringLiteral("Malformed request header"));
            return refuseRequest(400);
        case ORNXHTTPHeadReader::State::Complete:
            requestStarted();
            break;
    }
    // What the embedded server refuses in a head is refused here with its answer, before any
    // upstream is asked: above all a body that would never be sent on.
    if (const auto refusal = ORNXHTTPRequestCheck::judge(head_.request()); refusal.status != 0) {
        logLine(QStringLiteral("%1; answering %2 and closing")
                    .arg(ORNXHTTPConnectionBase::peerText(refusal.why))
                    .arg(refusal.status));
        return refuseRequest(refusal.status);
    }
    requestTaken_ = true;
    if (headerTimer_) headerTimer_->stop();
    received_.chop(inbuf_.size());  // the head as received, without what followed it
    inbuf_.clear();
    logLine(ORNXLogText::lines(QStringList{description()} + ORNXHTTPConnectionBase::headLines(received_)));
    received_.clear();
    const ORNXHTTPRequest& request = head_.request();
    useIcyProtocol_ = request.headerField(QStringLiteral("icy-metadata")).value_or(QString()).trimmed() ==
                      QLatin1String("1");
    httpMethod_ = request.method();
    openConnectionForHTTPMessage();
}

void ORNXProxyConnection::refuseRequest(int code)
{
    requestTaken_ = true;
    if (headerTimer_) headerTimer_->stop();
    inbuf_.clear();
    received_.clear();
    sendResponseWithCode(code);
}

void ORNXProxyConnection::openConnectionForHTTPMessage()
{
    reqURL_ = QUrl(head_.request().uri());
    auto service = service_.lock();
    Mapping mapping = URLFromProxyPath(head_.request().uri(), service.get());
    if (mapping.status != 0) {
        if (mapping.status == 403)
            logLine(QStringLiteral("Refused a URL the app did not produce. Sending 403 response."));
        else
            logLine(QStringLiteral("Invalid URL. Sending 404 response."));
        return sendResponseWithCode(mapping.status);
    }
    context_ = mapping.context;
    ORNXNotifications::Post(ORNX_PROXY_CONNECTION_STARTED_NOTIFICATION, shared_from_this(), true);

    ORNXHTTPHeaderFields fields = head_.request().headers();
    QByteArray method = httpMethod_.toLatin1();
    const bool shoutcast =
        (context_ && context_->applicationType() == ORNXAppTypeShoutcast) || isShoutcastURL(mapping.url);
    if (shoutcast) {
        fields.remove(QStringLiteral("Range"));
        fields.remove(QStringLiteral("X-REMOVED"));
        method = "GET";
    } else {
        fields.remove(QStringLiteral("X-REMOVED"));
        if (const auto range = fields.value(QStringLiteral("Range"))) parseRange(*range);
    }
    fields.set(QStringLiteral("User-Agent"), QString::fromLatin1(kUserAgent));
    fields.remove(QStringLiteral("Host"));

    upstreamRequest_ = {};
    upstreamRequest_.method = method;
    upstreamRequest_.timeoutNs = kUpstreamTimeoutNs;
    // No body goes upstream, so no field that would announce one.
    for (const auto& [name, value] : fields.fields())
        if (!isHopByHop(name.toLatin1()) && !ORNXHTTPRequestCheck::framesBody(name))
            upstreamRequest_.headers.append(qMakePair(name.toLatin1(), value.toUtf8()));
    upstreamRequest_.headers.append(qMakePair(QByteArray("Connection"), QByteArray("close")));
    retryCounter_ = kRetries;
    effectiveURL_ = mapping.url;
    // The app produced this URL: it may name our own server (the app's files).
    upstreamRequest_.ownServer = ORNXFetchTarget::OwnServer::Reachable;
    openUpstream(mapping.url);
}

void ORNXProxyConnection::parseRange(const QString& value)
{
    const qsizetype equals = value.indexOf(QLatin1Char('='));
    if (equals < 0 || value.left(equals).trimmed().compare(QLatin1String("bytes"), Qt::CaseInsensitive) != 0)
        return;
    QStringList ranges = value.mid(equals + 1).trimmed().split(QLatin1Char(','));
    if (ranges.size() > 1)
        logLine(
            QStringLiteral("WARNING: MULTIPLE RANGES REQUESTED! This is very rare and therefore "
                           "unhandled by the proxy"));
    const QString first = ranges.first().trimmed();
    const qsizetype dash = first.indexOf(QLatin1Char('-'));
    if (dash < 0) return;
    bool okFrom = true, okTo = true;
    const QString from = first.left(dash).trimmed(), to = first.mid(dash + 1).trimmed();
    const uint64_t start = from.isEmpty() ? 0 : from.toULongLong(&okFrom);
    const uint64_t end = to.isEmpty() ? 0 : to.toULongLong(&okTo);
    if (!okFrom || !okTo) return;
    filePosition_ = start;
    rangeTo_ = end;
    logLine(QStringLiteral("Requested range %1-%2").arg(filePosition_).arg(rangeTo_));
}

QString ORNXProxyConnection::rangeForCurrentRequest() const
{
    return QStringLiteral("bytes=%1-%2")
        .arg(filePosition_)
        .arg(rangeTo_ ? QString::number(rangeTo_) : QString());
}

bool ORNXProxyConnection::isShoutcastURL(const QUrl& url)
{
    const auto name = ORNXMediaItem::defaultFilenameForAppType(ORNXAppTypeShoutcast);
    return name && url.toString(QUrl::FullyEncoded).endsWith(QLatin1Char(';') + *name);
}

// ---- upstream

void ORNXProxyConnection::openUpstream(const QUrl& url)
{
    if (upstream_) upstream_->cancel();
    if (closed_ || !socket_) return;
    ORNXProxyUpstream::Request request = upstreamRequest_;
    request.url = url;
    request.headers.prepend(qMakePair(QByteArray("Host"), hostField(url)));
    if (restarting_ && resumable_ && bytesReceived_ > 0) {
        request.headers.erase(std::remove_if(request.headers.begin(), request.headers.end(),
                                             [](const auto& f) { return f.first.toLower() == "range"; }),
                              request.headers.end());
        request.headers.append(qMakePair(QByteArray("Range"), rangeForCurrentRequest().toLatin1()));
    }
    std::weak_ptr<ORNXProxyConnection> weak = weak_from_this();
    ORNXProxyUpstream::Callbacks callbacks;
    callbacks.head = [weak](const ORNXProxyUpstream::Head& head) {
        if (auto self = weak.lock()) self->onUpstreamHead(head);
    };
    callbacks.data = [weak](const QByteArray& bytes) {
        if (auto self = weak.lock()) self->onUpstreamData(bytes);
    };
    callbacks.finished = [weak] {
        if (auto self = weak.lock()) self->onUpstreamFinished();
    };
    callbacks.failed = [weak](const QString& error, bool timedOut) {
        if (auto self = weak.lock()) self->onUpstreamFailed(error, timedOut);
    };
    callbacks.spliceReady = [weak] {
        if (auto self = weak.lock()) self->sendDataToRequester();
    };
    callbacks.spliced = [weak](uint64_t in, uint64_t out) {
        if (auto self = weak.lock()) self->onUpstreamSpliced(in, out);
    };
    upstream_ = std::make_shared<ORNXProxyUpstream>(request, std::move(callbacks), socket_.data());
    upstream_->setPaused(throttling_);
    upstream_->start();
}

void ORNXProxyConnection::onUpstreamHead(const ORNXProxyUpstream::Head& head)
{
    static const int redirects[] = {301, 302, 303, 307, 308};
    const QByteArray location = head.headerValue("Location");
    if (std::find(std::begin(redirects), std::end(redirects), head.status) != std::end(redirects) &&
        !location.isEmpty()) {
        const QUrl target = effectiveURL_.resolved(QUrl::fromEncoded(location));
        if (++redirects_ > kMaxRedirects || !isFetchableScheme(target.scheme()) || target.host().isEmpty()) {
            logLine(QStringLiteral("Refused redirect %1 to %2")
                        .arg(redirects_)
                        .arg(ORNXHTTPConnectionBase::peerText(target.toString())));
            upstream_->cancel();
            if (!responseSent_) return sendResponseWithCode(502);
            return closeWithReason(QStringLiteral("Refused redirect"));
        }
        logLine(QStringLiteral("Redirected (%1) to %2")
                    .arg(head.status)
                    .arg(ORNXHTTPConnectionBase::peerText(target.toString())));
        if (head.status == 303 && upstreamRequest_.method != "HEAD") upstreamRequest_.method = "GET";
        // Another server's redirect never leads to our own server (where a request from this
        // machine would count as the machine's own); our own server's may.
        if (!upstream_->dialsOwnServer()) upstreamRequest_.ownServer = ORNXFetchTarget::OwnServer::Refused;
        effectiveURL_ = target;
        return openUpstream(target);
    }
    if (restarting_) {
        restarting_ = false;
        // A resumed download must continue where the television is; a live stream simply goes on.
        if (resumable_ && bytesReceived_ > 0 && head.status != 206) {
            upstream_->cancel();
            return closeWithReason(QStringLiteral("The server did not resume the download"));
        }
        return;
    }
    if (responseSent_ || headReceived_) return;
    headReceived_ = true;
    upstreamHead_ = head;
    resumable_ = !head.isICY() && !head.headerValue("Content-Length").isEmpty() &&
                 head.headerValue("Accept-Ranges").toLower() != "none";
    response_ = rewrittenHeader(head);
    countAnswer(head.status);
    if (upstreamRequest_.method == "HEAD") {
        enqueueDataChunk(ORNXProxyDataChunk::headerChunkWithData(response_));
        logLine(ORNXLogText::lines(QStringList{QStringLiteral("Sent header:")} +
                                   ORNXHTTPConnectionBase::headLines(response_)));
        responseSent_ = true;
    }
}

QByteArray ORNXProxyConnection::rewrittenHeader(const ORNXProxyUpstream::Head& head)
{
    QString name;
    std::optional<QString> contentType;
    std::optional<QString> dlnaPN;
    std::shared_ptr<ORNXRendererDevice> device;
    if (context_) {
        const auto item = context_->mediaItem();
        name = item->filename().value_or(QString());
        if (const auto resource = item->mainResource()) {
            if (resource->contentType() && !resource->contentType()->isEmpty())
                contentType = resource->contentType();
            if (resource->DLNA_PN() && !resource->DLNA_PN()->isEmpty()) dlnaPN = resource->DLNA_PN();
        }
        device = context_->requestingRendererDevice();
    } else {
        name = isShoutcastURL(effectiveURL_) ? effectiveURL_.toString() : effectiveURL_.path();
    }

    ORNXHTTPHeaderFields fields;
    // One Content-Length at most (the upstream checked that all agree), and none for a body
    // that came chunked: the television gets that body decoded, until the close.
    const bool chunked = head.headerValue("Transfer-Encoding").toLower().contains("chunked");
    bool lengthAdded = false;
    for (const auto& [key, value] : head.headers) {
        if (isHopByHop(key)) continue;
        if (key.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            if (chunked || std::exchange(lengthAdded, true)) continue;
            fields.add(QString::fromLatin1(key), QString::fromLatin1(value.split(',').first().trimmed()));
            continue;
        }
        fields.add(QString::fromLatin1(key), QString::fromUtf8(value));
    }

    ORNXRendererCapabilitiesManager& capabilities = ORNXRendererCapabilitiesManager::defaultManager();
    std::optional<QString> type;
    std::optional<QString> features;
    if (contentType) {
        const QString mapped = capabilities.mappedContentType(*contentType, device.get());
        std::optional<QString> answerType, answerFeatures;
        capabilities.getContentType(answerType, answerFeatures, mapped, device.get());
        if (answerType && answerFeatures) {
            type = answerType;
            features = answerFeatures;
        } else {
            type = mapped;
            features = (mapped == *contentType && dlnaPN)
                           ? dlnaPN
                           : ORNXMediaItem::dlnaExtensionsForContentType(mapped);
        }
    } else {
        const QString path = capabilities.mappedPath(name, device.get());
        type = ORNXCommon::GetMIMETypeForFileAtPath(path);
        const auto alias = device ? device->alias() : std::nullopt;
        features = ORNXMediaItem::dlnaExtensionsForFileAtPath(path, alias);
    }
    if (type && !type->isEmpty()) fields.set(QStringLiteral("Content-type"), *type);
    if (features && !features->isEmpty())
        fields.set(QStringLiteral("contentFeatures.dlna.org"), *features);
    else
        fields.remove(QStringLiteral("contentFeatures.dlna.org"));
    fields.set(QStringLiteral("transferMode.dlna.org"), QStringLiteral("Streaming"));
    // One request per connection: the connection ends with the body, and the header says so.
    fields.set(QStringLiteral("Connection"), QStringLiteral("close"));
    fields.set(QStringLiteral("Date"), ORNXCommon::dateAsString(QDateTime::currentDateTimeUtc()));
    fields.remove(QStringLiteral("Etag"));
    if (fields.contains(QStringLiteral("Content-length")))
        fields.set(QStringLiteral("Accept-Ranges"), QStringLiteral("bytes"));
    else
        fields.remove(QStringLiteral("Accept-Ranges"));

    const qsizetype space = head.statusLine.indexOf(' ', head.statusLine.indexOf(' ') + 1);
    const QByteArray reason = space > 0 ? head.statusLine.mid(space + 1) : QByteArray("OK");
    return "HTTP/1.1 " + QByteArray::number(head.status) + ' ' + reason + "\r\n" + fields.serialize() +
           "\r\n";
}

void ORNXProxyConnection::onUpstreamData(const QByteArray& bytes)
{
    if (responseSent_) {
        if (shouldCloseConnection_) return sendDataToRequester();
        return enqueueDataChunk(ORNXProxyDataChunk::bodyChunkWithData(bytes));
    }
    const bool icy = upstreamHead_.isICY();
    if (icy) logLine(QStringLiteral("Shoutcast response detected."));
    const QByteArray header = icy && useIcyProtocol_ ? upstreamHead_.raw : response_;
    enqueueDataChunk(ORNXProxyDataChunk::headerChunkWithData(header), false);
    logLine(ORNXLogText::lines(QStringList{QStringLiteral("Queued header:")} +
                               ORNXHTTPConnectionBase::headLines(header)));
    responseSent_ = true;
    if (httpMethod_ == QLatin1String("HEAD")) {
        setShouldCloseWithReason(QStringLiteral("Closing after sending HTTP header"));
        if (upstream_) upstream_->cancel();
        return sendDataToRequester();
    }
    if (icy) enqueueDataChunk(ORNXProxyDataChunk::headerChunkWithData(kDummyID3v2Header), false);
    enqueueDataChunk(ORNXProxyDataChunk::bodyChunkWithData(bytes));
}

void ORNXProxyConnection::onUpstreamSpliced(uint64_t in, uint64_t out)
{
    // Bytes still in the pipe are lost if the upstream is restarted: positions count what
    // reached the television's socket, so a restart asks for the first byte it lacks.
    receivedBytesCounter_ += in;
    handedToKernel_ += out;
    bytesReceived_ += out;
    filePosition_ += out;
    totalBytesSent_ += out;
    sentBytesCounter_ += out;
    if (out > 0 && localConnectionStalledWarningShown_) {
        logLine(QStringLiteral("Sending data to the MediaRenderer is working again."));
        localConnectionStalledWarningShown_ = false;
    }
    updateDelivery();
}

void ORNXProxyConnection::onUpstreamFinished()
{
    didFinishLoading_ = true;
    if (!responseSent_ && headReceived_) {
        // No body byte came (204, an empty file): the television still gets the header.
        enqueueDataChunk(ORNXProxyDataChunk::headerChunkWithData(response_), false);
        responseSent_ = true;
    }
    setShouldCloseWithReason(QStringLiteral("Finished loading data"));
    sendDataToRequester();
}

void ORNXProxyConnection::onUpstreamFailed(const QString& error, bool timedOut)
{
    logLine(QStringLiteral("An error occurred while trying to get %1 : %2 (%3)")
                .arg(ORNXHTTPConnectionBase::peerText(effectiveURL_.toString()),
                     ORNXHTTPConnectionBase::peerText(error),
                     timedOut ? QStringLiteral("timed out") : QString()));
    const auto failure = upstream_ ? upstream_->failure() : ORNXProxyUpstream::Failure::None;
    if (failure == ORNXProxyUpstream::Failure::RefusedTarget) {
        // A target on this machine (or link-local, multicast): the first URL is refused like
        // an unsigned one, a redirect there like any other refused redirect.
        if (!responseSent_) return sendResponseWithCode(redirects_ > 0 ? 502 : 403);
        return closeWithReason(QStringLiteral("Refused target"));
    }
    if (failure == ORNXProxyUpstream::Failure::Sink) return closeWithReason(error);
    if (failure == ORNXProxyUpstream::Failure::BadAnswer) {
        // Retrying would read the same answer again.
        if (!responseSent_) return sendResponseWithCode(502);
        return closeWithReason(QStringLiteral("Malformed answer from the server"));
    }
    if (timedOut && retryCounter_ > 0) return restartConnection();
    if (!responseSent_) return sendResponseWithCode(headReceived_ ? 502 : 500);
    setShouldCloseWithReason(QStringLiteral("Upstream failed: %1").arg(error));
    sendDataToRequester();
}

void ORNXProxyConnection::restartConnection()
{
    if (retryCounter_ <= 0 || closed_) return;
    --retryCounter_;
    logLine(QStringLiteral("Restarting the download (%1 restarts left)").arg(retryCounter_));
    restarting_ = headReceived_;
    openUpstream(effectiveURL_);
}

// ---- toward the television

void ORNXProxyConnection::sendResponseWithCode(int code)
{
    const QByteArray message = "HTTP/1.1 " + QByteArray::number(code) + ' ' +
                               ORNXHTTPConnectionBase::reasonPhrase(code) +
                               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    setShouldCloseWithReason(QStringLiteral("Sent %1 response").arg(code));
    countAnswer(code);
    responseSent_ = true;
    if (upstream_) upstream_->cancel();
    enqueueDataChunk(ORNXProxyDataChunk::headerChunkWithData(message));
}

void ORNXProxyConnection::enqueueDataChunk(ORNXProxyDataChunk chunk, bool startSending)
{
    if (closed_) return;
    chunk.position = filePosition_;
    if (chunk.type == ORNXProxyDataChunk::Body) {
        const uint64_t length = chunk.length();
        receivedBytesCounter_ += length;
        bytesCurrentlyEnqueued_ += length;
        bytesReceived_ += length;
        filePosition_ += length;
    }
    dataChunks_.push_back(std::move(chunk));
    if (bytesCurrentlyEnqueued_ > kMaxQueuedBytes && !throttling_) {
        logLine(QStringLiteral("Queue full."));
        throttling_ = true;
        if (upstream_) upstream_->setPaused(true);
    }
    if (startSending) sendDataToRequester();
}

void ORNXProxyConnection::sendDataToRequester()
{
    if (closed_ || !socket_) return;
    if (dataChunks_.empty() && inFlightChunks_.empty() && (shouldCloseConnection_ || didFinishLoading_))
        return closeWithReason(closureReason_);
    // Chunks go to the socket while less than the write window waits there: enough to keep
    // a fast television busy, little for a slow one to hold.
    while (!dataChunks_.empty() && uint64_t(socket_->bytesToWrite()) < kWriteWindow) {
        ORNXProxyDataChunk chunk = std::move(dataChunks_.front());
        dataChunks_.pop_front();
        if (chunk.type == ORNXProxyDataChunk::Body) {
            bytesCurrentlyEnqueued_ -= chunk.length();
            if (bytesCurrentlyEnqueued_ < kResumeMark && throttling_) {
                throttling_ = false;
                logLine(QStringLiteral("Resuming download at byte %1").arg(filePosition_));
                if (upstream_) upstream_->setPaused(false);
            }
        }
        if (chunk.length() == 0) continue;
        socket_->write(chunk.data);
        inFlightBytes_ += chunk.length();
        inFlightChunks_.push_back(std::move(chunk));
    }
    updateDelivery();
    // A body the upstream offers to splice goes straight into the socket, once everything
    // queued before it has been written there.
    if (dataChunks_.empty() && inFlightChunks_.empty() && socket_->bytesToWrite() == 0 && responseSent_ &&
        !shouldCloseConnection_ && upstream_ && upstream_->awaitsSink())
        upstream_->spliceTo(int(socket_->socketDescriptor()));
    if (dataChunks_.empty() && inFlightChunks_.empty() && (shouldCloseConnection_ || didFinishLoading_))
        return closeWithReason(closureReason_);
}

void ORNXProxyConnection::onBytesWritten(qint64 bytes)
{
    if (bytes <= 0 || uint64_t(bytes) > inFlightBytes_) {
        logLine(
            QStringLiteral("didWriteDataWithTag for a different chunk (%1 bytes) than the current one (%2)")
                .arg(bytes)
                .arg(inFlightChunks_.empty() ? QStringLiteral("none")
                                             : inFlightChunks_.front().description()));
        return closeWithReason(QStringLiteral("Unexpected write completion"));
    }
    inFlightBytes_ -= uint64_t(bytes);
    handedToKernel_ += uint64_t(bytes);
    uint64_t left = uint64_t(bytes);
    while (left > 0 && !inFlightChunks_.empty()) {
        ORNXProxyDataChunk& chunk = inFlightChunks_.front();
        const uint64_t take = std::min(left, chunk.length() - frontWritten_);
        frontWritten_ += take;
        left -= take;
        if (chunk.type == ORNXProxyDataChunk::Body) {
            totalBytesSent_ += take;
            sentBytesCounter_ += take;
        }
        if (frontWritten_ == chunk.length()) {
            inFlightChunks_.pop_front();
            frontWritten_ = 0;
        }
    }
    if (localConnectionStalledWarningShown_) {
        logLine(QStringLiteral("Sending data to the MediaRenderer is working again."));
        localConnectionStalledWarningShown_ = false;
    }
    sendDataToRequester();
}

void ORNXProxyConnection::setShouldCloseWithReason(const QString& reason)
{
    shouldCloseConnection_ = true;
    closureReason_ = reason;
}

void ORNXProxyConnection::closeWithReason(const QString& reason)
{
    if (closed_) return;
    if (!reason.isEmpty()) closureReason_ = reason;
    if (auto service = service_.lock())
        service->closeProxyConnection(shared_from_this());
    else
        close();
}

void ORNXProxyConnection::measureConnectionSpeed()
{
    if (closed_) return;
    updateDelivery();
    if (const int64_t stalled = writeStalledSinceNs();
        stalled != 0 && orv::nowNs() - stalled > kWriteStallTimeoutNs) {
        logLine(
            QStringLiteral("The television took no byte for %1 s").arg(kWriteStallTimeoutNs / 1'000'000'000));
        abortOnClose_ = true;
        return closeWithReason(QStringLiteral("The television stopped reading"));
    }
    if (sentBytesCounter_ == 0) {
        ++noTransferCounter_;
        const bool pending =
            !dataChunks_.empty() || !inFlightChunks_.empty() || (upstream_ && upstream_->held() > 0);
        if (noTransferCounter_ > 2 && pending) {
            if (!localConnectionStalledWarningShown_) {
                logLine(
                    QStringLiteral("There seems to be a problem with sending data to the MediaRenderer."));
                localConnectionStalledWarningShown_ = true;
            }
            sendDataToRequester();
        }
    } else {
        noTransferCounter_ = 0;
        if (localConnectionStalledWarningShown_) {
            logLine(QStringLiteral("Connection to the MediaRenderer is working again!"));
            localConnectionStalledWarningShown_ = false;
        }
    }
    const bool upstreamActive = upstream_ && !didFinishLoading_ && !shouldCloseConnection_;
    // A spliced body waiting for the television is held back like a throttled one.
    const bool heldBack = throttling_ || (upstream_ && upstream_->waitsForSink());
    const bool upstreamStalled = upstreamActive && !heldBack && !(receivedBytesCounter_ > 0 && responseSent_);
    if (upstreamStalled) {
        if (!internetConnectionStalledWarningShown_) {
            logLine(
                responseSent_
                    ? QStringLiteral("There seems to be a problem downloading data from the remote server!")
                    : QStringLiteral("Didn't receive a response from the remote server. Still waiting."));
            internetConnectionStalledWarningShown_ = true;
        } else if (responseSent_) {
            restartConnection();
        }
    } else if (internetConnectionStalledWarningShown_) {
        logLine(QStringLiteral("Connection to the remote server is working again!"));
        internetConnectionStalledWarningShown_ = false;
    }
    logLine(QStringLiteral("DL %1kB/s, UL %2kB/s [sent: %3 bytes, buffer: %4 bytes (%5 chunks)]")
                .arg(double(receivedBytesCounter_ / 1024) / 2.0, 0, 'f', 2)
                .arg(double(sentBytesCounter_ / 1024) / 2.0, 0, 'f', 2)
                .arg(totalBytesSent_)
                .arg(bytesCurrentlyEnqueued_ + (upstream_ ? upstream_->held() : 0))
                .arg(dataChunks_.size()));
    receivedBytesCounter_ = 0;
    sentBytesCounter_ = 0;
}

#include "server/http/ORNXHTTPConnectionBase.h"

#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ORNXCommon/ORNXCommon.h"
#include "ORNXCommon/ORNXLog.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/PoolHandoff.h"
#include "platform/SerialQueue.h"
#include "server/http/ORNXConnectionLogFold.h"
#include "server/http/ORNXHTTPAsyncFileResponse.h"
#include "server/http/ORNXHTTPRequestCheck.h"
#include "server/http/ORNXHTTPResponse.h"
#include "server/http/ORNXServedFiles.h"

namespace {
const QString kConnectionDidDie = QStringLiteral("HTTPConnectionDidDie");
}  // namespace

ORNXHTTPConnectionBase::ORNXHTTPConnectionBase(QTcpSocket* socket, std::shared_ptr<ORNXHTTPConfig> config)
    : config_(std::move(config)), socket_(socket)
{
    peerAddress_ = plainPeerAddress(socket_->peerAddress());
    peerPort_ = socket_->peerPort();
    socket_->setReadBufferSize(kSocketReadBufferSize);
}

const char* ORNXHTTPConnectionBase::reasonPhrase(int status)
{
    switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "Status";
    }
}

QHostAddress ORNXHTTPConnectionBase::plainPeerAddress(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

ORNXHTTPConnectionBase::~ORNXHTTPConnectionBase()
{
    // Normally die() released the socket on the connection thread; these calls are safe on
    // any thread.
    if (socket_) {
        QObject::disconnect(socket_, nullptr, nullptr, nullptr);
        socket_->deleteLater();
    }
}

void ORNXHTTPConnectionBase::start()
{
    logLine(QStringLiteral("Connection: start begin"));
    if (phase_ != Phase::NotStarted || !socket_) return;
    std::weak_ptr<ORNXHTTPConnectionBase> weak = weak_from_this();
    QObject::connect(socket_, &QTcpSocket::readyRead, socket_, [weak] {
        if (auto self = weak.lock()) self->onReadyRead();
    });
    QObject::connect(socket_, &QTcpSocket::bytesWritten, socket_, [weak](qint64 bytes) {
        if (auto self = weak.lock()) self->onBytesWritten(bytes);
    });
    QObject::connect(socket_, &QTcpSocket::disconnected, socket_, [weak] {
        if (auto self = weak.lock()) self->die();
    });
    QObject::connect(socket_, &QTcpSocket::errorOccurred, socket_, [weak](QAbstractSocket::SocketError) {
        if (auto self = weak.lock()) self->die();
    });
    startWaitingForRequest();
    parseAvailable();
    logLine(QStringLiteral("Connection: start End"));
}

void ORNXHTTPConnectionBase::stop()
{
    std::weak_ptr<ORNXHTTPConnectionBase> weak = weak_from_this();
    config_->queue->async([weak] {
        auto self = weak.lock();
        if (!self || self->dead_) return;
        if (self->socket_) self->socket_->abort();
        self->die();
    });
}

void ORNXHTTPConnectionBase::responseHasAvailableData(const ORNXHTTPResponse* response, int64_t delayNs)
{
    std::weak_ptr<ORNXHTTPConnectionBase> weak = weak_from_this();
    auto task = [weak, identity = response->identity()] {
        auto self = weak.lock();
        if (!self || self->dead_ || !self->isCurrentResponse(identity)) return;
        if (!self->sentResponseHeaders_)
            self->sendResponseHeadersAndBody();
        else
            self->continueBody();
    };
    if (delayNs > 0)
        config_->queue->after(delayNs, std::move(task));
    else
        config_->queue->async(std::move(task));
}

void ORNXHTTPConnectionBase::responseDidAbort(const ORNXHTTPResponse* response)
{
    std::weak_ptr<ORNXHTTPConnectionBase> weak = weak_from_this();
    config_->queue->async([weak, identity = response->identity()] {
        auto self = weak.lock();
        if (!self || self->dead_ || !self->isCurrentResponse(identity)) return;
        self->logLine(QStringLiteral("Connection: response aborted"));
        self->closeAfterWriting();
    });
}

bool ORNXHTTPConnectionBase::isCurrentResponse(uint64_t identity) const
{
    return httpResponse_ && httpResponse_->identity() == identity;
}

void ORNXHTTPConnectionBase::checkTimeouts(int64_t nowNs)
{
    if (dead_) return;
    if (phase_ == Phase::ReadingHeader && lineDeadlineNs_ != 0 && nowNs > lineDeadlineNs_) {
        logLine(QStringLiteral("Connection: no complete request line in time; closing"));
        if (socket_) socket_->abort();
        die();
        return;
    }
    if (phase_ == Phase::ReadingHeader && headerDeadlineNs_ != 0 && nowNs > headerDeadlineNs_) {
        logLine(QStringLiteral("Connection: request header not complete within %1 s; closing")
                    .arg(kHeaderTimeoutNs / 1'000'000'000));
        if (socket_) socket_->abort();
        die();
        return;
    }
    if (!timedWrites_.empty() && timedWrites_.front().deadlineNs != 0 &&
        nowNs > timedWrites_.front().deadlineNs) {
        logLine(QStringLiteral("Connection: write timed out; closing"));
        if (socket_) socket_->abort();
        die();
        return;
    }
    delivery_.update(socket_ ? socket_->socketDescriptor() : -1, writtenTotal_, bytesWaitForPeer(), nowNs);
    const int64_t stalledSince = writeStalledSinceNs();
    if (stalledSince != 0 && nowNs - stalledSince > kWriteStallTimeoutNs) {
        logLine(QStringLiteral("Connection: the peer took no byte for %1 s; closing")
                    .arg(kWriteStallTimeoutNs / 1'000'000'000));
        if (socket_) socket_->abort();
        die();
    }
}

int64_t ORNXHTTPConnectionBase::writeStalledSinceNs() const
{
    // Bytes the kernel still holds count as not delivered, a file body sent with sendfile as
    // well as what went through the socket object.
    return dead_ ? 0 : delivery_.stalledSinceNs();
}

int64_t ORNXHTTPConnectionBase::waitingForRequestSinceNs() const
{
    return phase_ == Phase::ReadingHeader && !dead_ ? requestWaitSinceNs_ : 0;
}

bool ORNXHTTPConnectionBase::requestHasArrived() const
{
    return phase_ == Phase::ReadingHeader && !dead_ && socket_ &&
           ORNXConnectionShare::requestHasArrived(head_, inbuf_, *socket_);
}

void ORNXHTTPConnectionBase::closeNow(const QString& reason)
{
    if (dead_) return;
    if (linesTold_)
        logLine(QStringLiteral("Connection: %1; closing").arg(reason));
    else if (config_->logFold)
        config_->logFold->countRoomMade(peerAddress_);
    if (socket_) socket_->abort();
    die();
}

// ---- Reading the request

void ORNXHTTPConnectionBase::startWaitingForRequest()
{
    phase_ = Phase::ReadingHeader;
    requestWaitSinceNs_ = orv::nowNs();
    armLineDeadline();
    headerDeadlineNs_ = requestWaitSinceNs_ + kHeaderTimeoutNs;
}

void ORNXHTTPConnectionBase::requestStarted()
{
    if (config_->logFold) linesTold_ = config_->logFold->requestStarted(peerAddress_, orv::nowNs());
}

void ORNXHTTPConnectionBase::countAnswer(int status)
{
    if (!linesTold_ && config_->logFold) config_->logFold->countAnswer(peerAddress_, status);
}

void ORNXHTTPConnectionBase::logLine(const ORNXLogText& message) const
{
    if (!linesTold_) return;
    if (config_->logFold)
        config_->logFold->tell(this, message);
    else
        ORNXLogPaced(this, message);
}

void ORNXHTTPConnectionBase::logHead(const QByteArray& head) const
{
    if (linesTold_) logLine(ORNXLogText::lines(QStringList{description()} + headLines(head)));
}

QString ORNXHTTPConnectionBase::peerText(const QString& text)
{
    return ORNXLogCut(text, kMaxLoggedPeerTextBytes);
}

QStringList ORNXHTTPConnectionBase::headLines(const QByteArray& head)
{
    QStringList lines = ORNXLogCut(QString::fromUtf8(head), kMaxLoggedHeadBytes).split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

void ORNXHTTPConnectionBase::armLineDeadline()
{
    lineDeadlineNs_ = orv::nowNs() + config_->lineTimeoutNs;
}

void ORNXHTTPConnectionBase::onReadyRead()
{
    if (phase_ == Phase::ReadingHeader) parseAvailable();
    // Otherwise the bytes wait in the socket (up to its read buffer size) for the next request.
}

void ORNXHTTPConnectionBase::parseAvailable()
{
    while (phase_ == Phase::ReadingHeader && !dead_ && socket_) {
        const qsizetype buffered = inbuf_.size();
        const ORNXHTTPHeadReader::State state = head_.take(inbuf_);
        if (inbuf_.size() != buffered) armLineDeadline();  // a line has ended
        switch (state) {
            case ORNXHTTPHeadReader::State::Reading: {
                // The reader refuses a line longer than this before it is read: no more than the
                // rest of one line is taken from the socket at a time.
                const QByteArray more = socket_->read(kMaxHeaderLineLength - inbuf_.size());
                if (more.isEmpty()) return;
                inbuf_ += more;
                break;
            }
            case ORNXHTTPHeadReader::State::TooLarge:
                requestStarted();
                refuseOversizedHeader(head_.refusal());
                return;
            case ORNXHTTPHeadReader::State::Malformed:
                requestStarted();
                logLine(QStringLiteral("Connection: malformed request line"));
                phase_ = Phase::Responding;
                lineDeadlineNs_ = 0;
                headerDeadlineNs_ = 0;
                sendErrorResponse(400, true);
                return;
            case ORNXHTTPHeadReader::State::Complete:
                requestStarted();
                phase_ = Phase::Responding;
                lineDeadlineNs_ = 0;
                headerDeadlineNs_ = 0;
                handleRequest();
                break;  // the answer may have ended already and the next request begun
        }
    }
}

void ORNXHTTPConnectionBase::refuseOversizedHeader(const QString& what)
{
    // The peer is told why (431) and the connection ends: what else it sent is never read.
    logLine(QStringLiteral("Connection: %1; answering 431 and closing").arg(what));
    phase_ = Phase::Responding;
    lineDeadlineNs_ = 0;
    headerDeadlineNs_ = 0;
    inbuf_.clear();
    sendErrorResponse(431, true);
}

void ORNXHTTPConnectionBase::handleRequest()
{
    const QString method = request().method();
    // A head that announces a body, another method or another version: where the next request
    // would begin cannot be trusted, so nothing after the answer is read.
    if (const auto refusal = ORNXHTTPRequestCheck::judge(request()); refusal.status != 0) {
        logLine(QStringLiteral("Connection: %1").arg(peerText(refusal.why)));
        sendErrorResponse(refusal.status, true);
        return;
    }
    const auto upgrade = request().headerField(QStringLiteral("Upgrade"));
    if (upgrade && upgrade->compare(QStringLiteral("websocket"), Qt::CaseInsensitive) == 0) {
        sendErrorResponse(404, false);
        return;
    }
    refusalStatus_ = 0;
    auto response = httpResponseForMethod(method, request().uri());
    if (dead_) return;
    if (!response) {
        sendErrorResponse(refusalStatus_ ? refusalStatus_ : 404, false);
        return;
    }
    httpResponse_ = std::move(response);
    sendResponseHeadersAndBody();
}

std::shared_ptr<ORNXHTTPResponse> ORNXHTTPConnectionBase::httpResponseForMethod(const QString& method,
                                                                                const QString& uri)
{
    const QString path = filePathForURI(uri);
    if (path.isEmpty()) return nullptr;
    return fileResponseForPath(path);
}

QString ORNXHTTPConnectionBase::filePathForURI(const QString& uri) const
{
    const QString root = config_->documentRoot;
    if (root.isEmpty() || !QDir::isAbsolutePath(root) || root == QLatin1String("/")) return {};
    // Only a raw "?" starts the query: it is cut off before decoding, so an encoded "?" ("%3F",
    // as URLForLocalPath writes one) stays part of the name. Raw blanks and raw non-ASCII
    // characters resolve like their percent-encoded form.
    QString pathPart = uri;
    if (const qsizetype query = pathPart.indexOf(QLatin1Char('?')); query >= 0) pathPart.truncate(query);
    const QString relative = QUrl::fromPercentEncoding(pathPart.toUtf8());
    QString full = QDir::cleanPath(root + QLatin1Char('/') + relative);
    if (relative == QLatin1String("/")) full = root + QLatin1Char('/');
    if (!full.startsWith(root + QLatin1Char('/'))) {
        logLine(QStringLiteral("Connection: request outside the document root: %1").arg(peerText(uri)));
        return {};
    }
    const QFileInfo info(full);
    if (info.isDir()) {
        for (const char* index : {"index.html", "index.htm"}) {
            const QFileInfo candidate(QDir(full).filePath(QString::fromLatin1(index)));
            if (candidate.exists() && !candidate.isDir()) return candidate.filePath();
        }
        return {};
    }
    return full;
}

std::shared_ptr<ORNXHTTPResponse> ORNXHTTPConnectionBase::fileResponseForPath(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) return nullptr;
    // Symlinks are followed, and where they lead must still lie inside the document root.
    const QString resolved = info.canonicalFilePath();
    const QString root = QFileInfo(config_->documentRoot).canonicalFilePath();
    if (root.isEmpty() || !resolved.startsWith(root + QLatin1Char('/'))) {
        logLine(
            QStringLiteral("Connection: %1 leads outside the document root; refused").arg(peerText(path)));
        return nullptr;
    }
    if (!config_->servedFiles || !config_->servedFiles->containsResolved(resolved)) {
        logLine(QStringLiteral("Connection: %1 is not registered for playback; refused").arg(peerText(path)));
        return nullptr;
    }
    return ORNXHTTPAsyncFileResponse::create(
        resolved, std::static_pointer_cast<ORNXHTTPConnectionBase>(shared_from_this()), config_->fileReaders);
}

// ---- Writing the answer

QString ORNXHTTPConnectionBase::description() const
{
    return QStringLiteral("<ORNXHTTPConnection: 0x%1>").arg(quintptr(this), 0, 16);
}

QByteArray ORNXHTTPConnectionBase::statusLine(int status) const
{
    return QByteArray("HTTP/1.1 ") + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
}

QString ORNXHTTPConnectionBase::dateAsString(const QDateTime& date) const
{
    return ORNXCommon::dateAsString(date);
}

void ORNXHTTPConnectionBase::preprocessErrorResponse(ORNXHTTPHeaderFields& fields)
{
    fields.set(QStringLiteral("Date"), dateAsString(QDateTime::currentDateTimeUtc()));
}

void ORNXHTTPConnectionBase::preprocessResponse(ORNXHTTPHeaderFields& fields, ORNXHTTPResponse& response)
{
    fields.set(QStringLiteral("Date"), dateAsString(QDateTime::currentDateTimeUtc()));
    const ORNXHTTPHeaderFields own = response.httpHeaders();
    for (const auto& [name, value] : own.fields()) fields.set(name, value);
}

void ORNXHTTPConnectionBase::sendErrorResponse(int status, bool close)
{
    ORNXHTTPHeaderFields fields;
    // No body follows; the length says so, so a kept connection can carry the next request.
    fields.set(QStringLiteral("Content-Length"), QStringLiteral("0"));
    if (close) fields.set(QStringLiteral("Connection"), QStringLiteral("close"));
    preprocessErrorResponse(fields);
    const QByteArray head = statusLine(status) + fields.serialize() + "\r\n";
    countAnswer(status);
    sentResponseHeaders_ = true;
    writeBytes(head, true, true, close);
}

bool ORNXHTTPConnectionBase::shouldKeepAlive() const
{
    const auto value = request().headerField(QStringLiteral("Connection"));
    return value && value->trimmed().compare(QStringLiteral("Keep-Alive"), Qt::CaseInsensitive) == 0;
}

bool ORNXHTTPConnectionBase::willKeepConnectionOpen() const
{
    return !closeDelimited_ && shouldKeepAlive();
}

void ORNXHTTPConnectionBase::sendResponseHeadersAndBody()
{
    // Held here: a socket error during a write may end the connection and drop its response.
    const std::shared_ptr<ORNXHTTPResponse> keep = httpResponse_;
    ORNXHTTPResponse& response = *keep;
    if (response.delayResponeHeaders()) return;
    const bool chunked = response.isChunked();
    const uint64_t length = chunked ? 0 : response.contentLength();
    const bool isHead = request().method() == QLatin1String("HEAD");

    ranges_.clear();
    rangesHeaders_.clear();
    rangeIndex_ = 0;
    rangeSent_ = 0;
    plainSent_ = 0;
    closeDelimited_ = false;
    sendsFile_ = false;
    const auto rangeHeader = request().headerField(QStringLiteral("Range"));
    if (rangeHeader && !chunked && !request().uri().contains(QLatin1String("mirror/ws")))
        ranges_ = ORNXHTTPByteRanges::parseRangeRequest(*rangeHeader, length);
    if (ranges_.size() > kMaxRanges) {
        logLine(QStringLiteral("Connection: %1 byte ranges (at most %2); sending the whole body")
                    .arg(ranges_.size())
                    .arg(kMaxRanges));
        ranges_.clear();
    }

    int status = 200;
    ORNXHTTPHeaderFields fields;
    if (ranges_.size() == 1) {
        const ORNXHTTPByteRange& range = ranges_.front();
        status = 206;
        bodyKind_ = BodyKind::OneRange;
        fields.set(QStringLiteral("Content-Length"), QString::number(range.length));
        fields.set(QStringLiteral("Content-Range"),
                   QStringLiteral("bytes %1/%2").arg(ORNXHTTPByteRanges::rangeText(range)).arg(length));
    } else if (ranges_.size() > 1) {
        status = 206;
        bodyKind_ = BodyKind::MultiRange;
        rangesBoundry_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
        uint64_t total = 0;
        for (const auto& range : ranges_) {
            const QByteArray part = QStringLiteral("\r\n--%1\r\nContent-Range: bytes %2/%3\r\n\r\n")
                                        .arg(rangesBoundry_, ORNXHTTPByteRanges::rangeText(range))
                                        .arg(length)
                                        .toUtf8();
            rangesHeaders_.push_back(part);
            total += uint64_t(part.size()) + range.length;
        }
        const QByteArray closing = QStringLiteral("\r\n--%1--\r\n").arg(rangesBoundry_).toUtf8();
        total += uint64_t(closing.size());
        fields.set(QStringLiteral("Content-Type"),
                   QStringLiteral("multipart/byteranges; boundary=%1").arg(rangesBoundry_));
        fields.set(QStringLiteral("Content-Length"), QString::number(total));
    } else {
        status = response.status();
        if (chunked) {
            bodyKind_ = BodyKind::Chunked;
            fields.set(QStringLiteral("Transfer-Encoding"), QStringLiteral("chunked"));
        } else {
            bodyKind_ = BodyKind::Plain;
            fields.set(QStringLiteral("Access-Control-Allow-Origin"), QStringLiteral("*"));
            // A player learns the size (and so the duration, and where to seek) from the
            // length; only an endless body goes without one and ends with the connection.
            if (length != ORNXHTTPResponse::kEndlessLength)
                fields.set(QStringLiteral("Content-Length"), QString::number(length));
            else
                closeDelimited_ = !isHead;
        }
    }

    const bool noBody = isHead || (!chunked && length == 0);
    preprocessResponse(fields, response);
    if (noBody && !isHead && !fields.contains(QStringLiteral("Content-Length")))
        fields.set(QStringLiteral("Content-Length"), QStringLiteral("0"));  // an empty body, said so
    const QByteArray head = statusLine(status) + fields.serialize() + "\r\n";
    logHead(head);
    countAnswer(status);
    sentResponseHeaders_ = true;
    if (noBody) {
        writeBytes(head, true, true, false);
        return;
    }
    writeBytes(head, true);
    sendsFile_ = takesFileSend(response);
    if (bodyKind_ == BodyKind::MultiRange) {
        writeBytes(rangesHeaders_.front(), false);
        response.setOffset(ranges_.front().start);
    } else if (bodyKind_ == BodyKind::OneRange) {
        response.setOffset(ranges_.front().start);
    }
    continueBody();
}

void ORNXHTTPConnectionBase::continueBody()
{
    if (sendsFile_) {
        continueFileSend();
        return;
    }
    while (!dead_ && socket_ && httpResponse_ && sentResponseHeaders_ && !finalQueued_ &&
           phase_ == Phase::Responding) {
        const uint64_t queued = uint64_t(socket_->bytesToWrite());
        if (queued >= kWriteWindow) return;
        if (!continueBodyOnce(kWriteWindow - queued)) return;
    }
}

bool ORNXHTTPConnectionBase::continueBodyOnce(uint64_t budget)
{
    const std::shared_ptr<ORNXHTTPResponse> keep = httpResponse_;
    ORNXHTTPResponse& response = *keep;
    switch (bodyKind_) {
        case BodyKind::Plain: {
            QByteArray data = response.readDataOfLength(budget);
            if (data.isEmpty()) return false;
            if (closeDelimited_) {  // no length on the wire: its end is the close of the connection
                const bool done = response.isDone();
                writeBytes(data, false, done, done);
                return true;
            }
            // The answer announced the length: never more, and a body that ends short of it
            // can only be told by closing the connection.
            const uint64_t length = response.contentLength();
            const uint64_t remaining = length > plainSent_ ? length - plainSent_ : 0;
            if (uint64_t(data.size()) > remaining) data.truncate(qsizetype(remaining));
            plainSent_ += uint64_t(data.size());
            const bool complete = plainSent_ >= length;
            const bool done = complete || response.isDone();
            writeBytes(data, false, done, done && !complete);
            return true;
        }
        case BodyKind::Chunked: {
            // Only a block with data can close a chunked body: a live stream whose host is idle
            // before its first block keeps waiting for one.
            const QByteArray data = response.readDataOfLength(budget);
            if (data.isEmpty()) return false;
            const bool done = response.isDone();
            writeBytes(QByteArray::number(qulonglong(data.size()), 16) + "\r\n", true);
            writeBytes(data, false);
            writeBytes(done ? QByteArrayLiteral("\r\n0\r\n\r\n") : QByteArrayLiteral("\r\n"), true, done);
            return true;
        }
        case BodyKind::OneRange: {
            const ORNXHTTPByteRange& range = ranges_.front();
            const uint64_t remaining = range.length - rangeSent_;
            if (remaining == 0) {
                writeBytes({}, false, true);
                return true;
            }
            QByteArray data = response.readDataOfLength(std::min(remaining, budget));
            if (data.isEmpty()) return false;
            // The answer announced the range's length: never more (a response may hand out
            // more than asked, as "/ping" does).
            if (uint64_t(data.size()) > remaining) data.truncate(qsizetype(remaining));
            rangeSent_ += uint64_t(data.size());
            writeBytes(data, false, rangeSent_ >= range.length);
            return true;
        }
        case BodyKind::MultiRange: {
            const ORNXHTTPByteRange& range = ranges_[rangeIndex_];
            if (rangeSent_ >= range.length) {
                ++rangeIndex_;
                rangeSent_ = 0;
                if (rangeIndex_ >= ranges_.size()) {
                    writeBytes(QStringLiteral("\r\n--%1--\r\n").arg(rangesBoundry_).toUtf8(), false, true);
                    return true;
                }
                writeBytes(rangesHeaders_[rangeIndex_], false);
                response.setOffset(ranges_[rangeIndex_].start);
                return true;
            }
            const uint64_t remaining = range.length - rangeSent_;
            QByteArray data = response.readDataOfLength(std::min(remaining, budget));
            if (data.isEmpty()) return false;
            if (uint64_t(data.size()) > remaining) data.truncate(qsizetype(remaining));
            rangeSent_ += uint64_t(data.size());
            writeBytes(data, false);
            return true;
        }
    }
    return false;
}

void ORNXHTTPConnectionBase::writeBytes(const QByteArray& bytes, bool timed, bool final, bool closeAfter)
{
    if (!socket_) return;
    const uint64_t start = queuedTotal_;
    if (!bytes.isEmpty()) {
        socket_->write(bytes);
        queuedTotal_ += uint64_t(bytes.size());
        updateDelivery();  // a wait for the peer starts now when none ran
        if (timed) timedWrites_.push_back({start, queuedTotal_, 0});
        armTimedWrites();
    }
    if (final) {
        finalQueued_ = true;
        closeAfterFinal_ = closeAfter;
        finalEnd_ = queuedTotal_;
        if (writtenTotal_ >= finalEnd_)
            config_->queue->async([weak = weak_from_this()] {
                if (auto self = weak.lock();
                    self && self->finalQueued_ && self->writtenTotal_ >= self->finalEnd_)
                    self->finishResponse();
            });
    }
}

// ---- A plain file body with sendfile

bool ORNXHTTPConnectionBase::takesFileSend(ORNXHTTPResponse& response) const
{
    const bool plainWithLength = bodyKind_ == BodyKind::Plain && !closeDelimited_;
    if (!plainWithLength && bodyKind_ != BodyKind::OneRange) return false;
    return config_->fileReaders && dynamic_cast<ORNXHTTPAsyncFileResponse*>(&response) != nullptr;
}

void ORNXHTTPConnectionBase::continueFileSend()
{
    if (dead_ || !socket_ || !httpResponse_ || !sentResponseHeaders_ || finalQueued_ ||
        phase_ != Phase::Responding || fileSendRunning_ || fileSendWaits_)
        return;
    // What the socket object holds (the header) goes out first; its bytesWritten comes back here.
    if (socket_->bytesToWrite() > 0) return;
    const bool oneRange = bodyKind_ == BodyKind::OneRange;
    const uint64_t length = oneRange ? ranges_.front().length : httpResponse_->contentLength();
    const uint64_t sent = oneRange ? rangeSent_ : plainSent_;
    if (sent >= length) {
        endFileSend();
        writeBytes({}, false, true);
        return;
    }
    if (!fileSend_) {
        const auto& file = static_cast<const ORNXHTTPAsyncFileResponse&>(*httpResponse_);
        const uint64_t start = file.initialFileOffset() + (oneRange ? ranges_.front().start : 0) + sent;
        fileSend_ =
            ORNXHTTPFileSend::create(int(socket_->socketDescriptor()), file.filePath(), start, length - sent);
        if (!fileSend_) {  // no descriptor to spare: the blocks go through the socket object
            logLine(QStringLiteral("Connection: cannot send the file directly (%1)")
                        .arg(QString::fromLocal8Bit(std::strerror(errno))));
            sendsFile_ = false;
            continueBody();
            return;
        }
    }
    const uint64_t identity = httpResponse_->identity();
    const uint64_t turn = std::min(kFileSendTurn, length - sent);
    fileSendRunning_ = true;
    if (fileSend_->isCached(turn)) {
        // Every page is in memory, so sendfile cannot wait for the disk: it runs right here, as
        // a file server's event loop does, without a hop to a worker and back.
        const ORNXHTTPFileSend::Result result = fileSend_->send(turn, kWriteWindow);
        if (result.outcome != ORNXHTTPFileSend::Outcome::Going) {
            fileSendEnded(identity, result);
            return;
        }
        // A turn used up: what else waits on this thread comes first, then the next turn.
        config_->queue->async([weak = weak_from_this(), identity, result] {
            if (auto self = weak.lock()) self->fileSendEnded(identity, result);
        });
        return;
    }
    std::weak_ptr<ORNXHTTPConnectionBase> weak = weak_from_this();
    orv::startOnPool(
        *config_->fileReaders, [weak, send = fileSend_, queue = config_->queue, identity]() mutable {
            const ORNXHTTPFileSend::Result result = send->send(kFileSendTurn, kWriteWindow);
            send.reset();  // the connection lets go of it (and of its descriptor) at the body's end
            queue->async([weak, identity, result] {
                if (auto self = weak.lock()) self->fileSendEnded(identity, result);
            });
        });
}

void ORNXHTTPConnectionBase::fileSendEnded(uint64_t identity, const ORNXHTTPFileSend::Result& result)
{
    fileSendRunning_ = false;
    if (dead_ || !sendsFile_ || !isCurrentResponse(identity)) return;
    // A full socket: the rest waits for the peer, and a wait for it starts now (one look at
    // what the kernel holds serves both).
    fileSendWaits_ = result.outcome == ORNXHTTPFileSend::Outcome::SocketFull;
    if (result.sent > 0) {
        queuedTotal_ += result.sent;
        writtenTotal_ += result.sent;
        (bodyKind_ == BodyKind::OneRange ? rangeSent_ : plainSent_) += result.sent;
    }
    if (result.sent > 0 || fileSendWaits_) updateDelivery();
    switch (result.outcome) {
        case ORNXHTTPFileSend::Outcome::Going:
        case ORNXHTTPFileSend::Outcome::Done:
            continueFileSend();
            return;
        case ORNXHTTPFileSend::Outcome::SocketFull: {
            if (!fileSendNotifier_) {
                fileSendNotifier_ =
                    new QSocketNotifier(qintptr(fileSend_->socket()), QSocketNotifier::Write, socket_);
                std::weak_ptr<ORNXHTTPConnectionBase> weak = weak_from_this();
                QObject::connect(fileSendNotifier_, &QSocketNotifier::activated, fileSendNotifier_, [weak] {
                    if (auto self = weak.lock()) self->onFileSocketWritable();
                });
            }
            // Still on when this send ran from its signal: it stays on, without a round of
            // the event loop to switch it off and on again.
            fileSendNotifier_->setEnabled(true);
            return;
        }
        case ORNXHTTPFileSend::Outcome::FileShort: {
            // As a block read that comes back short: what was sent stays, and the close tells
            // the reader that the body ended early.
            const auto& file = static_cast<const ORNXHTTPAsyncFileResponse&>(*httpResponse_);
            logLine(QStringLiteral("Cannot read %1 at offset %2 (file shrank or failed)")
                        .arg(file.filePath(), QString::number(bodyKind_ == BodyKind::OneRange
                                                                  ? ranges_.front().start + rangeSent_
                                                                  : plainSent_)));
            endFileSend();
            closeAfterWriting();
            return;
        }
        case ORNXHTTPFileSend::Outcome::Failed:
            closeNow(QStringLiteral("sending the file failed: %1")
                         .arg(QString::fromLocal8Bit(std::strerror(result.error))));
            return;
    }
}

void ORNXHTTPConnectionBase::onFileSocketWritable()
{
    // The send runs first: when it fills the socket again (a fast reader, every time) the
    // notifier is left on; it goes off only when nothing waits for room any more, so that a
    // writable socket does not wake the loop while a worker sends or the body has ended.
    if (fileSendWaits_) {
        fileSendWaits_ = false;
        continueFileSend();
    }
    if (fileSendNotifier_ && !fileSendWaits_) fileSendNotifier_->setEnabled(false);
}

void ORNXHTTPConnectionBase::endFileSend()
{
    if (QSocketNotifier* notifier = fileSendNotifier_.data()) {
        // It may be the notifier whose signal is being delivered right now.
        notifier->setEnabled(false);
        QObject::disconnect(notifier, nullptr, nullptr, nullptr);
        notifier->deleteLater();
    }
    fileSendNotifier_.clear();
    fileSendWaits_ = false;
    // A send still running keeps its descriptor until it returns: the connection ends now all
    // the same, and the send with it.
    if (fileSend_ && fileSendRunning_) fileSend_->shutdown();
    fileSend_.reset();
}

void ORNXHTTPConnectionBase::armTimedWrites()
{
    while (!timedWrites_.empty() && timedWrites_.front().end <= writtenTotal_) timedWrites_.pop_front();
    // A timed write's clock starts when every byte before it has gone out.
    if (!timedWrites_.empty() && timedWrites_.front().deadlineNs == 0 &&
        timedWrites_.front().start <= writtenTotal_)
        timedWrites_.front().deadlineNs = orv::nowNs() + config_->lineTimeoutNs;
}

void ORNXHTTPConnectionBase::updateDelivery()
{
    if (socket_)
        delivery_.update(socket_->socketDescriptor(), writtenTotal_, bytesWaitForPeer(), orv::nowNs());
}

void ORNXHTTPConnectionBase::onBytesWritten(qint64 bytes)
{
    writtenTotal_ += uint64_t(bytes);
    updateDelivery();
    armTimedWrites();
    if (finalQueued_) {
        if (writtenTotal_ >= finalEnd_) finishResponse();
        return;
    }
    continueBody();
}

void ORNXHTTPConnectionBase::finishResponse()
{
    if (dead_ || !finalQueued_) return;
    finalQueued_ = false;
    sentResponseHeaders_ = false;
    sendsFile_ = false;
    endFileSend();
    ranges_.clear();
    rangesHeaders_.clear();
    rangeIndex_ = 0;
    rangeSent_ = 0;
    if (auto response = std::move(httpResponse_)) response->connectionDidClose();
    if (closeAfterFinal_ || !shouldKeepAlive()) {
        closeAfterFinal_ = false;
        closeAfterWriting();
        return;
    }
    head_.reset();
    startWaitingForRequest();
    parseAvailable();
}

void ORNXHTTPConnectionBase::closeAfterWriting()
{
    phase_ = Phase::Closing;
    if (socket_) socket_->disconnectFromHost();  // may call die() at once when nothing is left to write
}

void ORNXHTTPConnectionBase::die()
{
    if (dead_) return;
    dead_ = true;
    phase_ = Phase::Dead;
    lineDeadlineNs_ = 0;
    headerDeadlineNs_ = 0;
    timedWrites_.clear();
    sendsFile_ = false;
    endFileSend();
    if (auto response = std::move(httpResponse_)) response->connectionDidClose();
    if (QTcpSocket* socket = std::exchange(socket_, nullptr)) {
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
        socket->abort();
        socket->deleteLater();
    }
    orv::Notification note;
    note.name = kConnectionDidDie;
    note.sender = this;
    note.object = shared_from_this();
    orv::NotificationCenter::defaultCenter().post(note);
}

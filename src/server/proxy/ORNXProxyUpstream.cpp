#include "server/proxy/ORNXProxyUpstream.h"

#include <fcntl.h>

#include <QHostInfo>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include "ORNXCommon/ORNXFetchTarget.h"
#include "platform/Clock.h"

namespace {
// How often the time-out is checked; the check itself reads the clock.
constexpr int kTimeoutCheckMs = 250;
}  // namespace

QByteArray ORNXProxyUpstream::Head::headerValue(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

bool ORNXProxyUpstream::parseHead(const QByteArray& raw, Head& head)
{
    QList<QByteArray> lines = raw.split('\n');
    if (lines.isEmpty()) return false;
    head.raw = raw;
    head.statusLine = lines.takeFirst().trimmed();
    const qsizetype space = head.statusLine.indexOf(' ');
    if (space <= 0) return false;
    head.version = head.statusLine.left(space);
    if (!(head.version == "ICY" || head.version.startsWith("HTTP/1."))) return false;
    bool ok = false;
    head.status = head.statusLine.mid(space + 1, 3).toInt(&ok);
    if (!ok || head.status < 100 || head.status > 999) return false;
    head.headers.clear();
    for (const QByteArray& line : lines) {
        const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
        if (text.isEmpty()) continue;
        const qsizetype colon = text.indexOf(':');
        if (colon <= 0) return false;
        head.headers.append(qMakePair(text.left(colon).trimmed(), text.mid(colon + 1).trimmed()));
    }
    return true;
}

std::optional<ORNXProxyUpstream::BodyMode> ORNXProxyUpstream::bodyModeOf(const Head& head,
                                                                         const QByteArray& method,
                                                                         uint64_t& length)
{
    // Every Content-Length field, and every value of a list in one, must be the same decimal
    // number: a second, different length is how one answer is read as two.
    std::optional<uint64_t> declared;
    for (const auto& [name, value] : head.headers) {
        if (name.compare("Content-Length", Qt::CaseInsensitive) != 0) continue;
        for (const QByteArray& item : value.split(',')) {
            const QByteArray digits = item.trimmed();
            if (digits.isEmpty() || digits.size() > 19) return std::nullopt;
            for (const char c : digits)
                if (c < '0' || c > '9') return std::nullopt;
            const uint64_t number = digits.toULongLong();
            if (declared && *declared != number) return std::nullopt;
            declared = number;
        }
    }
    if (method == "HEAD" || head.status / 100 == 1 || head.status == 204 || head.status == 304)
        return BodyMode::None;
    if (head.headerValue("Transfer-Encoding").toLower().contains("chunked")) return BodyMode::Chunked;
    if (declared) {
        length = *declared;
        return BodyMode::Length;
    }
    return BodyMode::UntilClose;
}

ORNXProxyUpstream::ORNXProxyUpstream(const Request& request, Callbacks callbacks, QObject* parent)
    : request_(request), callbacks_(std::move(callbacks)), parent_(parent)
{
    const bool tls = request_.url.scheme() == QLatin1String("https");
    QTcpSocket* socket = tls ? new QSslSocket(parent) : new QTcpSocket(parent);
    socket->setReadBufferSize(kSocketReadBufferSize);
    socket_ = socket;
    // Not the socket's child: a spliced body outlives the socket object.
    timer_ = new QTimer(parent);
    timer_->setInterval(kTimeoutCheckMs);
    QObject::connect(timer_, &QTimer::timeout, timer_, [this] { checkTimeout(); });
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this] { onReadyRead(); });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { onDisconnected(); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError) return;  // disconnected() follows
        fail(socket_ ? socket_->errorString() : QStringLiteral("socket error"));
    });
    if (tls) {
        auto* ssl = static_cast<QSslSocket*>(socket);
        QObject::connect(ssl, &QSslSocket::encrypted, socket, [this] { onConnected(); });
    } else {
        QObject::connect(socket, &QTcpSocket::connected, socket, [this] { onConnected(); });
    }
}

ORNXProxyUpstream::~ORNXProxyUpstream()
{
    cancel();
}

void ORNXProxyUpstream::start()
{
    if (!socket_) return;
    touch();
    if (timer_) timer_->start();
    std::weak_ptr<ORNXProxyUpstream> weak = weak_from_this();
    const QHostAddress literal = ORNXFetchTarget::literalAddress(request_.url);
    if (!literal.isNull()) {
        // An address is dialled as it stands: a lookup of it would ask the name server for its
        // name, and a silent one would hold the television's file for its whole time-out. It
        // is judged on the next turn, as a resolved name is.
        QHostInfo info;
        info.setHostName(request_.url.host());
        info.setAddresses({literal});
        QTimer::singleShot(0, socket_.data(), [weak, info] {
            if (auto self = weak.lock()) self->connectToResolved(info);
        });
        return;
    }
    // The name is resolved here and the address checked is the one dialled.
    QHostInfo::lookupHost(request_.url.host(), socket_.data(), [weak](const QHostInfo& info) {
        if (auto self = weak.lock()) self->connectToResolved(info);
    });
}

void ORNXProxyUpstream::connectToResolved(const QHostInfo& info)
{
    if (ended_ || !socket_) return;
    const QString host = request_.url.host();
    const quint16 port =
        quint16(request_.url.port(request_.url.scheme() == QLatin1String("https") ? 443 : 80));
    QString error;
    // The proxy relays URLs the app produced, our own server's files among them; where another
    // server redirects it, the request says so and our server stays out of reach.
    const QHostAddress address = ORNXFetchTarget::pick(info, port, &error, request_.ownServer);
    if (address.isNull()) {
        failure_ = Failure::RefusedTarget;
        return fail(error);
    }
    dialsOwnServer_ = ORNXFetchTarget::isOwnServer(address, port);
    if (auto* ssl = qobject_cast<QSslSocket*>(socket_.data()))
        ssl->connectToHostEncrypted(address.toString(), port, host);
    else
        socket_->connectToHost(address, port);
}

void ORNXProxyUpstream::cancel()
{
    ended_ = true;
    if (timer_) {
        // This may run inside the timer's own signal: it goes later, silent meanwhile.
        timer_->stop();
        QObject::disconnect(timer_, nullptr, nullptr, nullptr);
        timer_->deleteLater();
        timer_ = nullptr;
    }
    splice_.reset();
    if (QTcpSocket* socket = socket_.data()) {
        socket_.clear();
        QObject::disconnect(socket, nullptr, socket, nullptr);
        socket->abort();
        socket->deleteLater();
    }
}

void ORNXProxyUpstream::setPaused(bool paused)
{
    if (paused_ == paused) return;
    paused_ = paused;
    touch();
    std::weak_ptr<ORNXProxyUpstream> weak = weak_from_this();
    if (!paused_ && socket_)
        QTimer::singleShot(0, socket_.data(), [weak] {
            if (auto self = weak.lock()) self->process();
        });
}

void ORNXProxyUpstream::onConnected()
{
    touch();
    QByteArray target = request_.url.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty()) target = "/";
    if (request_.url.hasQuery()) target += '?' + request_.url.query(QUrl::FullyEncoded).toUtf8();
    QByteArray head = request_.method + ' ' + target + " HTTP/1.1\r\n";
    for (const auto& [name, value] : request_.headers) head += name + ": " + value + "\r\n";
    head += "\r\n";
    socket_->write(head);
}

void ORNXProxyUpstream::onReadyRead()
{
    touch();
    process();
}

void ORNXProxyUpstream::onDisconnected()
{
    peerClosed_ = true;
    process();
}

void ORNXProxyUpstream::process()
{
    if (ended_ || !socket_) return;
    const auto keep = shared_from_this();  // a callback may drop the owner's reference
    if (!headSeen_) {
        if (!paused_) buffer_ += socket_->readAll();
        if (!takeHead()) {
            if (peerClosed_ && !ended_)
                fail(QStringLiteral("The server closed the connection without an answer"));
            return;
        }
    }
    // The body in pieces of kReadPiece: small enough to come from the heap, not from fresh
    // mappings that fault in page by page.
    for (;;) {
        if (ended_ || paused_) return;
        processBody();
        if (ended_ || paused_ || !socket_ || socket_->bytesAvailable() == 0) break;
        QByteArray piece = socket_->read(kReadPiece);
        if (buffer_.isEmpty())
            buffer_ = std::move(piece);
        else
            buffer_ += piece;
    }
    if (maySplice()) return handOverBody();
    if (!ended_ && peerClosed_ && buffer_.isEmpty() && socket_ && socket_->bytesAvailable() == 0) {
        if (mode_ == BodyMode::UntilClose)
            finish();
        else
            fail(QStringLiteral("The server closed the connection before the end of the body"));
    }
}

bool ORNXProxyUpstream::takeHead()
{
    const qsizetype end = buffer_.indexOf("\r\n\r\n");
    // Too large whether its end has arrived or not: a server fault like any other (502, no retry).
    if (end < 0 ? buffer_.size() > kMaxHeadBytes : end + 4 > kMaxHeadBytes) {
        failure_ = Failure::BadAnswer;
        fail(QStringLiteral("The answer's head is too large"));
        return false;
    }
    if (end < 0) return false;
    Head head;
    if (!parseHead(buffer_.left(end + 4), head)) {
        failure_ = Failure::BadAnswer;
        fail(QStringLiteral("The server's answer is not HTTP"));
        return false;
    }
    uint64_t length = 0;
    const auto mode = bodyModeOf(head, request_.method, length);
    if (!mode) {
        failure_ = Failure::BadAnswer;
        fail(QStringLiteral("The server's answer has no trustworthy length"));
        return false;
    }
    buffer_.remove(0, end + 4);
    headSeen_ = true;
    mode_ = *mode;
    remaining_ = mode_ == BodyMode::Length ? length : 0;
    if (callbacks_.head) callbacks_.head(head);
    if (ended_) return true;
    if (mode_ == BodyMode::None || (mode_ == BodyMode::Length && remaining_ == 0)) finish();
    return true;
}

void ORNXProxyUpstream::processBody()
{
    while (!ended_ && !paused_ && !buffer_.isEmpty()) {
        switch (mode_) {
            case BodyMode::None:
                buffer_.clear();
                return;
            case BodyMode::UntilClose: {
                const QByteArray bytes = std::exchange(buffer_, {});
                deliver(bytes);
                break;
            }
            case BodyMode::Length: {
                const qsizetype take = qsizetype(std::min<uint64_t>(remaining_, uint64_t(buffer_.size())));
                QByteArray bytes;
                if (take == buffer_.size()) {
                    bytes = std::exchange(buffer_, {});  // the usual case: no copy
                } else {
                    bytes = buffer_.left(take);
                    buffer_.remove(0, take);
                }
                remaining_ -= uint64_t(take);
                deliver(bytes);
                if (!ended_ && remaining_ == 0) finish();
                break;
            }
            case BodyMode::Chunked: {
                QByteArray bytes;
                switch (chunked_.step(buffer_, bytes)) {
                    case ORNXChunkedReader::Step::NeedMore:
                        return;
                    case ORNXChunkedReader::Step::Progress:
                        break;
                    case ORNXChunkedReader::Step::Data:
                        deliver(bytes);
                        break;
                    case ORNXChunkedReader::Step::Done:
                        buffer_.clear();
                        finish();
                        break;
                    case ORNXChunkedReader::Step::Malformed:
                        return failBadAnswer();
                }
                break;
            }
        }
    }
}

void ORNXProxyUpstream::deliver(const QByteArray& bytes)
{
    delivered_ += uint64_t(bytes.size());
    if (!bytes.isEmpty() && callbacks_.data) callbacks_.data(bytes);
}

// ---- the spliced body

bool ORNXProxyUpstream::maySplice() const
{
    // After the first body bytes went through `data` (the owner answers the television then),
    // with everything Qt read handed on, and not over TLS (the kernel sees only ciphertext).
    return !ended_ && !paused_ && !peerClosed_ && callbacks_.spliceReady && mode_ == BodyMode::Length &&
           remaining_ >= kMinSpliceBytes && delivered_ > 0 && buffer_.isEmpty() && socket_ &&
           !qobject_cast<QSslSocket*>(socket_.data()) &&
           socket_->state() == QAbstractSocket::ConnectedState && socket_->bytesAvailable() == 0 &&
           socket_->bytesToWrite() == 0;
}

void ORNXProxyUpstream::handOverBody()
{
    // The descriptor is duplicated, then Qt's socket closes its own: the connection stays.
    const int fd = ::fcntl(int(socket_->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return;
    splice_ = ORNXProxySplice::create(fd, remaining_);
    if (!splice_) return;  // the body goes on through Qt's socket
    QTcpSocket* socket = socket_.data();
    socket_.clear();
    QObject::disconnect(socket, nullptr, socket, nullptr);
    socket->abort();
    socket->deleteLater();
    callbacks_.spliceReady();
}

bool ORNXProxyUpstream::awaitsSink() const
{
    return !ended_ && splice_ && !splice_->started();
}

uint64_t ORNXProxyUpstream::held() const
{
    return splice_ ? splice_->held() : 0;
}

bool ORNXProxyUpstream::waitsForSink() const
{
    return !ended_ && splice_ && (!splice_->started() || splice_->waitsForSink());
}

void ORNXProxyUpstream::spliceTo(int sink)
{
    if (!awaitsSink() || sink < 0) return;
    std::weak_ptr<ORNXProxyUpstream> weak = weak_from_this();
    splice_->start(sink, parent_.data(), [weak] {
        if (auto self = weak.lock()) self->pumpSplice();
    });
}

void ORNXProxyUpstream::pumpSplice()
{
    if (ended_ || !splice_) return;
    const auto keep = shared_from_this();  // a callback may drop the owner's reference
    const ORNXProxySplice::Result result = splice_->pump();
    remaining_ -= result.in;
    if (result.in > 0) touch();
    if ((result.in > 0 || result.out > 0) && callbacks_.spliced) callbacks_.spliced(result.in, result.out);
    if (ended_) return;
    switch (result.outcome) {
        case ORNXProxySplice::Outcome::Going:
            return;
        case ORNXProxySplice::Outcome::Done:
            return finish();
        case ORNXProxySplice::Outcome::SourceEnded:
            return fail(QStringLiteral("The server closed the connection before the end of the body"));
        case ORNXProxySplice::Outcome::SourceFailed:
            return fail(qt_error_string(result.error));
        case ORNXProxySplice::Outcome::SinkFailed:
            failure_ = Failure::Sink;
            return fail(
                QStringLiteral("Writing to the television failed: %1").arg(qt_error_string(result.error)));
    }
}

void ORNXProxyUpstream::finish()
{
    if (ended_) return;
    const auto keep = shared_from_this();
    auto done = callbacks_.finished;
    cancel();
    if (done) done();
}

void ORNXProxyUpstream::fail(const QString& error, bool timedOut)
{
    if (ended_) return;
    const auto keep = shared_from_this();
    auto failed = callbacks_.failed;
    cancel();
    if (failed) failed(error, timedOut);
}

void ORNXProxyUpstream::failBadAnswer()
{
    failure_ = Failure::BadAnswer;
    fail(QStringLiteral("Malformed chunked body"));
}

void ORNXProxyUpstream::touch()
{
    lastActivityNs_ = orv::nowNs();
}

void ORNXProxyUpstream::checkTimeout()
{
    // A paused request waits for the television, not the server; so does a spliced body while
    // the pipe holds bytes or the television's socket is not yet named.
    if (ended_ || paused_ || waitsForSink()) return;
    if (orv::nowNs() - lastActivityNs_ > request_.timeoutNs)
        fail(QStringLiteral("The request timed out"), true);
}

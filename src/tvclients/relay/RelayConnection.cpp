#include "tvclients/relay/RelayConnection.h"

#include <QHostAddress>
#include <QWebSocket>
#include <algorithm>

#include "platform/Check.h"
#include "platform/TaskRunner.h"
#include "tvclients/relay/RelayMessages.h"

std::shared_ptr<RelayConnection> RelayConnection::create(Options options, Events events,
                                                         orv::TaskRunner& runner)
{
    return std::shared_ptr<RelayConnection>(
        new RelayConnection(std::move(options), std::move(events), runner));
}

RelayConnection::RelayConnection(Options options, Events events, orv::TaskRunner& runner)
    : options_(std::move(options)), events_(std::move(events)), runner_(runner)
{
}

RelayConnection::~RelayConnection()
{
    // The socket belongs to the runner's thread, and this may run on any thread: it is cut
    // off here (thread-safe) and destroyed there, which closes it.
    if (socket_) {
        QObject::disconnect(socket_, nullptr, nullptr, nullptr);
        socket_->deleteLater();
    }
}

bool RelayConnection::isAcceptableEndpoint(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.scheme() == QLatin1String("wss")) return true;
    return url.scheme() == QLatin1String("ws") && QHostAddress(url.host()).isLoopback();
}

void RelayConnection::open()
{
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Idle) return;
        state_ = State::Connecting;
    }
    if (!isAcceptableEndpoint(options_.endpoint)) {
        RelayMessages::systemLog(
            QStringLiteral("RUD: The relay endpoint is not a wss URL; the relay stays unconnected"));
        setState(State::Closed);
        return;
    }
    runner_.post([weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->connectSocket();
    });
}

void RelayConnection::close()
{
    setState(State::Closed);
    runner_.post([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self || !self->socket_) return;
        QObject::disconnect(self->socket_, nullptr, nullptr, nullptr);
        self->socket_->abort();
        self->socket_->deleteLater();
        self->socket_ = nullptr;
    });
}

RelayConnection::State RelayConnection::state() const
{
    std::lock_guard lock(mutex_);
    return state_;
}

int RelayConnection::failedAttempts() const
{
    std::lock_guard lock(mutex_);
    return failedAttempts_;
}

void RelayConnection::setState(State state)
{
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::Closed) return;
        state_ = state;
        if (state != State::Open) pendingBytes_ = 0;
    }
    changed_.notify_all();
}

bool RelayConnection::send(const QString& text)
{
    const int64_t size = text.toUtf8().size();
    uint64_t generation = 0;
    {
        std::unique_lock lock(mutex_);
        if (runner_.isCurrent()) {
            // The open and the writes run here: waiting would wait for ourselves.
            if (state_ != State::Open) return false;
        } else {
            // Bounded: the open time-out and the stall check end every Connecting and every
            // stuck backlog with a change of state.
            changed_.wait(lock, [&] {
                return state_ != State::Connecting && state_ != State::Idle &&
                       (state_ != State::Open || pendingBytes_ < options_.maxPendingBytes);
            });
            if (state_ != State::Open) return false;
        }
        generation = generation_;
        pendingBytes_ += size;
        // Posted under the lock, so the writes keep the order in which senders passed.
        runner_.post([weak = weak_from_this(), generation, text] {
            if (const auto self = weak.lock()) self->write(generation, text);
        });
    }
    return true;
}

void RelayConnection::write(uint64_t generation, const QString& text)
{
    ORNX_DCHECK_ON(runner_);
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_ || state_ != State::Open) return;
    }
    if (socket_) socket_->sendTextMessage(text);
}

void RelayConnection::connectSocket()
{
    ORNX_DCHECK_ON(runner_);
    uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::Closed) return;
        generation = ++generation_;
        state_ = State::Connecting;
        pendingBytes_ = 0;
    }
    changed_.notify_all();
    if (socket_) {
        QObject::disconnect(socket_, nullptr, nullptr, nullptr);
        socket_->abort();
        socket_->deleteLater();
    }
    socket_ = new QWebSocket();
    socket_->setMaxAllowedIncomingMessageSize(quint64(options_.maxIncomingBytes));
    socket_->setMaxAllowedIncomingFrameSize(quint64(options_.maxIncomingBytes));
    const auto weak = weak_from_this();
    QObject::connect(socket_, &QWebSocket::connected, socket_, [weak, generation] {
        if (const auto self = weak.lock()) self->onOpened(generation);
    });
    QObject::connect(socket_, &QWebSocket::textMessageReceived, socket_,
                     [weak, generation](const QString& text) {
                         const auto self = weak.lock();
                         if (!self || self->state() != State::Open) return;
                         {
                             std::lock_guard lock(self->mutex_);
                             if (generation != self->generation_) return;
                         }
                         if (self->events_.message) self->events_.message(text);
                     });
    QObject::connect(socket_, &QWebSocket::bytesWritten, socket_, [weak, generation](qint64 bytes) {
        if (const auto self = weak.lock()) self->onWritten(generation, bytes);
    });
    QObject::connect(
        socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket_,
        [weak, generation](QAbstractSocket::SocketError) {
            const auto self = weak.lock();
            if (!self || !self->socket_) return;
            self->onDropped(generation,
                            QStringLiteral("RUD: The websocket handshake/connection failed with an error: %1")
                                .arg(self->socket_->errorString()));
        });
    QObject::connect(socket_, &QWebSocket::disconnected, socket_, [weak, generation] {
        const auto self = weak.lock();
        if (!self || !self->socket_) return;
        self->onDropped(generation,
                        QStringLiteral("RUD: The websocket closed with code: %1, reason: %2, wasClean: %3")
                            .arg(int(self->socket_->closeCode()))
                            .arg(self->socket_->closeReason(),
                                 self->socket_->closeCode() == QWebSocketProtocol::CloseCodeNormal
                                     ? QStringLiteral("YES")
                                     : QStringLiteral("NO")));
    });
    socket_->open(options_.endpoint);
    runner_.postDelayed(options_.openTimeoutNs, [weak, generation] {
        if (const auto self = weak.lock()) self->checkOpen(generation);
    });
}

void RelayConnection::onOpened(uint64_t generation)
{
    ORNX_DCHECK_ON(runner_);
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_ || state_ != State::Connecting) return;
        state_ = State::Open;
        failedAttempts_ = 0;
        nextRetryNs_ = 0;
        pendingBytes_ = 0;
    }
    RelayMessages::systemLog(QStringLiteral("RUD: The websocket handshake completed and is now open!"));
    changed_.notify_all();
    const int64_t written = [&] {
        std::lock_guard lock(mutex_);
        return writtenTotal_;
    }();
    runner_.postDelayed(options_.stallTimeoutNs, [weak = weak_from_this(), generation, written] {
        if (const auto self = weak.lock()) self->checkStall(generation, written);
    });
    if (events_.opened) events_.opened();
}

void RelayConnection::onWritten(uint64_t generation, int64_t bytes)
{
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_) return;
        writtenTotal_ += bytes;
        pendingBytes_ = std::max<int64_t>(0, pendingBytes_ - bytes);
    }
    changed_.notify_all();
}

void RelayConnection::checkOpen(uint64_t generation)
{
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_ || state_ != State::Connecting) return;
    }
    onDropped(generation, QStringLiteral("RUD: The websocket handshake/connection failed with an error: "
                                         "no answer from the relay in time"));
}

void RelayConnection::checkStall(uint64_t generation, int64_t progress)
{
    int64_t written = 0;
    bool stalled = false;
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_ || state_ != State::Open) return;
        written = writtenTotal_;
        stalled = pendingBytes_ >= options_.maxPendingBytes && written == progress;
    }
    if (stalled) {
        onDropped(generation, QStringLiteral("RUD: The websocket stopped taking data; closing it"));
        return;
    }
    runner_.postDelayed(options_.stallTimeoutNs, [weak = weak_from_this(), generation, written] {
        if (const auto self = weak.lock()) self->checkStall(generation, written);
    });
}

void RelayConnection::onDropped(uint64_t generation, const QString& why)
{
    ORNX_DCHECK_ON(runner_);
    int attempts = 0;
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_ || state_ == State::Down || state_ == State::Closed) return;
        ++generation_;  // later callbacks of this socket are stale
        state_ = State::Down;
        pendingBytes_ = 0;
        attempts = ++failedAttempts_;
    }
    changed_.notify_all();
    RelayMessages::systemLog(why);
    if (socket_) {
        QObject::disconnect(socket_, nullptr, nullptr, nullptr);
        socket_->abort();
        socket_->deleteLater();
        socket_ = nullptr;
    }
    if (attempts >= options_.maxAttempts) {
        RelayMessages::systemLog(
            QStringLiteral("RUD: The relay could not be reached %1 times in a row; giving up").arg(attempts));
        return;
    }
    nextRetryNs_ =
        nextRetryNs_ == 0 ? options_.firstRetryNs : std::min(nextRetryNs_ * 2, options_.maxRetryNs);
    runner_.postDelayed(nextRetryNs_, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->connectSocket();
    });
}

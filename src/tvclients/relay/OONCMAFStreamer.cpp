#include "tvclients/relay/OONCMAFStreamer.h"

#include <QThreadPool>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "ORNXCommon/OrvantideDelegate.h"
#include "platform/PoolHandoff.h"
#include "platform/SerialQueue.h"
#include "server/http/ORNXCMAFRecord.h"
#include "tvclients/relay/RUDDeviceDelegate.h"
#include "tvclients/relay/RelayMessages.h"

namespace {
const QString kPiece = QStringLiteral("videofragment");
const QString kLastPiece = QStringLiteral("lastvideofragment");
constexpr int64_t kInitialSegmentFlag = 4;
}  // namespace

OONStreamerEnvironment OONStreamerEnvironment::standard()
{
    // One queue drains every pusher of the process; the ticks are short and a send that
    // waits at the relay's gate holds the others back just as the relay does.
    static orv::SerialQueue* drainQueue = [] {
        auto* queue = new orv::SerialQueue(QStringLiteral("relay pushers"));  // never freed
        queue->endWithApplication();
        return queue;
    }();
    OONStreamerEnvironment environment;
    environment.drain = drainQueue;
    environment.startRead = [](std::function<void()> step) {
        orv::startOnPool(*QThreadPool::globalInstance(), std::move(step));
    };
    environment.host = [] { return ORNXSDKFacade::hostDelegate(); };
    return environment;
}

namespace {
OONCMAFStreamer::Environment completed(OONCMAFStreamer::Environment environment)
{
    const auto standard = [] { return OONCMAFStreamer::Environment::standard(); };
    if (!environment.drain) environment.drain = standard().drain;
    if (!environment.startRead) environment.startRead = standard().startRead;
    if (!environment.host) environment.host = standard().host;
    return environment;
}
}  // namespace

std::shared_ptr<OONCMAFStreamer> OONCMAFStreamer::initWithDelegate(std::weak_ptr<RUDDeviceDelegate> delegate,
                                                                   const QString& peer,
                                                                   Environment environment)
{
    std::shared_ptr<OONCMAFStreamer> streamer(
        new OONCMAFStreamer(std::move(delegate), peer, std::move(environment)));
    streamer->start();
    return streamer;
}

OONCMAFStreamer::OONCMAFStreamer(std::weak_ptr<RUDDeviceDelegate> delegate, const QString& peer,
                                 Environment environment)
    : environment_(completed(std::move(environment))), peer_(peer), delegate_(std::move(delegate))
{
}

OONCMAFStreamer::~OONCMAFStreamer() = default;

void OONCMAFStreamer::start()
{
    environment_.drain->postDelayed(kTickNs, [self = shared_from_this()] { self->tick(); });
}

std::vector<QByteArray> OONCMAFStreamer::piecesOf(const QByteArray& payload)
{
    std::vector<QByteArray> pieces;
    for (qsizetype at = 0; at < payload.size(); at += kPieceSize)
        pieces.push_back(payload.mid(at, kPieceSize));
    return pieces;
}

// ---- pull

void OONCMAFStreamer::readDataFromMirrorEngine()
{
    if (isStopped()) return;
    const auto host = environment_.host();
    if (host) readOnce(*host);  // a host without the hook: nothing to push, nothing to retry
}

bool OONCMAFStreamer::readOnce(OrvantideDelegate& host)
{
    return host.readCMAFFragmentsOfMaxLength(
        kMaxReadLength, lastFragment_.load(),
        [self = shared_from_this()](const QByteArray& fragment, int64_t startCTS, int64_t duration,
                                    int64_t sequenceNumber, int64_t flags) {
            if (!fragment.isEmpty()) self->lastFragment_.store(sequenceNumber);
            if (const auto record =
                    ORNXCMAFRecord::frame(fragment, startCTS, duration, sequenceNumber, flags))
                self->postDataToWS(*record, (flags & kInitialSegmentFlag) != 0);
            else
                ORNXLog(self.get(), QStringLiteral("ERROR: a CMAF fragment too long to frame was left out"));
            self->readAgain();
        });
}

void OONCMAFStreamer::readAgain()
{
    environment_.startRead([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (self && !self->isStopped()) self->readDataFromMirrorEngine();
    });
}

// ---- queue

void OONCMAFStreamer::postDataToWS(const QByteArray& payload, bool keep)
{
    if (payload.isEmpty()) return;
    {
        std::lock_guard lock(mutex_);
        makeRoom(payload.size());
        ++currentPayload_;
        currentKeep_ = keep;
    }
    const auto pieces = piecesOf(payload);
    for (size_t i = 0; i < pieces.size(); ++i) postDataFragmentToWS(pieces[i], i + 1 == pieces.size());
}

void OONCMAFStreamer::makeRoom(int64_t incoming)
{
    while (queuedBytes_ + incoming > kMaxQueuedBytes) {
        // The oldest payload that has not begun to leave and may go.
        uint64_t victim = 0;
        for (const Piece& piece : queue_)
            if (!piece.keep && piece.payload != sendingPayload_) {
                victim = piece.payload;
                break;
            }
        if (victim == 0) return;
        uint64_t dropped = 0;
        for (auto it = queue_.begin(); it != queue_.end();) {
            if (it->payload == victim) {
                queuedBytes_ -= it->bytes;
                it = queue_.erase(it);
                ++dropped;
            } else {
                ++it;
            }
        }
        droppedPieces_ += dropped;
        ++droppedPayloads_;
    }
}

void OONCMAFStreamer::postDataFragmentToWS(const QByteArray& bytes, bool isLast)
{
    const QString content = QString::fromLatin1(bytes.toBase64());
    bool restart = false;
    {
        std::lock_guard lock(mutex_);
        Piece piece;
        piece.message =
            RelayMessages::toPeer(peer_, isLast ? kLastPiece : kPiece, content, sequenceNumber_++);
        piece.bytes = bytes.size();
        piece.payload = currentPayload_;
        piece.keep = currentKeep_;
        queuedBytes_ += piece.bytes;
        queue_.push_back(std::move(piece));
        restart = !draining_.exchange(true);
    }
    if (restart) start();
}

void OONCMAFStreamer::pushMessageDict(const QVariantMap& message)
{
    bool restart = false;
    {
        std::lock_guard lock(mutex_);
        Piece piece;
        piece.message = message;
        piece.keep = true;
        queue_.push_back(std::move(piece));
        restart = !draining_.exchange(true);
    }
    // A read that was in flight when the stopped pusher ran dry: its pieces still leave.
    if (restart) start();
}

// ---- drain

void OONCMAFStreamer::tick()
{
    Piece next;
    size_t pending = 0;
    int32_t sequence = 0;
    std::shared_ptr<RUDDeviceDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
            if (stopped_.load()) {
                draining_ = false;
                if (droppedPieces_ > 0)
                    ORNXLog(this, QStringLiteral("WARNING: the relay took less than the stream delivered: %1 "
                                                 "pieces of %2 payloads were dropped")
                                      .arg(droppedPieces_)
                                      .arg(droppedPayloads_));
                return;  // the timer ends with the pusher's work
            }
        } else {
            pending = queue_.size();
            sequence = sequenceNumber_;
            next = std::move(queue_.front());
            queue_.pop_front();
            queuedBytes_ -= next.bytes;
            sendingPayload_ = next.payload;
            delegate = delegate_.lock();
        }
    }
    if (pending > 0) {
        RelayMessages::systemLog(
            QStringLiteral("WEBSOCKET: About to send sequence %1 pending %2").arg(sequence).arg(pending));
        if (delegate) delegate->sendMesageDict(next.message);
    }
    environment_.drain->postDelayed(kTickNs, [self = shared_from_this()] { self->tick(); });
}

// ---- accessors

QString OONCMAFStreamer::peer() const
{
    std::lock_guard lock(mutex_);
    return peer_;
}

void OONCMAFStreamer::setPeer(const QString& peer)
{
    std::lock_guard lock(mutex_);
    peer_ = peer;
}

void OONCMAFStreamer::setIsStopped(bool stopped)
{
    stopped_ = stopped;
}

int32_t OONCMAFStreamer::messageSequenceNumber() const
{
    std::lock_guard lock(mutex_);
    return sequenceNumber_;
}

void OONCMAFStreamer::setMessageSequenceNumber(int32_t number)
{
    std::lock_guard lock(mutex_);
    sequenceNumber_ = number;
}

std::weak_ptr<RUDDeviceDelegate> OONCMAFStreamer::delegate() const
{
    std::lock_guard lock(mutex_);
    return delegate_;
}

void OONCMAFStreamer::setDelegate(std::weak_ptr<RUDDeviceDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

size_t OONCMAFStreamer::queuedMessages() const
{
    std::lock_guard lock(mutex_);
    return queue_.size();
}

int64_t OONCMAFStreamer::queuedBytes() const
{
    std::lock_guard lock(mutex_);
    return queuedBytes_;
}

uint64_t OONCMAFStreamer::droppedPieces() const
{
    std::lock_guard lock(mutex_);
    return droppedPieces_;
}

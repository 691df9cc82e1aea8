// A stream pusher: sends the live mirroring stream to a relay player (or to its proxy) as
// relay messages. This class pulls framed CMAF fragments from the host; OONTSStreamer pulls
// MPEG-TS bytes instead. Each payload is cut into pieces of kPieceSize bytes, each piece
// becomes one message ("videofragment", the payload's final piece "lastvideofragment") with
// the next sequence number, and a drain tick sends one queued message every kTickNs: at most
// 500,000 payload bytes a second per pusher.
//
// The queue is bounded: when the stream delivers more than the ticks send, the oldest whole
// payloads that have not begun to leave are dropped (never the initial segment of a CMAF
// stream, without which a player decodes nothing) and counted; the count is logged when the
// pusher ends. A player sees the loss as a gap in the sequence numbers.
//
// Threads: reads start on the environment's read starter (a pool thread) and their
// completions run on the host's thread (the muxer's queue), where pieces are only cut and
// queued; the drain tick runs on the environment's drain runner, and the message leaves
// there, after the queue's lock is released. The drain tick keeps the pusher alive until it
// is stopped and its queue is empty; then it stops (and starts again should a read that was
// in flight still deliver).
#pragma once
#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class OrvantideDelegate;
class RUDDeviceDelegate;
namespace orv {
class TaskRunner;
}

// Where a pusher runs and what it reads; every member left empty takes the process default.
struct OONStreamerEnvironment {
    orv::TaskRunner* drain = nullptr;                          // the drain tick's runner
    std::function<void(std::function<void()>)> startRead;      // runs one read step (a pool thread)
    std::function<std::shared_ptr<OrvantideDelegate>()> host;  // the stream's source
    static OONStreamerEnvironment standard();
};

class OONCMAFStreamer : public std::enable_shared_from_this<OONCMAFStreamer> {
public:
    static constexpr int kPieceSize = 10'000;
    static constexpr uint64_t kMaxReadLength = 52'428'800;
    static constexpr int64_t kTickNs = 20'000'000;
    // Four seconds of stream at the pusher's 500 KB/s: more than that waiting is a relay that
    // cannot keep up, and older pictures are worth less than newer ones.
    static constexpr int64_t kMaxQueuedBytes = 2'000'000;

    using Environment = OONStreamerEnvironment;

    static std::shared_ptr<OONCMAFStreamer> initWithDelegate(std::weak_ptr<RUDDeviceDelegate> delegate,
                                                             const QString& peer,
                                                             Environment environment = {});
    virtual ~OONCMAFStreamer();
    OONCMAFStreamer(const OONCMAFStreamer&) = delete;
    OONCMAFStreamer& operator=(const OONCMAFStreamer&) = delete;

    // Starts the pull loop: one read, and each completion starts the next unless stopped.
    void readDataFromMirrorEngine();
    // Cuts a payload into pieces and queues them (dropping older payloads when full);
    // `keep`: never dropped.
    void postDataToWS(const QByteArray& payload, bool keep = false);
    // Builds and queues one piece message.
    void postDataFragmentToWS(const QByteArray& bytes, bool isLast);
    void pushMessageDict(const QVariantMap& message);

    QString peer() const;
    void setPeer(const QString& peer);
    bool isStopped() const { return stopped_.load(); }
    void setIsStopped(bool stopped);
    int32_t messageSequenceNumber() const;
    void setMessageSequenceNumber(int32_t number);
    std::weak_ptr<RUDDeviceDelegate> delegate() const;
    void setDelegate(std::weak_ptr<RUDDeviceDelegate> delegate);

    // True for an OONCMAFStreamer proper, false for its MPEG-TS subclass.
    virtual bool isCMAF() const { return true; }
    size_t queuedMessages() const;
    int64_t queuedBytes() const;
    uint64_t droppedPieces() const;
    bool isDraining() const { return draining_.load(); }

    // The pieces of one payload: kPieceSize bytes each, the last one the rest.
    static std::vector<QByteArray> piecesOf(const QByteArray& payload);

protected:
    OONCMAFStreamer(std::weak_ptr<RUDDeviceDelegate> delegate, const QString& peer, Environment environment);
    // Asks the host for one payload; false when the host has no such hook.
    virtual bool readOnce(OrvantideDelegate& host);
    // A read completed: schedules the next one unless stopped.
    void readAgain();
    // Starts the drain tick (once, right after construction).
    void start();

private:
    struct Piece {
        QVariantMap message;
        int64_t bytes = 0;
        uint64_t payload = 0;
        bool keep = false;
    };
    void tick();
    // Drops the oldest droppable payloads until `incoming` more bytes fit. Lock held.
    void makeRoom(int64_t incoming);

    const Environment environment_;
    std::atomic<bool> stopped_{false};
    std::atomic<bool> draining_{true};
    std::atomic<int64_t> lastFragment_{0};  // sequence number of the last fragment read

    mutable std::mutex mutex_;  // the queue and the fields below; never held while sending
    std::deque<Piece> queue_;
    int64_t queuedBytes_ = 0;
    int32_t sequenceNumber_ = 1;
    QString peer_;
    std::weak_ptr<RUDDeviceDelegate> delegate_;
    uint64_t currentPayload_ = 0;
    bool currentKeep_ = false;
    uint64_t sendingPayload_ = 0;  // the payload whose pieces have begun to leave
    uint64_t droppedPieces_ = 0;
    uint64_t droppedPayloads_ = 0;
};

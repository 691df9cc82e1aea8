// Re-serves a remote HLS source as one endless transport stream: downloads the media
// segments of a context's playlist one after the other, in sequence-number order, and
// writes their bytes into a transport-stream handler (which fixes the audio and keeps
// 192-byte packets) for the "/hls/" responses to read.
//
// Each response reads through its own cursor (register/unregister), so several connections
// each get the whole stream. The reader keeps about kPrefetchBytes of unread stream ahead of
// the most advanced cursor. A segment that fails (transport error or an HTTP error status:
// never written into the stream) is tried again after kRetryDelayNs, and skipped after
// kMaxSegmentFailures. When the stream falls below the live window it rejoins near the live
// edge; after the last segment of a finished playlist the stream is done.
//
// Thread-safety: every operation may be called from any thread; downloads run on the network
// thread; listeners (the responses' wake-ups) are called without the reader's lock.
#pragma once
#include <QByteArray>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "platform/Mutex.h"
#include "server/hls/ORNXHLSTransportStreamHandler.h"

class ORNXFetcher;
class ORNXHLSPlaylistSource;
class ORNXHLSPlaylistItem;
namespace orv {
class TaskRunner;
}

class ORNXHLSStreamReader : public std::enable_shared_from_this<ORNXHLSStreamReader> {
public:
    static constexpr uint64_t kPrefetchBytes = 5'242'880;
    // Below this many unread bytes a read waits up to kUnderrunWaitNs for more.
    static constexpr uint64_t kLowWaterBytes = 512'000;
    static constexpr int64_t kUnderrunWaitNs = 1'000'000'000;
    static constexpr int64_t kRetryDelayNs = 1'000'000'000;
    static constexpr int kMaxSegmentFailures = 3;
    // Segments a rejoining stream starts behind the live edge (as players start live streams).
    static constexpr int64_t kLiveEdgeSegments = 3;
    static constexpr int kFillerPacketSize = 192;
    static constexpr int64_t kSegmentTimeoutNs = 30'000'000'000;
    static constexpr qint64 kMaxSegmentBytes = 256 * 1024 * 1024;

    // `runner` (retries) defaults to the network thread.
    static std::shared_ptr<ORNXHLSStreamReader> create(std::shared_ptr<ORNXHLSPlaylistSource> source,
                                                       orv::TaskRunner* runner = nullptr);
    ~ORNXHLSStreamReader();

    // Starts loading when the stream is short of its prefetch goal.
    void prebuffer();
    // A cursor at the oldest packet held; `wake` runs when data arrives or the stream ends.
    uint64_t registerCursor(std::function<void()> wake);
    void unregisterCursor(uint64_t cursor);
    uint64_t availableForCursor(uint64_t cursor) const;
    // At most `length` bytes from the cursor's position (moving it), and loads more.
    QByteArray readForCursor(uint64_t cursor, uint64_t length);
    // `count` filler packets (192-byte null packets with a counter in their first bytes).
    static QByteArray dataWithNullPackets(int count);
    // The filler block for a read of `length`: whole groups of 16 packets, nothing below 3,072.
    static QByteArray nullPacketsForLength(uint64_t length);

    bool doneReadingData() const;
    bool stopped() const;
    void stopReading();
    ORNXHLSTransportStreamHandler& streamhandler() { return streamhandler_; }

private:
    ORNXHLSStreamReader(std::shared_ptr<ORNXHLSPlaylistSource> source, orv::TaskRunner& runner);
    void maybeStartLoadingNextSegment();
    void startLoadingSegment(int64_t sequence);
    void downloadSegment(int64_t sequence, const std::shared_ptr<const ORNXHLSPlaylistItem>& item);
    void segmentFinished(int64_t sequence, bool ok, const QString& why);
    void finishReading();
    void wakeListeners();

    const std::shared_ptr<ORNXHLSPlaylistSource> source_;
    orv::TaskRunner& runner_;
    ORNXHLSTransportStreamHandler streamhandler_;

    mutable orv::Mutex mutex_;
    std::optional<int64_t> nextMediaSequence_ ORNX_GUARDED_BY(mutex_);
    bool isBuffering_ ORNX_GUARDED_BY(mutex_) = false;
    bool doneReadingData_ ORNX_GUARDED_BY(mutex_) = false;
    bool stopped_ ORNX_GUARDED_BY(mutex_) = false;
    int segmentFailures_ ORNX_GUARDED_BY(mutex_) = 0;
    int64_t segmentStartNs_ ORNX_GUARDED_BY(mutex_) = 0;
    uint64_t currentSegmentLength_ ORNX_GUARDED_BY(mutex_) = 0;
    std::shared_ptr<ORNXFetcher> con_ ORNX_GUARDED_BY(mutex_);
    struct Cursor {
        uint64_t position;
        std::function<void()> wake;
    };
    uint64_t nextCursor_ ORNX_GUARDED_BY(mutex_) = 1;
    std::map<uint64_t, Cursor> cursors_ ORNX_GUARDED_BY(mutex_);
};

#include "server/hls/ORNXHLSStreamReader.h"

#include <QNetworkRequest>
#include <algorithm>
#include <vector>

#include "ORNXCommon/ORNXFetcher.h"
#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXNetworking.h"
#include "platform/Clock.h"
#include "platform/TaskRunner.h"
#include "server/hls/ORNXHLSPlaylistSource.h"

std::shared_ptr<ORNXHLSStreamReader> ORNXHLSStreamReader::create(
    std::shared_ptr<ORNXHLSPlaylistSource> source, orv::TaskRunner* runner)
{
    return std::shared_ptr<ORNXHLSStreamReader>(
        new ORNXHLSStreamReader(std::move(source), runner ? *runner : ORNXNetworking::networkRunner()));
}

ORNXHLSStreamReader::ORNXHLSStreamReader(std::shared_ptr<ORNXHLSPlaylistSource> source,
                                         orv::TaskRunner& runner)
    : source_(std::move(source)), runner_(runner)
{
}

ORNXHLSStreamReader::~ORNXHLSStreamReader()
{
    stopReading();
}

QByteArray ORNXHLSStreamReader::dataWithNullPackets(int count)
{
    QByteArray out;
    out.reserve(count * kFillerPacketSize);
    for (int i = 0; i < count; ++i) {
        QByteArray packet(kFillerPacketSize, char(0xFF));
        packet[0] = packet[1] = packet[2] = 0;
        packet[3] = char(0x10 + i % 16);
        packet[4] = char(0x47);
        packet[5] = char(0x1F);
        packet[6] = char(0xFF);
        packet[7] = char(0x10);
        out += packet;
    }
    return out;
}

QByteArray ORNXHLSStreamReader::nullPacketsForLength(uint64_t length)
{
    uint64_t count = length / kFillerPacketSize;
    count -= count % 16;
    return dataWithNullPackets(int(count));
}

void ORNXHLSStreamReader::prebuffer()
{
    maybeStartLoadingNextSegment();
}

uint64_t ORNXHLSStreamReader::registerCursor(std::function<void()> wake)
{
    const uint64_t position = streamhandler_.oldestPosition();
    orv::MutexLock lock(mutex_);
    const uint64_t id = nextCursor_++;
    cursors_[id] = Cursor{position, std::move(wake)};
    return id;
}

void ORNXHLSStreamReader::unregisterCursor(uint64_t cursor)
{
    std::function<void()> dropped;
    orv::MutexLock lock(mutex_);
    auto it = cursors_.find(cursor);
    if (it == cursors_.end()) return;
    dropped = std::move(it->second.wake);
    cursors_.erase(it);
}

uint64_t ORNXHLSStreamReader::availableForCursor(uint64_t cursor) const
{
    const uint64_t end = streamhandler_.endPosition();
    const uint64_t oldest = streamhandler_.oldestPosition();
    orv::MutexLock lock(mutex_);
    auto it = cursors_.find(cursor);
    if (it == cursors_.end()) return 0;
    return end - std::max(oldest, std::min(it->second.position, end));
}

QByteArray ORNXHLSStreamReader::readForCursor(uint64_t cursor, uint64_t length)
{
    uint64_t position = 0;
    {
        orv::MutexLock lock(mutex_);
        auto it = cursors_.find(cursor);
        if (it == cursors_.end() || stopped_) return {};
        position = it->second.position;
    }
    const QByteArray bytes = streamhandler_.readDataFromPosition(position, length);
    uint64_t slowest = position;
    {
        orv::MutexLock lock(mutex_);
        auto it = cursors_.find(cursor);
        if (it != cursors_.end()) it->second.position = position;
        for (const auto& [id, c] : cursors_) slowest = std::min(slowest, c.position);
    }
    streamhandler_.releaseBefore(slowest);
    maybeStartLoadingNextSegment();
    return bytes;
}

void ORNXHLSStreamReader::maybeStartLoadingNextSegment()
{
    int64_t sequence = 0;
    {
        orv::MutexLock lock(mutex_);
        if (stopped_ || isBuffering_ || doneReadingData_) return;
        uint64_t furthest = 0;
        for (const auto& [id, c] : cursors_) furthest = std::max(furthest, c.position);
        const uint64_t end = streamhandler_.endPosition();
        const uint64_t unread = end - std::min(std::max(furthest, streamhandler_.oldestPosition()), end);
        if (unread >= kPrefetchBytes) return;
        if (!nextMediaSequence_) nextMediaSequence_ = source_->currentMediaSequence();
        sequence = *nextMediaSequence_;
        isBuffering_ = true;
    }
    startLoadingSegment(sequence);
}

void ORNXHLSStreamReader::startLoadingSegment(int64_t sequence)
{
    const auto playlist = source_->playlist();
    if (playlist && !playlist->mediaSegmentWithSequenceNumber(sequence) && playlist->isEndlist() &&
        sequence >= playlist->mediaSequence()) {
        ORNXLog(this, QStringLiteral("Done reading data"));
        return finishReading();
    }
    std::weak_ptr<ORNXHLSStreamReader> weak = weak_from_this();
    source_->mediaSegmentWithMediaSequence(sequence, [weak, sequence](
                                                         std::shared_ptr<const ORNXHLSPlaylistItem> item,
                                                         std::optional<ORNXHLSClientError> error) {
        auto self = weak.lock();
        if (!self || self->stopped()) return;
        if (item) return self->downloadSegment(sequence, item);
        if (error == ORNXHLSClientError::BeforeLiveWindow) {
            // The stream fell behind the live window: join it again near its live edge.
            const auto playlist = self->source_->playlist();
            int64_t edge = playlist ? playlist->mediaSequence() : 0;
            if (playlist) edge += std::max<int64_t>(0, int64_t(playlist->items().size()) - kLiveEdgeSegments);
            ORNXLog(self.get(), QStringLiteral("Segment %1 has left the live window; rejoining at %2")
                                    .arg(sequence)
                                    .arg(edge));
            {
                orv::MutexLock lock(self->mutex_);
                self->nextMediaSequence_ = edge;
                self->isBuffering_ = false;
            }
            return self->maybeStartLoadingNextSegment();
        }
        if (error == ORNXHLSClientError::AfterEnd) {
            ORNXLog(self.get(), QStringLiteral("Done reading data"));
            return self->finishReading();
        }
        ORNXLog(self.get(),
                QStringLiteral("Couldn't get the next segment URL! code = %1").arg(error ? int(*error) : 0));
        self->finishReading();
    });
}

void ORNXHLSStreamReader::downloadSegment(int64_t sequence,
                                          const std::shared_ptr<const ORNXHLSPlaylistItem>& item)
{
    ORNXFetchRequest request;
    request.request = QNetworkRequest(item->URL());
    ORNXFetchPolicy policy;
    policy.httpsOnly = false;
    policy.allowsDowngrade = true;
    policy.maxBytes = kMaxSegmentBytes;
    policy.timeoutNs = kSegmentTimeoutNs;
    // A segment is fetched on the television's behalf: never from this machine, and from our
    // own server only when our own server's playlist names it.
    policy.refusesLocalTargets = true;
    policy.reachesOwnServer = item->mayReachOwnServer();
    // An error page is no segment: its body never reaches the stream.
    policy.wantsBody = [](const ORNXURLResponse& response) { return response.statusCode / 100 == 2; };
    std::weak_ptr<ORNXHLSStreamReader> weak = weak_from_this();
    const double duration = item->duration();
    ORNXFetcher::Handlers handlers;
    handlers.receivedData = [weak](const QByteArray& bytes) {
        auto self = weak.lock();
        if (!self || self->stopped()) return;
        self->streamhandler_.writeData(bytes);
        {
            orv::MutexLock lock(self->mutex_);
            self->currentSegmentLength_ += uint64_t(bytes.size());
        }
        self->wakeListeners();
    };
    handlers.finished = [weak, sequence, duration](const ORNXFetchResult& result) {
        auto self = weak.lock();
        if (!self) return;
        if (!result.isSuccess()) {
            const QString why = result.error
                                    ? result.error->description()
                                    : QStringLiteral("HTTP status %1").arg(result.response.statusCode);
            return self->segmentFinished(sequence, false, why);
        }
        int64_t startNs = 0;
        uint64_t size = 0;
        {
            orv::MutexLock lock(self->mutex_);
            startNs = self->segmentStartNs_;
            size = self->currentSegmentLength_;
        }
        const double t = std::max(double(orv::nowNs() - startNs) / 1e9, 1e-6);
        const double bitrate = duration > 0 ? double(size) / duration : 0;
        ORNXLog(
            self.get(),
            ORNXLogText::lines(
                {QStringLiteral("Finished loading segment (sequence number = %1) in %2 seconds (%3 KB/s). ")
                     .arg(sequence)
                     .arg(t, 0, 'f', 2)
                     .arg(double(size) / (1024 * t), 0, 'f', 2),
                 QStringLiteral("Segment duration: %1 seconds, size: %2, bitrate: %3 bytes/s")
                     .arg(duration, 0, 'f', 2)
                     .arg(size)
                     .arg(bitrate, 0, 'f', 2)}));
        if (t > duration && duration > 0)
            ORNXLog(self.get(),
                    QStringLiteral("WARNING: transfer rate too low! Buffer underruns may occur!"));
        self->segmentFinished(sequence, true, {});
    };
    {
        orv::MutexLock lock(mutex_);
        if (stopped_) return;
        segmentStartNs_ = orv::nowNs();
        currentSegmentLength_ = 0;
    }
    ORNXLog(this, QStringLiteral("Started loading segment (sequence number=%1 URL=%2)")
                      .arg(sequence)
                      .arg(item->URL().toString()));
    auto fetcher = ORNXFetcher::start(request, policy, std::move(handlers), ORNXNetworking::networkRunLoop());
    orv::MutexLock lock(mutex_);
    con_ = std::move(fetcher);
}

void ORNXHLSStreamReader::segmentFinished(int64_t sequence, bool ok, const QString& why)
{
    bool retryLater = false;
    {
        orv::MutexLock lock(mutex_);
        con_.reset();
        if (stopped_) return;
        if (ok) {
            segmentFailures_ = 0;
            nextMediaSequence_ = sequence + 1;
        } else if (++segmentFailures_ >= kMaxSegmentFailures) {
            ORNXLog(this, QStringLiteral("Segment %1 failed %2 times (%3); skipping it")
                              .arg(sequence)
                              .arg(segmentFailures_)
                              .arg(why));
            segmentFailures_ = 0;
            nextMediaSequence_ = sequence + 1;
        } else {
            ORNXLog(this, QStringLiteral("Segment %1 failed (%2); trying again").arg(sequence).arg(why));
            retryLater = true;
        }
        if (!retryLater) isBuffering_ = false;
    }
    if (!retryLater) {
        maybeStartLoadingNextSegment();
        return wakeListeners();
    }
    std::weak_ptr<ORNXHLSStreamReader> weak = weak_from_this();
    runner_.postDelayed(kRetryDelayNs, [weak] {
        auto self = weak.lock();
        if (!self) return;
        {
            orv::MutexLock lock(self->mutex_);
            self->isBuffering_ = false;
        }
        self->maybeStartLoadingNextSegment();
    });
}

void ORNXHLSStreamReader::finishReading()
{
    {
        orv::MutexLock lock(mutex_);
        doneReadingData_ = true;
    }
    wakeListeners();
}

void ORNXHLSStreamReader::wakeListeners()
{
    std::vector<std::function<void()>> wakes;
    {
        orv::MutexLock lock(mutex_);
        for (const auto& [id, c] : cursors_)
            if (c.wake) wakes.push_back(c.wake);
    }
    for (const auto& wake : wakes) wake();
}

bool ORNXHLSStreamReader::doneReadingData() const
{
    orv::MutexLock lock(mutex_);
    return doneReadingData_;
}

bool ORNXHLSStreamReader::stopped() const
{
    orv::MutexLock lock(mutex_);
    return stopped_;
}

void ORNXHLSStreamReader::stopReading()
{
    std::shared_ptr<ORNXFetcher> fetcher;
    {
        orv::MutexLock lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
        fetcher = std::move(con_);
    }
    if (fetcher) fetcher->cancel();
    streamhandler_.clearData();
    wakeListeners();
}

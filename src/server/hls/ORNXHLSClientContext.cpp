#include "server/hls/ORNXHLSClientContext.h"

#include <algorithm>
#include <limits>

#include "ORNXCommon/ORNXLog.h"
#include "platform/Clock.h"
#include "platform/TaskRunner.h"
#include "server/hls/ORNXHLSPlaylistSource.h"
#include "server/hls/ORNXHLSStreamReader.h"
#include "server/http/ORNXHTTPConnection.h"

namespace {
const QString kSamsungAlias = QStringLiteral("SamsungTV");
}

ORNXHLSClientContext::ORNXHLSClientContext(const QUrl& playlistURL)
    : playlistURL_(playlistURL), lastReadNs_(orv::nowNs())
{
}

ORNXHLSClientContext::~ORNXHLSClientContext()
{
    close();
}

QString ORNXHLSClientContext::contextID() const
{
    return identity_.get(&Identity::contextID);
}

void ORNXHLSClientContext::setContextID(const QString& contextID)
{
    identity_.assign(&Identity::contextID, contextID);
}

QString ORNXHLSClientContext::rendererAlias() const
{
    return identity_.get(&Identity::rendererAlias);
}

void ORNXHLSClientContext::setRendererAlias(const QString& alias)
{
    identity_.assign(&Identity::rendererAlias, alias);
}

bool ORNXHLSClientContext::isMirrorContext() const
{
    return playlistURL_.scheme().compare(QStringLiteral("mirror"), Qt::CaseInsensitive) == 0;
}

QString ORNXHLSClientContext::httpContentType()
{
    return QStringLiteral("video/vnd.dlna.mpeg-tts");
}

QString ORNXHLSClientContext::didlContentType() const
{
    return rendererAlias() == kSamsungAlias ? QStringLiteral("video/mp4") : httpContentType();
}

QString ORNXHLSClientContext::protocolInfo() const
{
    if (rendererAlias() == kSamsungAlias)
        return QStringLiteral(
            "DLNA.ORG_PN=MPEG4_P2_SP_AAC;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=01700000000000000000000000000000;");
    return QStringLiteral("*");
}

QString ORNXHLSClientContext::contentFeatures()
{
    return QStringLiteral("DLNA.ORG_CI=1;DLNA.ORG_FLAGS=01300000000000000000000000000000");
}

void ORNXHLSClientContext::addConnection(const std::shared_ptr<ORNXHTTPConnection>& connection)
{
    if (!connection) return;
    orv::MutexLock lock(mutex_);
    // Forget connections that have gone, so a long session's list does not grow.
    std::erase_if(connections_, [](const std::weak_ptr<ORNXHTTPConnection>& weak) {
        auto c = weak.lock();
        return !c || c->isDead();
    });
    connections_.push_back(connection);
    for (auto it = joinMarks_.begin(); it != joinMarks_.end();) {
        const auto c = std::static_pointer_cast<const ORNXHTTPConnection>(it.value().connection.lock());
        if (!c || c->isDead())
            it = joinMarks_.erase(it);
        else
            ++it;
    }
    // A connection that reads already (a second request on it) keeps its position.
    if (!connectionDataPointers_.contains(connection->sequenceID()))
        joinMarks_.insert(connection->sequenceID(),
                          JoinMark{bufferStart_ + streamData_.length(), false, connection->weak_from_this()});
    touchLocked();
}

void ORNXHLSClientContext::joinAtNextKeyFrame(const ORNXHTTPConnection& connection)
{
    orv::MutexLock lock(mutex_);
    const auto found = joinMarks_.find(connection.sequenceID());
    if (found != joinMarks_.end()) found.value().freshKeyFrame = true;
}

std::vector<std::shared_ptr<ORNXHTTPConnection>> ORNXHLSClientContext::connections() const
{
    orv::MutexLock lock(mutex_);
    std::vector<std::shared_ptr<ORNXHTTPConnection>> out;
    for (const auto& weak : connections_)
        if (auto c = weak.lock()) out.push_back(std::move(c));
    return out;
}

void ORNXHLSClientContext::touchLocked()
{
    lastReadNs_ = orv::nowNs();
}

bool ORNXHLSClientContext::hasLeft(const Reader& reader)
{
    const auto connection = std::static_pointer_cast<const ORNXHTTPConnection>(reader.connection.lock());
    return !connection || connection->isDead();
}

void ORNXHLSClientContext::appendLocked(const QByteArray& data)
{
    joinPoints_.scan(bufferStart_ + streamData_.length(), data);
    streamData_.appendData(data);
}

void ORNXHLSClientContext::dropFrontLocked(uint64_t count)
{
    count = std::min(count, streamData_.length());
    if (count == streamData_.length())
        streamData_.clear();
    else
        streamData_.clearUntil(count);
    bufferStart_ += count;
    joinPoints_.dropBefore(bufferStart_);
}

void ORNXHLSClientContext::trimLocked()
{
    // Readers of connections that have gone give up their positions.
    for (auto it = connectionDataPointers_.begin(); it != connectionDataPointers_.end();) {
        if (hasLeft(it.value()))
            it = connectionDataPointers_.erase(it);
        else
            ++it;
    }

    const uint64_t length = streamData_.length();
    if (connectionDataPointers_.isEmpty()) {
        // Nobody reads: nothing held is needed.
        dropFrontLocked(length);
        return;
    }
    // A reader that stopped reading is moved forward so it cannot pin the buffer.
    const uint64_t lowest = length > kMaxReaderLag ? length - kMaxReaderLag : 0;
    uint64_t minimum = std::numeric_limits<uint64_t>::max();
    for (auto it = connectionDataPointers_.begin(); it != connectionDataPointers_.end(); ++it) {
        uint64_t position = it.value().position;
        if (position < lowest) {
            const uint64_t granules = (lowest - position + kSkipGranule - 1) / kSkipGranule;
            position = std::min(position + granules * kSkipGranule, length);
            ORNXLog(this, QStringLiteral("Reader %1 lagged %2 bytes behind; moved to %3")
                              .arg(it.key())
                              .arg(length - it.value().position)
                              .arg(position));
            it.value().position = position;
        }
        minimum = std::min(minimum, position);
    }
    dropFrontLocked(minimum);
    for (auto it = connectionDataPointers_.begin(); it != connectionDataPointers_.end(); ++it)
        it.value().position -= minimum;
}

void ORNXHLSClientContext::putData(const QByteArray& data)
{
    orv::MutexLock lock(mutex_);
    if (closed_.load()) return;
    if (streamData_.length() > kTrimThreshold) trimLocked();
    appendLocked(data);
}

std::optional<uint64_t> ORNXHLSClientContext::joinPositionLocked(const QString& key, QByteArray* tables)
{
    // The first reader of a stream takes it from its start, as the host made it; with the
    // reset flag every reader starts at the oldest byte held.
    if (!hadReaders_ || shouldResetForEachConnection_.load()) return 0;
    const auto mark = joinMarks_.constFind(key);
    if (mark == joinMarks_.cend() || !mark.value().freshKeyFrame) return usualJoinPositionLocked(tables);
    // The key frame the host makes for this request: nothing older than it reaches the reader.
    const uint64_t from = std::max(mark.value().requestedAt, bufferStart_);
    if (const auto point = joinPoints_.firstKeyFrameFrom(from)) {
        *tables = point->tables;
        return std::max(point->offset, bufferStart_) - bufferStart_;
    }
    const uint64_t end = bufferStart_ + streamData_.length();
    if (end - from <= kFreshKeyFrameWaitBytes) return std::nullopt;
    ORNXLog(this,
            QStringLiteral("No key frame came for reader %1 within %2 bytes; it joins the stream as it is")
                .arg(key)
                .arg(kFreshKeyFrameWaitBytes));
    return usualJoinPositionLocked(tables);
}

uint64_t ORNXHLSClientContext::usualJoinPositionLocked(QByteArray* tables)
{
    // Readers that have left count no longer, neither here nor for the buffer.
    for (auto it = connectionDataPointers_.begin(); it != connectionDataPointers_.end();) {
        if (hasLeft(it.value()))
            it = connectionDataPointers_.erase(it);
        else
            ++it;
    }
    // A decoder can start at a key frame once it knows the program tables.
    if (const auto point = joinPoints_.newest(bufferStart_)) {
        *tables = point->tables;
        return point->offset - bufferStart_;
    }
    uint64_t furthest = 0;
    for (auto it = connectionDataPointers_.cbegin(); it != connectionDataPointers_.cend(); ++it)
        furthest = std::max(furthest, it.value().position);
    const auto boundary = joinPoints_.packetStartFor(bufferStart_ + furthest, bufferStart_,
                                                     bufferStart_ + streamData_.length());
    return boundary ? *boundary - bufferStart_ : furthest;
}

QByteArray ORNXHLSClientContext::availableDataForConnection(const ORNXHTTPConnection& connection,
                                                            uint64_t maxLength)
{
    orv::MutexLock lock(mutex_);
    touchLocked();
    if (maxLength == 0) return {};
    const QString key = connection.sequenceID();
    const uint64_t length = streamData_.length();
    auto found = connectionDataPointers_.find(key);
    if (found == connectionDataPointers_.end()) {
        Reader reader;
        const auto position = joinPositionLocked(key, &reader.tables);
        // Nothing to read yet: the join is decided at the first read that finds data.
        if (!position || *position >= length) return {};
        reader.position = *position;
        reader.connection = connection.weak_from_this();
        found = connectionDataPointers_.insert(key, std::move(reader));
        joinMarks_.remove(key);
        hadReaders_ = true;
    }
    Reader& reader = found.value();
    QByteArray out;
    if (!reader.tables.isEmpty()) {
        out = reader.tables.left(qsizetype(std::min<uint64_t>(maxLength, uint64_t(reader.tables.size()))));
        reader.tables.remove(0, out.size());
    }
    const uint64_t room = maxLength - uint64_t(out.size());
    if (room == 0 || reader.position >= length) return out;
    const QByteArray bytes =
        streamData_.subdataWithRange(reader.position, std::min(room, length - reader.position));
    reader.position += static_cast<uint64_t>(bytes.size());
    return out.isEmpty() ? bytes : out + bytes;
}

bool ORNXHLSClientContext::beginHostPull(std::function<void()> wake)
{
    orv::MutexLock lock(mutex_);
    if (closed_.load()) return false;
    if (!hostPullInFlight_ && !pullsPaused_) {
        hostPullInFlight_ = true;
        return true;
    }
    if (wake) pullWaiters_.push_back(std::move(wake));
    return false;
}

void ORNXHLSClientContext::finishHostPull(const QByteArray& data, std::function<void()> wakePuller,
                                          orv::TaskRunner* runner, int64_t pauseNs)
{
    std::vector<std::function<void()>> waiters;
    bool pause = false;
    {
        orv::MutexLock lock(mutex_);
        hostPullInFlight_ = false;
        pause = data.isEmpty() && runner && !closed_.load();
        if (pause) {
            // The pause is the chain's next step: whoever wakes meanwhile waits for its end.
            if (wakePuller) pullWaiters_.push_back(std::move(wakePuller));
            pullsPaused_ = true;
        } else {
            waiters.swap(pullWaiters_);
            if (!closed_.load()) {
                if (streamData_.length() > kTrimThreshold) trimLocked();
                appendLocked(data);
            }
        }
    }
    if (pause) {
        std::weak_ptr<ORNXHLSClientContext> weak = weak_from_this();
        runner->postDelayed(pauseNs, [weak] {
            if (auto self = weak.lock()) self->endPullPause();
        });
        return;
    }
    for (auto& wake : waiters) wake();
    if (wakePuller) wakePuller();
}

void ORNXHLSClientContext::endPullPause()
{
    std::vector<std::function<void()>> waiters;
    {
        orv::MutexLock lock(mutex_);
        pullsPaused_ = false;
        waiters.swap(pullWaiters_);
    }
    for (auto& wake : waiters) wake();
}

void ORNXHLSClientContext::cancelHostPull()
{
    orv::MutexLock lock(mutex_);
    hostPullInFlight_ = false;
}

void ORNXHLSClientContext::close()
{
    closeHLSSource();
    std::vector<std::shared_ptr<ORNXHTTPConnection>> toStop;
    {
        orv::MutexLock lock(mutex_);
        if (closed_.exchange(true)) return;
        for (const auto& weak : connections_)
            if (auto c = weak.lock()) toStop.push_back(std::move(c));
        streamData_.clear();
        pullWaiters_.clear();
    }
    for (const auto& c : toStop) c->stop();
}

bool ORNXHLSClientContext::hasBeenIdle(int64_t now, int64_t timeoutNs) const
{
    orv::MutexLock lock(mutex_);
    for (const auto& weak : connections_)
        if (auto c = weak.lock(); c && !c->isDead()) return false;
    return now - lastReadNs_ > timeoutNs;
}

void ORNXHLSClientContext::openWithCompletionBlock(OpenCompletion completion)
{
    auto source = isMirrorContext() || isClosed() ? nullptr : playlistSource();
    if (!source) return completion(ORNXHLSClientError::NoPlaylist);
    source->openWithCompletionBlock(std::move(completion));
}

void ORNXHLSClientContext::openNativeHLS(OpenCompletion completion)
{
    auto source = isMirrorContext() || isClosed() ? nullptr : playlistSource();
    if (!source) return completion(ORNXHLSClientError::NoPlaylist);
    source->openNativeHLS(std::move(completion));
}

std::shared_ptr<ORNXHLSPlaylistSource> ORNXHLSClientContext::playlistSource()
{
    if (isMirrorContext()) return nullptr;
    return hls_.with([&](HLSParts& parts) {
        if (!parts.source && !isClosed()) parts.source = ORNXHLSPlaylistSource::create(playlistURL_);
        return parts.source;
    });
}

std::shared_ptr<ORNXHLSPlaylistSource> ORNXHLSClientContext::existingPlaylistSource() const
{
    return hls_.get(&HLSParts::source);
}

std::shared_ptr<ORNXHLSStreamReader> ORNXHLSClientContext::streamReader()
{
    auto source = playlistSource();
    if (!source) return nullptr;
    return hls_.with([&](HLSParts& parts) {
        if (!parts.reader && !isClosed()) parts.reader = ORNXHLSStreamReader::create(source);
        return parts.reader;
    });
}

void ORNXHLSClientContext::closeHLSSource()
{
    HLSParts parts;
    hls_.with([&](HLSParts& current) { std::swap(parts, current); });
    if (parts.reader) parts.reader->stopReading();
    if (parts.source) parts.source->close();
}

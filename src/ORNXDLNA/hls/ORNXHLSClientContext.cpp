#include "ORNXDLNA/hls/ORNXHLSClientContext.h"

#include <QSet>
#include <algorithm>
#include <limits>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXDLNA/server/ORNXHTTPConnection.h"
#include "platform/Clock.h"
#include "platform/TaskRunner.h"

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
    touchLocked();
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

void ORNXHLSClientContext::trimLocked()
{
    // Readers of connections that died give up their positions.
    for (const auto& weak : connections_) {
        auto c = weak.lock();
        if (c && c->isDead()) connectionDataPointers_.remove(c->sequenceID());
    }
    QSet<QString> alive;
    for (const auto& weak : connections_)
        if (auto c = weak.lock(); c && !c->isDead()) alive.insert(c->sequenceID());
    for (auto it = connectionDataPointers_.begin(); it != connectionDataPointers_.end();) {
        if (!alive.contains(it.key()))
            it = connectionDataPointers_.erase(it);
        else
            ++it;
    }

    const uint64_t length = streamData_.length();
    if (connectionDataPointers_.isEmpty()) {
        // Nobody reads: nothing held is needed.
        streamData_.clear();
        return;
    }
    // A reader that stopped reading is moved forward so it cannot pin the buffer.
    const uint64_t lowest = length > kMaxReaderLag ? length - kMaxReaderLag : 0;
    uint64_t minimum = std::numeric_limits<uint64_t>::max();
    for (auto it = connectionDataPointers_.begin(); it != connectionDataPointers_.end(); ++it) {
        uint64_t position = it.value();
        if (position < lowest) {
            const uint64_t granules = (lowest - position + kSkipGranule - 1) / kSkipGranule;
            position = std::min(position + granules * kSkipGranule, length);
            ORNXLog(this, QStringLiteral("Reader %1 lagged %2 bytes behind; moved to %3")
                              .arg(it.key())
                              .arg(length - it.value())
                              .arg(position));
            it.value() = position;
        }
        minimum = std::min(minimum, position);
    }
    streamData_.clearUntil(minimum);
    for (auto it = connectionDataPointers_.begin(); it != connectionDataPointers_.end(); ++it)
        it.value() -= minimum;
}

void ORNXHLSClientContext::putData(const QByteArray& data)
{
    orv::MutexLock lock(mutex_);
    if (closed_.load()) return;
    if (streamData_.length() > kTrimThreshold) trimLocked();
    streamData_.appendData(data);
}

QByteArray ORNXHLSClientContext::availableDataForConnection(const ORNXHTTPConnection& connection,
                                                            uint64_t maxLength)
{
    orv::MutexLock lock(mutex_);
    touchLocked();
    const QString key = connection.sequenceID();
    uint64_t position = 0;
    auto found = connectionDataPointers_.constFind(key);
    if (found != connectionDataPointers_.constEnd()) {
        position = found.value();
    } else if (!shouldResetForEachConnection_.load()) {
        // Join where the furthest reader is.
        for (auto it = connectionDataPointers_.cbegin(); it != connectionDataPointers_.cend(); ++it)
            position = std::max(position, it.value());
    }
    const uint64_t length = streamData_.length();
    if (position >= length || maxLength == 0) return {};
    const QByteArray bytes = streamData_.subdataWithRange(position, std::min(maxLength, length - position));
    connectionDataPointers_.insert(key, position + static_cast<uint64_t>(bytes.size()));
    return bytes;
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
    {
        orv::MutexLock lock(mutex_);
        hostPullInFlight_ = false;
        if (data.isEmpty() && runner && !closed_.load()) {
            // The pause is the chain's next step: whoever wakes meanwhile waits for its end.
            if (wakePuller) pullWaiters_.push_back(std::move(wakePuller));
            pullsPaused_ = true;
            std::weak_ptr<ORNXHLSClientContext> weak = weak_from_this();
            runner->postDelayed(pauseNs, [weak] {
                if (auto self = weak.lock()) self->endPullPause();
            });
            return;
        }
        waiters.swap(pullWaiters_);
        if (!closed_.load()) {
            if (streamData_.length() > kTrimThreshold) trimLocked();
            streamData_.appendData(data);
        }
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

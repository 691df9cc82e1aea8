#include "server/http/ORNXScreenClientResponse.h"

#include <algorithm>
#include <functional>

#include "ORNXCommon/ORNXLog.h"
#include "platform/SerialQueue.h"
#include "server/hls/ORNXHLSClient.h"
#include "server/hls/ORNXHLSClientContext.h"
#include "server/http/ORNXCurrentRenderer.h"
#include "server/http/ORNXHTTPConnection.h"
#include "server/http/ORNXLiveStreamQuirks.h"
#include "server/http/ORNXScreenStreamReader.h"

std::shared_ptr<ORNXScreenClientResponse> ORNXScreenClientResponse::create(
    const QString& contextID, const std::shared_ptr<ORNXHTTPConnection>& connection, bool reset)
{
    auto context = ORNXHLSClient::sharedClient().contextWithID(contextID);
    if (!context || context->isClosed()) return nullptr;
    context->addConnection(connection);
    std::shared_ptr<ORNXScreenClientResponse> response(
        new ORNXScreenClientResponse(contextID, connection, context));
    // The host's key frame for this television is where it starts (unless it takes the
    // stream from the start).
    if (reset && response->reader_->resetStream()) context->joinAtNextKeyFrame(*connection);
    return response;
}

ORNXScreenClientResponse::ORNXScreenClientResponse(const QString& contextID,
                                                   const std::shared_ptr<ORNXHTTPConnection>& connection,
                                                   std::shared_ptr<ORNXHLSClientContext> context)
    : contextID_(contextID),
      connection_(connection),
      queue_(connection->config().queue),
      reader_(std::make_unique<ORNXScreenStreamReader>(std::move(context)))
{
}

ORNXScreenClientResponse::~ORNXScreenClientResponse() = default;

QByteArray ORNXScreenClientResponse::processTSFrame(const QByteArray& packet)
{
    QByteArray out(kTimestampedPacketSize - kTSPacketSize, '\0');
    out += packet;
    return out;
}

QByteArray ORNXScreenClientResponse::timestampedPackets(const QByteArray& data)
{
    const qsizetype packets = data.size() / kTSPacketSize;
    QByteArray out;
    out.reserve(packets * kTimestampedPacketSize);
    for (qsizetype i = 0; i < packets; ++i) out += processTSFrame(data.mid(i * kTSPacketSize, kTSPacketSize));
    return out;
}

void ORNXScreenClientResponse::notifyConnection(int64_t delayNs)
{
    if (closed_.load()) return;
    if (auto connection = connection_.lock()) connection->responseHasAvailableData(this, delayNs);
}

std::function<void()> ORNXScreenClientResponse::wakeWhenDataMayBeThere()
{
    // One wake registered at a time: a reader woken twice would ask twice.
    if (waitingForOtherRead_.exchange(true)) return {};
    std::weak_ptr<ORNXScreenClientResponse> weak = weak_from_this();
    return [weak] {
        if (auto self = weak.lock()) {
            self->waitingForOtherRead_.store(false);
            self->notifyConnection();
        }
    };
}

void ORNXScreenClientResponse::abortConnection()
{
    if (closed_.load()) return;
    if (auto connection = connection_.lock()) connection->responseDidAbort(this);
}

QByteArray ORNXScreenClientResponse::readDataOfLength(uint64_t length)
{
    auto connection = connection_.lock();
    if (!connection || closed_.load()) return {};
    auto context = ORNXHLSClient::sharedClient().contextWithID(contextID_);
    if (!context || context->isClosed()) {
        ORNXLog(this, QStringLiteral("Stream context %1 has been closed; ending the stream").arg(contextID_));
        abortConnection();
        return {};
    }
    QByteArray data = context->availableDataForConnection(*connection, length);
    if (!data.isEmpty() || hostReadPending_.load() || hostDoesNotStream_.load()) return data;

    if (!context->beginHostPull(wakeWhenDataMayBeThere()))
        return {};  // another read is in flight, or the pulls pause; its end wakes us
    waitingForOtherRead_.store(false);

    hostReadPending_.store(true);
    std::weak_ptr<ORNXScreenClientResponse> weak = weak_from_this();
    std::weak_ptr<ORNXHLSClientContext> weakContext = context;
    const uint64_t ask = std::max(length, kMinimumHostRead);
    const bool taken = reader_->readDataOfLength(
        ask, [weak, weakContext, queue = queue_](const QByteArray& bytes, bool use192) {
            const QByteArray block = use192 ? timestampedPackets(bytes) : bytes;
            auto self = weak.lock();
            std::function<void()> wake;
            if (self) {
                self->hostReadPending_.store(false);
                wake = self->wakeWhenDataMayBeThere();
            }
            const auto runner = queue.lock();
            if (auto ctx = weakContext.lock())
                ctx->finishHostPull(block, std::move(wake), runner.get(), kEmptyAnswerRetryNs);
            else if (wake)
                wake();
        });
    if (!taken) {
        hostReadPending_.store(false);
        hostDoesNotStream_.store(true);
        context->cancelHostPull();
        ORNXLog(this, QStringLiteral("The host provides no stream data for context %1").arg(contextID_));
    }
    return {};
}

bool ORNXScreenClientResponse::isDone()
{
    if (ORNXCurrentRenderer::alias() != ORNXLiveStreamQuirks::kEndsWhenIdleAlias || !reader_->isIdle())
        return false;
    ORNXLog(this, QStringLiteral("Stopped mirroring called return isDone as YES"));
    return true;
}

ORNXHTTPHeaderFields ORNXScreenClientResponse::httpHeaders()
{
    ORNXHTTPHeaderFields fields;
    fields.set(QStringLiteral("Content-type"), ORNXHLSClientContext::httpContentType());
    if (ORNXCurrentRenderer::alias() != ORNXLiveStreamQuirks::kOwnContentFeaturesAlias)
        fields.set(QStringLiteral("contentFeatures.dlna.org"), ORNXHLSClientContext::contentFeatures());
    fields.set(QStringLiteral("Cache-Control"), QStringLiteral("no-store, no-cache, must-revalidate"));
    return fields;
}

bool ORNXScreenClientResponse::isChunked()
{
    return ORNXLiveStreamQuirks::chunkedAliases().contains(ORNXCurrentRenderer::alias());
}

void ORNXScreenClientResponse::connectionDidClose()
{
    closed_.store(true);
}

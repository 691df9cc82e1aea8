#include "server/hls/ORNXHLSClientResponse.h"

#include "ORNXCommon/ORNXLog.h"
#include "platform/Clock.h"
#include "server/hls/ORNXHLSClient.h"
#include "server/hls/ORNXHLSClientContext.h"
#include "server/hls/ORNXHLSStreamReader.h"
#include "server/http/ORNXHTTPConnectionBase.h"

std::shared_ptr<ORNXHLSClientResponse> ORNXHLSClientResponse::create(
    const QString& contextID, const std::shared_ptr<ORNXHTTPConnectionBase>& connection)
{
    auto context = ORNXHLSClient::sharedClient().contextWithID(contextID);
    if (!context || context->isClosed() || context->isMirrorContext()) return nullptr;
    auto reader = context->streamReader();
    if (!reader) return nullptr;
    std::shared_ptr<ORNXHLSClientResponse> response(new ORNXHLSClientResponse(context, reader, connection));
    std::weak_ptr<ORNXHLSClientResponse> weak = response;
    response->cursor_ = reader->registerCursor([weak] {
        if (auto self = weak.lock()) self->wake();
    });
    reader->prebuffer();
    return response;
}

ORNXHLSClientResponse::ORNXHLSClientResponse(std::shared_ptr<ORNXHLSClientContext> context,
                                             std::shared_ptr<ORNXHLSStreamReader> reader,
                                             const std::shared_ptr<ORNXHTTPConnectionBase>& connection)
    : clientContext_(std::move(context)), reader_(std::move(reader)), connection_(connection)
{
}

ORNXHLSClientResponse::~ORNXHLSClientResponse()
{
    reader_->unregisterCursor(cursor_);
}

void ORNXHLSClientResponse::wake(int64_t delayNs)
{
    if (closed_.load()) return;
    if (auto connection = connection_.lock()) connection->responseHasAvailableData(this, delayNs);
}

QByteArray ORNXHLSClientResponse::readDataOfLength(uint64_t length)
{
    if (closed_.load() || ended_) return {};
    const auto connection = connection_.lock();
    if (!connection) return {};
    if (reader_->stopped() || clientContext_->isClosed()) {
        ORNXLog(this, QStringLiteral("The stream context has been closed; ending the stream"));
        ended_ = true;
        connection->responseDidAbort(this);
        return {};
    }
    const uint64_t available = reader_->availableForCursor(cursor_);
    const bool done = reader_->doneReadingData();
    if (available < ORNXHLSStreamReader::kLowWaterBytes && !done) {
        const int64_t now = orv::nowNs();
        if (waitDeadlineNs_ == 0) {
            waitDeadlineNs_ = now + ORNXHLSStreamReader::kUnderrunWaitNs;
            wake(ORNXHLSStreamReader::kUnderrunWaitNs);
            reader_->prebuffer();
            return {};
        }
        if (now < waitDeadlineNs_) return {};
    }
    waitDeadlineNs_ = 0;
    if (available > 0) return reader_->readForCursor(cursor_, length);
    if (done) {
        ORNXLog(this, QStringLiteral("End of the finished playlist; ending the stream"));
        ended_ = true;
        connection->responseDidAbort(this);
        return {};
    }
    ORNXLog(this, QStringLiteral("BUFFER UNDERRUN!!!!: stopped = %1").arg(reader_->stopped() ? 1 : 0));
    const QByteArray filler = ORNXHLSStreamReader::nullPacketsForLength(length);
    if (filler.isEmpty()) wake(ORNXHLSStreamReader::kUnderrunWaitNs);
    return filler;
}

bool ORNXHLSClientResponse::isDone()
{
    return reader_->doneReadingData() && reader_->availableForCursor(cursor_) == 0;
}

ORNXHTTPHeaderFields ORNXHLSClientResponse::httpHeaders()
{
    ORNXHTTPHeaderFields fields;
    fields.set(QStringLiteral("Content-type"), ORNXHLSClientContext::httpContentType());
    fields.set(QStringLiteral("contentFeatures.dlna.org"), ORNXHLSClientContext::contentFeatures());
    fields.set(QStringLiteral("Cache-Control"), QStringLiteral("no-store, no-cache, must-revalidate"));
    return fields;
}

void ORNXHLSClientResponse::connectionDidClose()
{
    closed_.store(true);
}

#include "server/hls/ORNXHLSWrapperResponse.h"

#include "server/hls/ORNXHLSClient.h"
#include "server/hls/ORNXHLSClientContext.h"
#include "server/hls/ORNXHLSPlaylistSource.h"

std::shared_ptr<ORNXHLSWrapperResponse> ORNXHLSWrapperResponse::create(const QString& contextID)
{
    const auto context = ORNXHLSClient::sharedClient().contextWithID(contextID);
    if (!context) return nullptr;
    const auto source = context->existingPlaylistSource();
    const auto playlist = source ? source->playlist() : nullptr;
    return std::make_shared<ORNXHLSWrapperResponse>(playlist ? playlist->filteredString().toUtf8()
                                                             : QByteArray());
}

QByteArray ORNXHLSWrapperResponse::readDataOfLength(uint64_t length)
{
    if (offset_ >= uint64_t(text_.size())) return {};
    const QByteArray bytes = text_.mid(
        qsizetype(offset_), qsizetype(std::min<uint64_t>(length, uint64_t(text_.size()) - offset_)));
    offset_ += uint64_t(bytes.size());
    return bytes;
}

ORNXHTTPHeaderFields ORNXHLSWrapperResponse::httpHeaders()
{
    ORNXHTTPHeaderFields fields;
    fields.set(QStringLiteral("Content-type"), QStringLiteral("application/x-mpegurl"));
    return fields;
}

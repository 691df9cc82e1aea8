#include "server/hls/ORNXHLSWrapperResponse.h"

#include "server/hls/ORNXHLSClient.h"
#include "server/hls/ORNXHLSClientContext.h"
#include "server/hls/ORNXHLSPlaylistSource.h"

ORNXHLSWrapperResponse::ORNXHLSWrapperResponse(const QString& contextID)
{
    const auto context = ORNXHLSClient::sharedClient().contextWithID(contextID);
    const auto source = context ? context->existingPlaylistSource() : nullptr;
    const auto playlist = source ? source->playlist() : nullptr;
    if (playlist) text_ = playlist->filteredString().toUtf8();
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

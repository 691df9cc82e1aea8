#include "server/hls/ORNXCCHLSProxyResponse.h"

#include <QUrl>

#include "ORNXCommon/ORNXLog.h"
#include "server/hls/HLSProxyDataProvider.h"
#include "server/http/ORNXHTTPConnectionBase.h"

std::shared_ptr<ORNXCCHLSProxyResponse> ORNXCCHLSProxyResponse::create(
    const QString& encodedURL, const std::shared_ptr<ORNXHTTPConnectionBase>& connection)
{
    std::shared_ptr<ORNXCCHLSProxyResponse> response(new ORNXCCHLSProxyResponse(encodedURL, connection));
    std::weak_ptr<ORNXCCHLSProxyResponse> weak = response;
    HLSProxyDataProvider::proxyURL(QUrl(encodedURL), [weak](std::optional<QByteArray> data) {
        if (auto self = weak.lock()) self->fetchCompleted(std::move(data));
    });
    return response;
}

ORNXCCHLSProxyResponse::ORNXCCHLSProxyResponse(const QString& encodedURL,
                                               const std::shared_ptr<ORNXHTTPConnectionBase>& connection)
    : encodedURL_(encodedURL), connection_(connection)
{
}

void ORNXCCHLSProxyResponse::fetchCompleted(std::optional<QByteArray> data)
{
    {
        orv::MutexLock lock(mutex_);
        fetched_ = true;
        failed_ = !data.has_value();
        data_ = data.value_or(QByteArray());
    }
    if (!data)
        ORNXLog(this, QStringLiteral("The wrapped resource of %1 could not be fetched").arg(encodedURL_));
    if (closed_.load()) return;
    if (auto connection = connection_.lock()) connection->responseHasAvailableData(this);
}

uint64_t ORNXCCHLSProxyResponse::contentLength()
{
    orv::MutexLock lock(mutex_);
    return uint64_t(data_.size());
}

uint64_t ORNXCCHLSProxyResponse::offset()
{
    orv::MutexLock lock(mutex_);
    return offset_;
}

void ORNXCCHLSProxyResponse::setOffset(uint64_t offset)
{
    orv::MutexLock lock(mutex_);
    offset_ = offset;
}

QByteArray ORNXCCHLSProxyResponse::readDataOfLength(uint64_t length)
{
    orv::MutexLock lock(mutex_);
    if (offset_ >= uint64_t(data_.size())) return {};
    const QByteArray bytes = data_.mid(
        qsizetype(offset_), qsizetype(std::min<uint64_t>(length, uint64_t(data_.size()) - offset_)));
    offset_ += uint64_t(bytes.size());
    return bytes;
}

bool ORNXCCHLSProxyResponse::isDone()
{
    orv::MutexLock lock(mutex_);
    return fetched_ && offset_ >= uint64_t(data_.size());
}

bool ORNXCCHLSProxyResponse::delayResponeHeaders()
{
    orv::MutexLock lock(mutex_);
    return !fetched_;
}

int ORNXCCHLSProxyResponse::status()
{
    orv::MutexLock lock(mutex_);
    return failed_ ? 502 : 200;
}

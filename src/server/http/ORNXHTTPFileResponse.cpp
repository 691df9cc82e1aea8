#include "server/http/ORNXHTTPFileResponse.h"

#include <sys/stat.h>

std::shared_ptr<ORNXHTTPFileResponse> ORNXHTTPFileResponse::create(
    const QString& filePath, uint64_t initialOffset,
    const std::shared_ptr<ORNXHTTPConnectionBase>& connection, const std::shared_ptr<QThreadPool>& pool)
{
    struct stat info {};
    if (!pool || ::stat(filePath.toLocal8Bit().constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    const uint64_t fileLength = uint64_t(info.st_size);
    if (initialOffset > fileLength) return nullptr;
    return std::shared_ptr<ORNXHTTPFileResponse>(
        new ORNXHTTPFileResponse(filePath, connection, pool, fileLength - initialOffset, initialOffset));
}

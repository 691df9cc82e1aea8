// A file response whose body starts at an initial offset into the file: offsets and the
// length are relative to it (absolute = relative + initial offset).
#pragma once
#include "server/http/ORNXHTTPAsyncFileResponse.h"

class ORNXHTTPFileResponse : public ORNXHTTPAsyncFileResponse {
public:
    static std::shared_ptr<ORNXHTTPFileResponse> create(
        const QString& filePath, uint64_t initialOffset,
        const std::shared_ptr<ORNXHTTPConnectionBase>& connection, const std::shared_ptr<QThreadPool>& pool);

private:
    using ORNXHTTPAsyncFileResponse::ORNXHTTPAsyncFileResponse;
};

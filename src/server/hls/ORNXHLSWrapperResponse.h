// The response of "/hls_native/<context id>": the filtered text of the context's playlist,
// for devices that play HLS themselves. An unknown id answers an empty body.
#pragma once
#include <QByteArray>
#include <QString>
#include <memory>

#include "server/http/ORNXHTTPResponse.h"

class ORNXHLSWrapperResponse : public ORNXHTTPResponse {
public:
    explicit ORNXHLSWrapperResponse(const QString& contextID);

    uint64_t contentLength() override { return uint64_t(text_.size()); }
    uint64_t offset() override { return offset_; }
    void setOffset(uint64_t offset) override { offset_ = offset; }
    QByteArray readDataOfLength(uint64_t length) override;
    bool isDone() override { return offset_ >= uint64_t(text_.size()); }
    ORNXHTTPHeaderFields httpHeaders() override;

private:
    QByteArray text_;
    uint64_t offset_ = 0;
};

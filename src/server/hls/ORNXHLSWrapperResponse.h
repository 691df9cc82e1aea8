// The response of "/hls_native/<context id>": the filtered text of the context's playlist,
// for devices that play HLS themselves. A context whose playlist has not arrived yet answers an
// empty body; an unknown id has no response (404).
#pragma once
#include <QByteArray>
#include <QString>
#include <memory>

#include "server/http/ORNXHTTPResponse.h"

class ORNXHLSWrapperResponse : public ORNXHTTPResponse {
public:
    // The response for the context `contextID`, or nullptr when no such context is open.
    static std::shared_ptr<ORNXHLSWrapperResponse> create(const QString& contextID);
    explicit ORNXHLSWrapperResponse(QByteArray text) : text_(std::move(text)) {}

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

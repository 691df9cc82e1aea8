// The response of "/hls/<context id>": the context's remote HLS source as one endless
// transport stream of 192-byte packets, read through a cursor of its own (so every
// connection gets the whole stream).
//
// Nothing waits on the connection thread: a read that finds fewer than kLowWaterBytes ready
// answers nothing and asks the connection to come back when data arrives or, at the latest,
// after a second; then it hands over what is ready, or a block of filler packets when
// nothing is. After the last segment of a finished playlist the body ends, and it ends as
// well when the context is closed.
#pragma once
#include <QString>
#include <atomic>
#include <memory>

#include "server/http/ORNXHTTPResponse.h"

class ORNXHLSClientContext;
class ORNXHLSStreamReader;
class ORNXHTTPConnectionBase;

class ORNXHLSClientResponse : public ORNXHTTPResponse,
                              public std::enable_shared_from_this<ORNXHLSClientResponse> {
public:
    // nullptr when the registry holds no open HLS context with that id.
    static std::shared_ptr<ORNXHLSClientResponse> create(
        const QString& contextID, const std::shared_ptr<ORNXHTTPConnectionBase>& connection);
    ~ORNXHLSClientResponse() override;

    uint64_t contentLength() override { return kEndlessLength; }
    uint64_t offset() override { return 0; }
    void setOffset(uint64_t) override {}
    QByteArray readDataOfLength(uint64_t length) override;
    bool isDone() override;
    ORNXHTTPHeaderFields httpHeaders() override;
    void connectionDidClose() override;

private:
    ORNXHLSClientResponse(std::shared_ptr<ORNXHLSClientContext> context,
                          std::shared_ptr<ORNXHLSStreamReader> reader,
                          const std::shared_ptr<ORNXHTTPConnectionBase>& connection);
    void wake(int64_t delayNs = 0);

    const std::shared_ptr<ORNXHLSClientContext> clientContext_;
    const std::shared_ptr<ORNXHLSStreamReader> reader_;
    const std::weak_ptr<ORNXHTTPConnectionBase> connection_;
    uint64_t cursor_ = 0;
    std::atomic<bool> closed_{false};
    int64_t waitDeadlineNs_ = 0;  // connection thread only
    bool ended_ = false;          // connection thread only
};

// The answer to "/ping": the four bytes "pong".
#pragma once
#include <atomic>
#include <memory>

#include "server/http/ORNXHTTPResponse.h"

class ORNXHTTPConnection;

class ORNXPingResponse : public ORNXHTTPResponse {
public:
    ORNXPingResponse(const std::shared_ptr<ORNXHTTPConnection>& connection, bool chunked);

    uint64_t contentLength() override { return 4; }
    uint64_t offset() override { return 0; }
    void setOffset(uint64_t) override {}
    QByteArray readDataOfLength(uint64_t length) override;
    bool isDone() override { return doneFlag_.load(); }
    bool isChunked() override { return false; }
    void connectionDidClose() override { connection_.reset(); }
    bool chunked() const { return chunked_; }

private:
    std::weak_ptr<ORNXHTTPConnection> connection_;
    const bool chunked_;  // kept as given; it does not change the answer
    std::atomic<bool> doneFlag_{false};
};

// The response of "/hlswrapper/...": the wrapped resource, fetched (and rewritten when it
// is a playlist) off the connection thread and then served whole. The headers wait for the
// fetch; a failed fetch answers 502 with no body.
#pragma once
#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>

#include "platform/Mutex.h"
#include "server/http/ORNXHTTPResponse.h"

class ORNXHTTPConnectionBase;

class ORNXCCHLSProxyResponse : public ORNXHTTPResponse,
                               public std::enable_shared_from_this<ORNXCCHLSProxyResponse> {
public:
    // Starts the fetch of the wrapped URL in `encodedURL` (the request's path and query).
    static std::shared_ptr<ORNXCCHLSProxyResponse> create(
        const QString& encodedURL, const std::shared_ptr<ORNXHTTPConnectionBase>& connection);

    uint64_t contentLength() override;
    uint64_t offset() override;
    void setOffset(uint64_t offset) override;
    QByteArray readDataOfLength(uint64_t length) override;
    bool isDone() override;
    bool delayResponeHeaders() override;
    int status() override;
    void connectionDidClose() override { closed_.store(true); }

private:
    ORNXCCHLSProxyResponse(const QString& encodedURL,
                           const std::shared_ptr<ORNXHTTPConnectionBase>& connection);
    void fetchCompleted(std::optional<QByteArray> data);

    const QString encodedURL_;
    const std::weak_ptr<ORNXHTTPConnectionBase> connection_;
    std::atomic<bool> closed_{false};
    mutable orv::Mutex mutex_;
    bool fetched_ ORNX_GUARDED_BY(mutex_) = false;
    bool failed_ ORNX_GUARDED_BY(mutex_) = false;
    QByteArray data_ ORNX_GUARDED_BY(mutex_);
    uint64_t offset_ ORNX_GUARDED_BY(mutex_) = 0;
};

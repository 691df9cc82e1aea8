// A body held in memory (playlists, manifests, segments).
#pragma once
#include <QByteArray>

#include "platform/Mutex.h"
#include "server/http/ORNXHTTPResponse.h"

class ORNXHTTPDataResponse : public ORNXHTTPResponse {
public:
    explicit ORNXHTTPDataResponse(const QByteArray& data) : data_(data) {}

    uint64_t contentLength() override { return uint64_t(data_.size()); }
    uint64_t offset() override;
    void setOffset(uint64_t offset) override;
    QByteArray readDataOfLength(uint64_t length) override;
    bool isDone() override;

private:
    const QByteArray data_;
    // Only the connection thread calls in today; the lock keeps the response safe without a
    // queue to check that against.
    orv::Mutex mutex_;
    uint64_t offset_ ORNX_GUARDED_BY(mutex_) = 0;
};

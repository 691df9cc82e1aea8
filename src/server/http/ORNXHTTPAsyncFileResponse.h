// A file body whose blocks are read on a worker thread, never on the connection thread.
//
// A read that finds no block ready starts one on the worker pool and returns nothing; the
// worker hands the block over and tells the connection. Blocks are read ahead (up to
// kReadAheadBlocks), so the disk read overlaps the socket write. One read is in flight at a
// time. A file that shrinks or fails while being served ends the response.
#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <deque>
#include <memory>

#include "platform/Mutex.h"
#include "server/http/ORNXHTTPResponse.h"

class ORNXHTTPConnectionBase;
class QThreadPool;

class ORNXHTTPAsyncFileResponse : public ORNXHTTPResponse,
                                  public std::enable_shared_from_this<ORNXHTTPAsyncFileResponse> {
public:
    // One worker read fills one write window of the connection.
    static constexpr uint64_t kReadBlockSize = 524'288;
    // Blocks held ready or in flight: one being written while the next is read.
    static constexpr size_t kReadAheadBlocks = 2;

    // nullptr when `path` is not a readable regular file (or the initial offset lies past
    // its end). The body runs from `initialOffset` to the end of the file.
    static std::shared_ptr<ORNXHTTPAsyncFileResponse> create(
        const QString& path, const std::shared_ptr<ORNXHTTPConnectionBase>& connection,
        const std::shared_ptr<QThreadPool>& pool, uint64_t initialOffset = 0);
    ~ORNXHTTPAsyncFileResponse() override;

    QString filePath() const { return path_; }
    uint64_t initialFileOffset() const { return initialOffset_; }

    uint64_t contentLength() override;
    uint64_t offset() override;  // relative to the initial offset
    void setOffset(uint64_t offset) override;
    QByteArray readDataOfLength(uint64_t length) override;
    bool isDone() override;
    void connectionDidClose() override;

protected:
    ORNXHTTPAsyncFileResponse(const QString& path, const std::shared_ptr<ORNXHTTPConnectionBase>& connection,
                              const std::shared_ptr<QThreadPool>& pool, uint64_t fileLength,
                              uint64_t initialOffset);

private:
    struct Block {
        uint64_t offset;  // body offset of bytes[0]
        QByteArray bytes;
        qsizetype pos;  // bytes already handed out
    };
    void fillLocked() ORNX_REQUIRES(mutex_);
    void readOnWorker(uint64_t at, uint64_t size, uint64_t generation);

    const QString path_;
    const std::weak_ptr<ORNXHTTPConnectionBase> connection_;
    const std::weak_ptr<QThreadPool> pool_;
    const uint64_t length_;  // body length: file length at creation less the initial offset
    const uint64_t initialOffset_;

    // The connection thread reads and the worker hands blocks over: both under the lock.
    orv::Mutex mutex_;
    // Opened by the first worker read; only the one read in flight uses it (and the destructor).
    int fd_ = -1;
    uint64_t offset_ ORNX_GUARDED_BY(mutex_) = 0;
    std::deque<Block> ready_ ORNX_GUARDED_BY(mutex_);  // contiguous blocks from offset_ on
    uint64_t nextReadAt_ ORNX_GUARDED_BY(mutex_) = 0;  // where the next read starts
    bool readInFlight_ ORNX_GUARDED_BY(mutex_) = false;
    // Moves on when the blocks read so far are no longer wanted.
    uint64_t generation_ ORNX_GUARDED_BY(mutex_) = 0;
    bool closed_ ORNX_GUARDED_BY(mutex_) = false;
};

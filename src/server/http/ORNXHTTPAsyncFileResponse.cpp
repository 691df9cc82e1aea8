#include "server/http/ORNXHTTPAsyncFileResponse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QThreadPool>
#include <cerrno>

#include "ORNXCommon/ORNXLog.h"
#include "platform/PoolHandoff.h"
#include "server/http/ORNXHTTPConnectionBase.h"

std::shared_ptr<ORNXHTTPAsyncFileResponse> ORNXHTTPAsyncFileResponse::create(
    const QString& path, const std::shared_ptr<ORNXHTTPConnectionBase>& connection,
    const std::shared_ptr<QThreadPool>& pool, uint64_t initialOffset)
{
    struct stat info {};
    if (!pool || ::stat(path.toLocal8Bit().constData(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    const uint64_t fileLength = uint64_t(info.st_size);
    if (initialOffset > fileLength) return nullptr;
    return std::shared_ptr<ORNXHTTPAsyncFileResponse>(
        new ORNXHTTPAsyncFileResponse(path, connection, pool, fileLength - initialOffset, initialOffset));
}

ORNXHTTPAsyncFileResponse::ORNXHTTPAsyncFileResponse(
    const QString& path, const std::shared_ptr<ORNXHTTPConnectionBase>& connection,
    const std::shared_ptr<QThreadPool>& pool, uint64_t length, uint64_t initialOffset)
    : path_(path), connection_(connection), pool_(pool), length_(length), initialOffset_(initialOffset)
{
}

ORNXHTTPAsyncFileResponse::~ORNXHTTPAsyncFileResponse()
{
    if (fd_ >= 0) ::close(fd_);
}

uint64_t ORNXHTTPAsyncFileResponse::contentLength()
{
    return length_;
}

uint64_t ORNXHTTPAsyncFileResponse::offset()
{
    orv::MutexLock lock(mutex_);
    return offset_;
}

void ORNXHTTPAsyncFileResponse::setOffset(uint64_t offset)
{
    orv::MutexLock lock(mutex_);
    if (offset == offset_) return;
    offset_ = offset;
    ready_.clear();
    nextReadAt_ = offset;
    ++generation_;  // a block in flight is of no use now
}

bool ORNXHTTPAsyncFileResponse::isDone()
{
    orv::MutexLock lock(mutex_);
    return offset_ >= length_;
}

void ORNXHTTPAsyncFileResponse::connectionDidClose()
{
    orv::MutexLock lock(mutex_);
    closed_ = true;
    ready_.clear();
}

QByteArray ORNXHTTPAsyncFileResponse::readDataOfLength(uint64_t length)
{
    orv::MutexLock lock(mutex_);
    if (closed_ || length == 0) return {};
    if (ready_.empty()) {
        fillLocked();
        return {};
    }
    Block& front = ready_.front();
    const qsizetype left = front.bytes.size() - front.pos;
    const qsizetype take = qsizetype(std::min<uint64_t>(length, uint64_t(left)));
    QByteArray out =
        (front.pos == 0 && take == front.bytes.size()) ? front.bytes : front.bytes.mid(front.pos, take);
    front.pos += take;
    offset_ += uint64_t(take);
    if (front.pos >= front.bytes.size()) ready_.pop_front();
    fillLocked();  // read ahead while this block is written
    return out;
}

void ORNXHTTPAsyncFileResponse::fillLocked()
{
    if (readInFlight_ || closed_ || ready_.size() >= kReadAheadBlocks || nextReadAt_ >= length_) return;
    auto pool = pool_.lock();
    if (!pool) return;
    readInFlight_ = true;
    const uint64_t at = nextReadAt_;
    const uint64_t size = std::min(kReadBlockSize, length_ - at);
    nextReadAt_ += size;
    const uint64_t generation = generation_;
    std::weak_ptr<ORNXHTTPAsyncFileResponse> weak = weak_from_this();
    orv::startOnPool(*pool, [weak, at, size, generation] {
        if (auto self = weak.lock()) self->readOnWorker(at, size, generation);
    });
}

void ORNXHTTPAsyncFileResponse::readOnWorker(uint64_t at, uint64_t size, uint64_t generation)
{
    // Only one read is in flight, so this worker alone touches the descriptor now.
    int fd = fd_;
    if (fd < 0) {
        fd = ::open(path_.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            orv::MutexLock lock(mutex_);
            fd_ = fd;
        }
    }
    QByteArray block(qsizetype(size), Qt::Uninitialized);
    uint64_t got = 0;
    bool failed = fd < 0;
    while (!failed && got < size) {
        const ssize_t n = ::pread(fd, block.data() + got, size - got, off_t(initialOffset_ + at + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed = true;
            break;
        }
        got += uint64_t(n);
    }

    bool notify = false;
    bool abort = false;
    {
        orv::MutexLock lock(mutex_);
        readInFlight_ = false;
        if (closed_) return;
        if (generation == generation_) {
            if (failed) {
                abort = true;
            } else {
                notify = ready_.empty();  // the connection waits only when it found nothing
                ready_.push_back(Block{at, std::move(block), 0});
            }
        }
        if (!abort) fillLocked();
    }
    auto connection = connection_.lock();
    if (abort) {
        ORNXLog(this, QStringLiteral("Cannot read %1 at offset %2 (file shrank or failed)")
                          .arg(path_, QString::number(at)));
        if (connection) connection->responseDidAbort(this);
    } else if (notify && connection) {
        connection->responseHasAvailableData(this);
    }
}

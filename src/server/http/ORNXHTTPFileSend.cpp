#include "server/http/ORNXHTTPFileSend.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "server/http/ORNXSigpipeBlock.h"

std::shared_ptr<ORNXHTTPFileSend> ORNXHTTPFileSend::create(int socket, const QString& path,
                                                           uint64_t fileOffset, uint64_t length)
{
    if (socket < 0) return nullptr;
    const int own = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return nullptr;
    return std::shared_ptr<ORNXHTTPFileSend>(new ORNXHTTPFileSend(own, path, fileOffset, length));
}

ORNXHTTPFileSend::ORNXHTTPFileSend(int socket, const QString& path, uint64_t fileOffset, uint64_t length)
    : socket_(socket), path_(path), at_(fileOffset), left_(length)
{
}

ORNXHTTPFileSend::~ORNXHTTPFileSend()
{
    if (map_) ::munmap(map_, size_t(mapLength_));
    if (file_ >= 0) ::close(file_);
    ::close(socket_);
}

void ORNXHTTPFileSend::shutdown()
{
    ::shutdown(socket_, SHUT_RDWR);
}

bool ORNXHTTPFileSend::isCached(uint64_t length)
{
    if (file_ < 0 || length == 0 || length > left_ || residencyUnknown_) return false;
    if (!map_) {
        struct stat info {};
        if (::fstat(file_, &info) != 0 || info.st_size <= 0) return false;
        // mincore() tells the truth only about files this process owns or may write: for any
        // other it says every page is in memory, and a send on the connection thread would wait
        // for the disk. Their sends all go to a worker.
        if (info.st_uid != ::geteuid() && ::faccessat(file_, "", W_OK, AT_EACCESS | AT_EMPTY_PATH) != 0) {
            residencyUnknown_ = true;
            return false;
        }
        void* map = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_SHARED, file_, 0);
        if (map == MAP_FAILED) return false;
        map_ = map;
        mapLength_ = uint64_t(info.st_size);
    }
    const uint64_t end = at_ + length;
    if (end <= cachedThrough_) return true;
    if (end > mapLength_) return false;  // the file grew past the mapping: ask a worker
    // Pages found in memory a moment ago are not asked about again: the sends that follow
    // soon take them.
    static const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    const uint64_t first = std::max(at_, cachedThrough_) / page * page;
    std::vector<unsigned char> resident(size_t((end - first + page - 1) / page));
    if (::mincore(static_cast<char*>(map_) + first, size_t(end - first), resident.data()) != 0) return false;
    if (!std::all_of(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) != 0; }))
        return false;
    cachedThrough_ = end;
    return true;
}

ORNXHTTPFileSend::Result ORNXHTTPFileSend::send(uint64_t budget, uint64_t step)
{
    Result result;
    if (left_ == 0) {
        result.outcome = Outcome::Done;
        return result;
    }
    if (file_ < 0) file_ = ::open(path_.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (file_ < 0) {
        result.outcome = Outcome::FileShort;
        result.error = errno;
        return result;
    }
    ORNXSigpipeBlock sigpipe;
    while (left_ > 0 && result.sent < budget) {
        off_t offset = off_t(at_);
        const size_t count = size_t(std::min({left_, step, budget - result.sent}));
        const ssize_t n = ::sendfile(socket_, file_, &offset, count);
        if (n > 0) {
            at_ += uint64_t(n);
            left_ -= uint64_t(n);
            result.sent += uint64_t(n);
            continue;
        }
        if (n == 0) {  // nothing left to read where the file should go on
            result.outcome = Outcome::FileShort;
            return result;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            result.outcome = Outcome::SocketFull;
            return result;
        }
        if (errno == EPIPE) sigpipe.noteEpipe();
        // A read error of the file and a write error of the socket look alike here; either
        // ends the answer, and only the socket's is common (a reader that left).
        result.outcome = Outcome::Failed;
        result.error = errno;
        return result;
    }
    result.outcome = left_ == 0 ? Outcome::Done : Outcome::Going;
    return result;
}

#include "server/http/ORNXHTTPFileSend.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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
    if (file_ >= 0) ::close(file_);
    ::close(socket_);
}

void ORNXHTTPFileSend::shutdown()
{
    ::shutdown(socket_, SHUT_RDWR);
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

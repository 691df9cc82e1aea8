#include "support/WaitingConnections.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testing_support {

namespace {

// Far above any listen queue a sound server asks for (PulseAudio's 5, pipewire-pulse's 32).
constexpr int kMostConnections = 4096;

}  // namespace

bool WaitingConnections::fill(const QString& socketPath, QString* error)
{
    const QByteArray path = socketPath.toUtf8();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof(address.sun_path)) {
        *error = QStringLiteral("no usable socket path: %1").arg(socketPath);
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    while (int(fds_.size()) < kMostConnections) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            *error = QStringLiteral("socket(): %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            fds_.push_back(fd);
            continue;
        }
        const int failure = errno;
        ::close(fd);
        if (failure == EAGAIN) return true;
        *error =
            QStringLiteral("connect(%1): %2").arg(socketPath, QString::fromLocal8Bit(std::strerror(failure)));
        return false;
    }
    *error = QStringLiteral("%1 connections were taken: the server accepts them").arg(kMostConnections);
    return false;
}

void WaitingConnections::close()
{
    for (const int fd : fds_) ::close(fd);
    fds_.clear();
}

}  // namespace testing_support

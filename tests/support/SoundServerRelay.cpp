#include "support/SoundServerRelay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "support/RunLoop.h"

namespace testing_support {

namespace {

bool fillAddress(const QString& path, sockaddr_un* address)
{
    const QByteArray bytes = path.toLocal8Bit();
    if (bytes.size() >= int(sizeof(address->sun_path))) return false;
    std::memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, bytes.constData(), size_t(bytes.size()));
    return true;
}

// Writes all of `data`; false when the peer is gone.
bool writeAll(int fd, const char* data, ssize_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= n;
    }
    return true;
}

}  // namespace

std::unique_ptr<SoundServerRelay> SoundServerRelay::start(const QString& upstream, QString* error)
{
    std::unique_ptr<SoundServerRelay> relay(new SoundServerRelay);
    relay->upstream_ = upstream;
    relay->socket_ = makeTempDir() + QStringLiteral("/relay");
    sockaddr_un address;
    relay->listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (relay->listenFd_ < 0 || !fillAddress(relay->socket_, &address) ||
        ::bind(relay->listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(relay->listenFd_, 64) != 0 || ::pipe2(relay->wakeFds_, O_CLOEXEC) != 0) {
        *error = QStringLiteral("the relay's socket: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    relay->thread_ = std::thread([r = relay.get()] { r->run(); });
    return relay;
}

SoundServerRelay::~SoundServerRelay()
{
    if (thread_.joinable()) {
        const char byte = 0;
        (void)!::write(wakeFds_[1], &byte, 1);
        thread_.join();
    }
    for (int fd : {listenFd_, wakeFds_[0], wakeFds_[1]})
        if (fd >= 0) ::close(fd);
}

void SoundServerRelay::holdAfter(int passed)
{
    std::lock_guard lock(mutex_);
    passLeft_ = passed;
    released_ = false;
}

void SoundServerRelay::release()
{
    {
        std::lock_guard lock(mutex_);
        passLeft_ = -1;
        released_ = true;
    }
    const char byte = 1;
    (void)!::write(wakeFds_[1], &byte, 1);
}

int SoundServerRelay::heldCount() const
{
    std::lock_guard lock(mutex_);
    return held_;
}

int SoundServerRelay::connectUpstream() const
{
    sockaddr_un address;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (!fillAddress(upstream_, &address) ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void SoundServerRelay::run()
{
    std::map<int, int> peers;  // both directions of each link: fd -> the fd it passes to
    std::vector<int> held;
    auto link = [&](int client) {
        const int server = connectUpstream();
        if (server < 0) {
            ::close(client);
            return;
        }
        peers[client] = server;
        peers[server] = client;
    };
    auto unlink = [&](int fd) {
        const int other = peers[fd];
        peers.erase(fd);
        peers.erase(other);
        ::close(fd);
        ::close(other);
    };
    for (;;) {
        std::vector<pollfd> fds{{wakeFds_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
        for (const auto& [fd, other] : peers) fds.push_back({fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents) {
            char byte = 0;
            if (::read(wakeFds_[0], &byte, 1) == 1 && byte == 0) break;  // the relay ends
            bool released;
            {
                std::lock_guard lock(mutex_);
                released = std::exchange(released_, false);
            }
            if (released) {
                for (int client : held) link(client);
                held.clear();
            }
        }
        if (fds[1].revents & POLLIN) {
            const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                bool hold = false;
                {
                    std::lock_guard lock(mutex_);
                    if (passLeft_ == 0) {
                        hold = true;
                        ++held_;
                    } else if (passLeft_ > 0) {
                        --passLeft_;
                    }
                }
                if (hold)
                    held.push_back(client);
                else
                    link(client);
            }
        }
        char buffer[65536];
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents || !peers.count(fds[i].fd)) continue;
            const ssize_t n = ::recv(fds[i].fd, buffer, sizeof(buffer), 0);
            if (n <= 0 || !writeAll(peers[fds[i].fd], buffer, n)) unlink(fds[i].fd);
        }
    }
    for (int client : held) ::close(client);
    while (!peers.empty()) unlink(peers.begin()->first);
}

}  // namespace testing_support

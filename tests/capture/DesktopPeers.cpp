#include "DesktopPeers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <chrono>
#include <cstring>
#include <list>
#include <thread>
#include <vector>

#include "support/RunLoop.h"
#include "support/TimeScale.h"

// Last: Xlib defines names (Bool, Status) that Qt's headers use.
#include <X11/Xlib.h>

namespace capture_test {

using testing_support::ChildProcess;

namespace {
// How long a server of the tests gets to come up: seconds on a busy machine (Xvfb took more than
// 10 s at a load of 46), a minute as the desktop's servers get (scaled for the build).
constexpr int kServerStartMs = 60000;

// Maps a probe window until the window manager has taken it over (it carries WM_STATE); the
// map is asked again each time, as a request that came before the manager was ready is lost.
bool windowManagerManages(const QString& display)
{
    Display* x = XOpenDisplay(display.toLocal8Bit().constData());
    if (!x) return false;
    const Window probe = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 10, 10, 0, 0, 0);
    const Atom wmState = XInternAtom(x, "WM_STATE", False);
    bool managed = false;
    for (int waited = 0; !managed && waited < testing_support::scaledMs(30000); waited += 50) {
        XMapWindow(x, probe);
        XSync(x, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        managed = XGetWindowProperty(x, probe, wmState, 0, 2, False, wmState, &type, &format, &count, &after,
                                     &data) == Success &&
                  type == wmState && count > 0;
        if (data) XFree(data);
    }
    XDestroyWindow(x, probe);
    XCloseDisplay(x);
    return managed;
}
}  // namespace

std::unique_ptr<XvfbServer> XvfbServer::start(int width, int height, bool windowManager, QString* error)
{
    std::unique_ptr<XvfbServer> server;
    // Display numbers far from the low ones other desktops and test runs take, spread by our
    // process id, each checked for a lock or socket left by another server; the server writes
    // the number back through -displayfd once it listens. -noreset: no reset (refusing
    // connections meanwhile) each time its last client leaves.
    const QString screen = QStringLiteral("%1x%2x24").arg(width).arg(height);
    for (int attempt = 0; attempt < 20 && !server; ++attempt) {
        const int number = 200 + int((uint32_t(getpid()) * 7u + uint32_t(attempt) * 31u) % 700u);
        if (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)) ||
            QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
            continue;
        std::unique_ptr<XvfbServer> candidate(new XvfbServer());
        if (!candidate->xvfb_.start(
                QStringLiteral("Xvfb"),
                {QStringLiteral(":%1").arg(number), QStringLiteral("-displayfd"), QStringLiteral("1"),
                 QStringLiteral("-screen"), QStringLiteral("0"), screen, QStringLiteral("-nolisten"),
                 QStringLiteral("tcp"), QStringLiteral("-noreset")})) {
            *error = QStringLiteral("Xvfb cannot be started");
            return nullptr;
        }
        // A number taken meanwhile ends the server at once; a busy machine can take many
        // seconds to start one (a minute, as the desktop's servers get).
        const auto line = candidate->xvfb_.readLine(kServerStartMs);
        if (!line || line->trimmed().isEmpty()) continue;  // taken meanwhile: the next number
        candidate->display_ = QStringLiteral(":") + QString::fromLatin1(line->trimmed());
        server = std::move(candidate);
    }
    if (!server) {
        *error = QStringLiteral("Xvfb did not report its display");
        return nullptr;
    }
    if (windowManager) {
        if (!server->windowManager_.start(QStringLiteral("env"),
                                          {QStringLiteral("DISPLAY=") + server->display_,
                                           QStringLiteral("openbox"), QStringLiteral("--sm-disable")})) {
            *error = QStringLiteral("openbox cannot be started");
            return nullptr;
        }
        // The manager owns the screen once it has set its check window on the root.
        bool ready = false;
        QElapsedTimer waited;
        waited.start();
        while (!ready && waited.elapsed() < testing_support::scaledMs(kServerStartMs)) {
            ready = server
                        ->run(QStringLiteral("xprop"),
                              {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                        .contains("window id");
            if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        if (!ready) {
            *error = QStringLiteral("openbox did not take the screen");
            return nullptr;
        }
        // It sets that window early in its start but takes windows over only once it has
        // loaded its theme, which takes seconds on a loaded machine; a window mapped before
        // then can stay unmapped for good. A probe window shows when it has got there.
        if (!windowManagerManages(server->display_)) {
            *error = QStringLiteral("openbox did not manage a window");
            return nullptr;
        }
    }
    return server;
}

XvfbServer::~XvfbServer()
{
    windowManager_.terminate();
    xvfb_.terminate();
}

QByteArray XvfbServer::run(const QString& program, const QStringList& args, int* exitCode) const
{
    QStringList all = {QStringLiteral("DISPLAY=") + display_, program};
    all += args;
    const auto result = ChildProcess::run(QStringLiteral("env"), all, {}, 30000);
    if (exitCode) *exitCode = result.finished ? result.exitCode : -1;
    return result.out;
}

std::unique_ptr<PulseServer> PulseServer::start(QString* error)
{
    std::unique_ptr<PulseServer> server(new PulseServer());
    server->runtimeDir_ = testing_support::makeTempDir();
    server->socket_ = server->runtimeDir_ + QStringLiteral("/native");
    qputenv("XDG_RUNTIME_DIR", server->runtimeDir_.toUtf8());
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + server->socket_).toUtf8());
    // No configuration script, no system daemon: only the modules named here.
    if (!server->daemon_.start(
            QStringLiteral("pulseaudio"),
            {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
             QStringLiteral("--disallow-exit"), QStringLiteral("--disable-shm=yes"), QStringLiteral("-L"),
             QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + server->socket_,
             QStringLiteral("-L"),
             QStringLiteral(
                 "module-null-sink sink_name=user_speakers sink_properties=device.description=Speakers")})) {
        *error = QStringLiteral("pulseaudio cannot be started");
        return nullptr;
    }
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < testing_support::scaledMs(kServerStartMs)) {
        int code = -1;
        server->pactl({QStringLiteral("info")}, &code);
        if (code == 0) return server;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    *error = QStringLiteral("pulseaudio did not answer");
    return nullptr;
}

PulseServer::~PulseServer()
{
    daemon_.terminate();
}

void PulseServer::kill()
{
    ::kill(daemon_.pid(), SIGKILL);
    daemon_.waitForFinished(5000);
}

QByteArray PulseServer::pactl(const QStringList& args, int* exitCode) const
{
    QStringList all = {QStringLiteral("--server=unix:") + socket_};
    all += args;
    const auto result = ChildProcess::run(QStringLiteral("pactl"), all, {}, 15000);
    if (exitCode) *exitCode = result.finished ? result.exitCode : -1;
    return result.out;
}

QString PulseServer::defaultSink() const
{
    return QString::fromUtf8(pactl({QStringLiteral("get-default-sink")})).trimmed();
}

// --- PulseProxy

namespace {

int connectUnix(const QString& path)
{
    const QByteArray p = path.toUtf8();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (p.isEmpty() || size_t(p.size()) >= sizeof(address.sun_path)) return -1;
    std::memcpy(address.sun_path, p.constData(), size_t(p.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

uint32_t bigEndian32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

// The native protocol's packets: a descriptor of five 32-bit big-endian words (payload length,
// channel, offset high and low, flags), then the payload. A command (channel -1) is a tag
// structure that begins with the command number as a tagged 32-bit value ('L').
constexpr size_t kDescriptorSize = 20;
constexpr uint32_t kControlChannel = UINT32_MAX;
constexpr char kTagU32 = 'L';

}  // namespace

struct PulseProxy::Link {
    int client = -1;
    int server = -1;
    QByteArray fromClient;  // the start of a packet not yet passed on
};

std::unique_ptr<PulseProxy> PulseProxy::start(const QString& upstream, QString* error)
{
    std::unique_ptr<PulseProxy> proxy(new PulseProxy());
    proxy->upstream_ = upstream;
    proxy->socket_ = testing_support::makeTempDir() + QStringLiteral("/proxy");
    const QByteArray path = proxy->socket_.toUtf8();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(),
                std::min(size_t(path.size()), sizeof(address.sun_path) - 1));
    proxy->listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (proxy->listenFd_ < 0 ||
        ::bind(proxy->listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(proxy->listenFd_, 16) != 0 || ::pipe2(proxy->wakeFds_, O_CLOEXEC) != 0) {
        *error = QStringLiteral("the sound server proxy cannot listen: %1")
                     .arg(QString::fromLocal8Bit(strerror(errno)));
        return nullptr;
    }
    proxy->thread_ = std::thread([p = proxy.get()] { p->run(); });
    return proxy;
}

PulseProxy::~PulseProxy()
{
    if (thread_.joinable()) {
        const char stop = 1;
        (void)!::write(wakeFds_[1], &stop, 1);
        thread_.join();
    }
    for (int fd : {listenFd_, wakeFds_[0], wakeFds_[1]})
        if (fd >= 0) ::close(fd);
}

void PulseProxy::setUpstream(const QString& upstream)
{
    std::lock_guard lock(mutex_);
    upstream_ = upstream;
}

void PulseProxy::stopServerAtConnection(int n, pid_t server)
{
    std::lock_guard lock(mutex_);
    stopAt_ = n;
    acceptedSinceArmed_ = 0;
    stopServer_ = server;
    stopped_ = false;
}

void PulseProxy::stopServerAtCommand(uint32_t command, pid_t server)
{
    std::lock_guard lock(mutex_);
    stopCommand_ = command;
    stopServer_ = server;
    stopped_ = false;
}

bool PulseProxy::serverStopped() const
{
    std::lock_guard lock(mutex_);
    return stopped_;
}

void PulseProxy::cutAtCommand(uint32_t command)
{
    std::lock_guard lock(mutex_);
    cutCommand_ = command;
}

int PulseProxy::cuts() const
{
    std::lock_guard lock(mutex_);
    return cuts_;
}

bool PulseProxy::forwardFromClient(Link& link)
{
    char buffer[65536];
    const ssize_t n = ::recv(link.client, buffer, sizeof(buffer), 0);
    if (n <= 0) return false;
    link.fromClient.append(buffer, qsizetype(n));
    for (;;) {
        if (size_t(link.fromClient.size()) < kDescriptorSize) return true;
        const char* packet = link.fromClient.constData();
        const size_t size = kDescriptorSize + bigEndian32(packet);
        if (size_t(link.fromClient.size()) < size) return true;
        if (bigEndian32(packet + 4) == kControlChannel && size >= kDescriptorSize + 5 &&
            packet[kDescriptorSize] == kTagU32) {
            const uint32_t command = bigEndian32(packet + kDescriptorSize + 1);
            std::lock_guard lock(mutex_);
            if (command == cutCommand_) {
                ++cuts_;
                return false;
            }
            if (command == stopCommand_) {
                stopCommand_ = UINT32_MAX;
                ::kill(stopServer_, SIGSTOP);
                stopped_ = true;
            }
        }
        if (!sendAll(link.server, packet, size)) return false;
        link.fromClient.remove(0, qsizetype(size));
    }
}

void PulseProxy::run()
{
    std::list<Link> links;
    for (;;) {
        std::vector<pollfd> fds{{wakeFds_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
        for (const auto& link : links) {
            fds.push_back({link.client, POLLIN, 0});
            fds.push_back({link.server, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents) break;
        // Links first: the descriptors polled belong to them as they were before any accept.
        size_t i = 2;
        for (auto link = links.begin(); link != links.end(); i += 2) {
            bool open = true;
            if (fds[i].revents) open = forwardFromClient(*link);
            if (open && fds[i + 1].revents) {
                char buffer[65536];
                const ssize_t n = ::recv(link->server, buffer, sizeof(buffer), 0);
                open = n > 0 && sendAll(link->client, buffer, size_t(n));
            }
            if (open) {
                ++link;
                continue;
            }
            ::close(link->client);
            ::close(link->server);
            link = links.erase(link);
        }
        if (fds[1].revents & POLLIN) {
            const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            QString upstream;
            {
                std::lock_guard lock(mutex_);
                upstream = upstream_;
                if (stopAt_ > 0 && ++acceptedSinceArmed_ == stopAt_) {
                    ::kill(stopServer_, SIGSTOP);
                    stopped_ = true;
                    stopAt_ = 0;
                }
            }
            const int server = connectUnix(upstream);
            if (server < 0) {
                ::close(client);
                continue;
            }
            links.push_back(Link{client, server, {}});
        }
    }
    for (auto& link : links) {
        ::close(link.client);
        ::close(link.server);
    }
}

}  // namespace capture_test

#include "ChildProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <vector>

#include "TimeScale.h"

extern char** environ;

namespace testing_support {

namespace {

// Polling interval while waiting for a child to end: short against test run times.
constexpr int kPollMs = 5;

struct Argv {
    std::vector<QByteArray> storage;
    std::vector<char*> pointers;
    Argv(const QString& program, const QStringList& args)
    {
        storage.push_back(program.toLocal8Bit());
        for (const QString& arg : args) storage.push_back(arg.toLocal8Bit());
        for (QByteArray& s : storage) pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
};

int remaining(const QElapsedTimer& timer, int timeoutMs)
{
    return int(std::max<qint64>(0, timeoutMs - timer.elapsed()));
}

// Spawns with the given descriptors as the child's 0, 1 and 2 (-1: inherit ours).
pid_t spawn(const QString& program, const QStringList& args, int in, int out, int err)
{
    // Writing to a child that has gone must fail, not kill the test; the child itself gets
    // the default SIGPIPE behaviour back.
    static const bool ignored = (::signal(SIGPIPE, SIG_IGN), true);
    (void)ignored;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    if (err >= 0) posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    Argv argv(program, args);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv.pointers[0], &actions, &attributes, argv.pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return rc == 0 ? pid : -1;
}

bool makePipe(int fds[2])
{
    return ::pipe2(fds, O_CLOEXEC) == 0;
}

void closeFd(int& fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

int decodeStatus(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ChildProcess::Result ChildProcess::run(const QString& program, const QStringList& args,
                                       const QByteArray& input, int timeoutMs)
{
    Result result;
    int in[2], out[2], err[2];
    if (!makePipe(in)) return result;
    if (!makePipe(out)) {
        ::close(in[0]), ::close(in[1]);
        return result;
    }
    if (!makePipe(err)) {
        ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
        return result;
    }
    const pid_t pid = spawn(program, args, in[0], out[1], err[1]);
    ::close(in[0]), ::close(out[1]), ::close(err[1]);
    int toChild = in[1], fromOut = out[0], fromErr = err[0];
    if (pid < 0) {
        closeFd(toChild), closeFd(fromOut), closeFd(fromErr);
        return result;
    }
    ::fcntl(toChild, F_SETFL, O_NONBLOCK);
    qsizetype written = 0;
    if (input.isEmpty()) closeFd(toChild);
    timeoutMs = scaledMs(timeoutMs);
    QElapsedTimer timer;
    timer.start();
    while ((fromOut >= 0 || fromErr >= 0 || toChild >= 0) && timer.elapsed() < timeoutMs) {
        pollfd fds[3];
        int n = 0;
        if (fromOut >= 0) fds[n++] = {fromOut, POLLIN, 0};
        if (fromErr >= 0) fds[n++] = {fromErr, POLLIN, 0};
        if (toChild >= 0) fds[n++] = {toChild, POLLOUT, 0};
        if (::poll(fds, nfds_t(n), remaining(timer, timeoutMs)) <= 0) continue;
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == toChild) {
                const ssize_t w =
                    ::write(toChild, input.constData() + written, size_t(input.size() - written));
                if (w > 0) written += w;
                if (w < 0 || written == input.size()) closeFd(toChild);
                continue;
            }
            char buffer[65536];
            const ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
            if (r <= 0) {
                closeFd(fds[i].fd == fromOut ? fromOut : fromErr);
                continue;
            }
            (fds[i].fd == fromOut ? result.out : result.err).append(buffer, r);
        }
    }
    closeFd(toChild), closeFd(fromOut), closeFd(fromErr);
    int status = 0;
    while (timer.elapsed() < timeoutMs) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            result.finished = true;
            result.exitCode = decodeStatus(status);
            return result;
        }
        ::usleep(kPollMs * 1000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return result;
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0) terminate();
    closeFd(in_);
    closeFd(out_);
}

bool ChildProcess::start(const QString& program, const QStringList& args)
{
    if (pid_ > 0) return false;
    int in[2], out[2];
    if (!makePipe(in)) return false;
    if (!makePipe(out)) {
        ::close(in[0]), ::close(in[1]);
        return false;
    }
    pid_ = spawn(program, args, in[0], out[1], -1);
    ::close(in[0]), ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
    if (pid_ < 0) {
        closeFd(in_), closeFd(out_);
        return false;
    }
    return true;
}

bool ChildProcess::fill(int timeoutMs)
{
    if (out_ < 0) return false;
    pollfd fd{out_, POLLIN, 0};
    if (::poll(&fd, 1, timeoutMs) <= 0) return false;
    char buffer[65536];
    const ssize_t r = ::read(out_, buffer, sizeof buffer);
    if (r <= 0) {
        closeFd(out_);
        return false;
    }
    buffer_.append(buffer, r);
    return true;
}

std::optional<QByteArray> ChildProcess::readLine(int timeoutMs)
{
    timeoutMs = scaledMs(timeoutMs);
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const qsizetype end = buffer_.indexOf('\n');
        if (end >= 0) {
            QByteArray line = buffer_.left(end);
            buffer_.remove(0, end + 1);
            return line;
        }
        if (!fill(remaining(timer, timeoutMs))) return std::nullopt;
    }
}

QByteArray ChildProcess::readAll(int timeoutMs)
{
    timeoutMs = scaledMs(timeoutMs);
    QElapsedTimer timer;
    timer.start();
    while (fill(remaining(timer, timeoutMs))) {
    }
    QByteArray all = buffer_;
    buffer_.clear();
    return all;
}

bool ChildProcess::writeInput(const QByteArray& data)
{
    qsizetype written = 0;
    while (in_ >= 0 && written < data.size()) {
        const ssize_t w = ::write(in_, data.constData() + written, size_t(data.size() - written));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        written += w;
    }
    return in_ >= 0;
}

void ChildProcess::closeInput()
{
    closeFd(in_);
}

bool ChildProcess::isRunning()
{
    return pid_ > 0 && !waitForFinished(0);
}

bool ChildProcess::reaped()
{
    orv::MutexLock lock(reapMutex_);
    if (finished_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    finished_ = true;
    exitCode_ = decodeStatus(status);
    return true;
}

bool ChildProcess::waitForFinished(int timeoutMs)
{
    if (pid_ <= 0) return false;
    timeoutMs = scaledMs(timeoutMs);
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (reaped()) return true;
        if (timer.elapsed() >= timeoutMs) return false;
        ::usleep(kPollMs * 1000);
    }
}

int ChildProcess::exitCode() const
{
    orv::MutexLock lock(reapMutex_);
    return exitCode_;
}

void ChildProcess::terminate(int graceMs)
{
    if (pid_ <= 0 || reaped()) return;
    ::kill(pid_, SIGTERM);
    if (waitForFinished(graceMs)) return;
    ::kill(pid_, SIGKILL);
    waitForFinished(graceMs);
}

}  // namespace testing_support

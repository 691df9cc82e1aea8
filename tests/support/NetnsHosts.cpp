#include "NetnsHosts.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "RunLoop.h"

namespace testing_support {

namespace {
// Creating a handful of namespaces takes well under a second; allow for a loaded machine.
constexpr int kSetupTimeoutMs = 30000;
}  // namespace

NetnsHosts::NetnsHosts(int count)
{
    originalNetns_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (::geteuid() != 0) {
        error_ = QStringLiteral("test hosts need root");
        return;
    }
    holder_ = std::make_unique<ChildProcess>();
    if (!holder_->start(QStringLiteral("bash"),
                        {sourceDir() + QStringLiteral("/tests/support/netns-hosts"), QStringLiteral("hold"),
                         QStringLiteral("-n"), QString::number(count)})) {
        error_ = QStringLiteral("cannot start netns-hosts");
        return;
    }
    for (;;) {
        // Each line within the limit (scaled for the build by readLine): they come one after
        // another as the helper makes the hosts.
        const auto line = holder_->readLine(kSetupTimeoutMs);
        if (!line) {
            error_ = QStringLiteral("netns-hosts did not set up the hosts");
            return;
        }
        if (*line == "ready") break;
        const QStringList parts = QString::fromUtf8(*line).split(QLatin1Char(' '));
        if (parts.size() != 4) {
            error_ = QStringLiteral("unexpected line from netns-hosts: ") + QString::fromUtf8(*line);
            return;
        }
        hosts_.push_back(Host{parts[0].toInt(), parts[1], parts[2], parts[3]});
    }
    if (int(hosts_.size()) != count)
        error_ = QStringLiteral("netns-hosts made %1 hosts, not %2").arg(hosts_.size()).arg(count);
}

NetnsHosts::~NetnsHosts()
{
    // The helper ends every process found in its hosts, so a thread still inside one (a test
    // that stopped at a failed assertion before it left) would take this process with them.
    if (isThisThreadInAHost()) leaveOnThisThread();
    processes_.clear();  // each stops its child
    if (holder_) {
        holder_->closeInput();  // the helper removes the hosts and exits
        if (!holder_->waitForFinished(kSetupTimeoutMs)) holder_->terminate();
    }
    // Should the helper have died uncleanly, remove what it left.
    for (const Host& h : hosts_) {
        if (QFile::exists(QStringLiteral("/run/netns/") + h.name))
            ChildProcess::run(QStringLiteral("ip"), {"netns", "delete", h.name});
    }
    if (originalNetns_ >= 0) ::close(originalNetns_);
}

const NetnsHosts::Host& NetnsHosts::host(int index) const
{
    static const Host none;
    return index >= 1 && index <= int(hosts_.size()) ? hosts_[size_t(index - 1)] : none;
}

QStringList NetnsHosts::command(int index, const QString& program, const QStringList& args) const
{
    return QStringList{QStringLiteral("netns"), QStringLiteral("exec"), host(index).name, program} + args;
}

ChildProcess* NetnsHosts::start(int index, const QString& program, const QStringList& args)
{
    if (!ok() || host(index).name.isEmpty()) return nullptr;
    auto process = std::make_unique<ChildProcess>();
    if (!process->start(QStringLiteral("ip"), command(index, program, args))) return nullptr;
    processes_.push_back(std::move(process));
    return processes_.back().get();
}

ChildProcess::Result NetnsHosts::run(int index, const QString& program, const QStringList& args,
                                     int timeoutMs, const QByteArray& input)
{
    if (!ok() || host(index).name.isEmpty()) return {};
    return ChildProcess::run(QStringLiteral("ip"), command(index, program, args), input, timeoutMs);
}

bool NetnsHosts::waitForSettledAddresses(int index, int timeoutMs)
{
    return runUntil(
        [&] {
            const auto result = run(index, QStringLiteral("ip"),
                                    {QStringLiteral("-6"), QStringLiteral("addr"), QStringLiteral("show"),
                                     QStringLiteral("tentative")});
            return result.finished && result.out.trimmed().isEmpty();
        },
        timeoutMs);
}

bool NetnsHosts::enterOnThisThread(int index)
{
    if (!ok() || host(index).name.isEmpty()) return false;
    const QByteArray path = QFile::encodeName(QStringLiteral("/run/netns/") + host(index).name);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return entered;
}

bool NetnsHosts::isThisThreadInAHost() const
{
    struct stat own;
    if (::stat("/proc/thread-self/ns/net", &own) != 0) return false;
    for (const Host& h : hosts_) {
        struct stat host;
        const QByteArray path = QFile::encodeName(QStringLiteral("/run/netns/") + h.name);
        if (::stat(path.constData(), &host) == 0 && host.st_dev == own.st_dev && host.st_ino == own.st_ino)
            return true;
    }
    return false;
}

bool NetnsHosts::leaveOnThisThread()
{
    return originalNetns_ >= 0 && ::setns(originalNetns_, CLONE_NEWNET) == 0;
}

}  // namespace testing_support

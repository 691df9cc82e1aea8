// Private test hosts for C++ tests: network namespaces joined by veth links, created and
// removed by the tests/support/netns-hosts helper (see there for addresses and names).
//
//   testing_support::NetnsHosts hosts(2);
//   if (!hosts.ok()) GTEST_SKIP() << hosts.error().toStdString();
//   auto renderer = hosts.start(2, "gmediarender", {"-I", hosts.host(2).interfaceName});
//   std::thread([&] { hosts.enterOnThisThread(1); /* sockets made here live in host 1 */ });
//
// The hosts live as long as the object. The helper also removes them when this process dies,
// because it holds them only while its input (a pipe from us) stays open.
#pragma once
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "ChildProcess.h"

namespace testing_support {

class NetnsHosts {
public:
    struct Host {
        int index = 0;          // from 1
        QString name;           // the namespace, for `ip netns exec`
        QString address;        // 10.77.0.<index>
        QString interfaceName;  // vh<index>
    };

    explicit NetnsHosts(int count = 2);
    ~NetnsHosts();
    NetnsHosts(const NetnsHosts&) = delete;
    NetnsHosts& operator=(const NetnsHosts&) = delete;

    // Whether the hosts are up; otherwise why not (no root, no `ip`, ...).
    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    const std::vector<Host>& hosts() const { return hosts_; }
    const Host& host(int index) const;

    // The arguments of `ip` that run `program` inside host `index` (for a QProcess of your own;
    // prefer start() in tests that run under ThreadSanitizer, see ChildProcess.h).
    QStringList command(int index, const QString& program, const QStringList& args = {}) const;
    // Starts `program` inside host `index`; stopped at the latest when the hosts go.
    ChildProcess* start(int index, const QString& program, const QStringList& args = {});
    // Runs `program` inside host `index` to its end (killed after `timeoutMs`).
    ChildProcess::Result run(int index, const QString& program, const QStringList& args = {},
                             int timeoutMs = 30000, const QByteArray& input = {});

    // Waits until every IPv6 address of host `index` has passed its duplicate check (a UPnP
    // library binds every address of the interface); false after `timeoutMs`.
    bool waitForSettledAddresses(int index, int timeoutMs = 10000);

    // Moves the calling thread into host `index`: sockets it creates afterwards, and threads it
    // starts afterwards, use that host's network. leaveOnThisThread() moves it back to the
    // namespace this object was created in; so does the end of the hosts, for the thread that
    // ends them, should it still be inside one.
    bool enterOnThisThread(int index);
    bool leaveOnThisThread();
    bool isThisThreadInAHost() const;

private:
    QString error_;
    std::vector<Host> hosts_;
    std::unique_ptr<ChildProcess> holder_;
    std::vector<std::unique_ptr<ChildProcess>> processes_;
    int originalNetns_ = -1;
};

}  // namespace testing_support

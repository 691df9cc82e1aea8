#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <atomic>
#include <chrono>
#include <thread>

#include "support/NetnsHosts.h"
#include "support/TimeScale.h"

namespace {

// A receiver in host 2 (a separate process) gets a multicast datagram that a thread of this
// process sends from host 1; afterwards nothing of the hosts remains.
TEST(NetnsHosts, ThreadInOneHostReachesAProcessInAnotherByMulticast)
{
    QStringList names;
    {
        testing_support::NetnsHosts hosts(2);
        if (!hosts.ok()) GTEST_SKIP() << hosts.error().toStdString();
        for (const auto& h : hosts.hosts()) names << h.name;
        ASSERT_EQ(hosts.host(2).address, QStringLiteral("10.77.0.2"));

        const int kListenMs = testing_support::scaledMs(10000);
        const QString receiver = QStringLiteral(
                                     "import socket, sys\n"
                                     "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                                     "s.bind(('', 47708))\n"
                                     "s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,"
                                     " socket.inet_aton('239.77.0.8') + socket.inet_aton('10.77.0.2'))\n"
                                     "print('listening', flush=True)\n"
                                     "s.settimeout(%1)\n"
                                     "data, peer = s.recvfrom(1500)\n"
                                     "print(data.decode(), peer[0], flush=True)\n")
                                     .arg(kListenMs / 1000.0);
        testing_support::ChildProcess* listener =
            hosts.start(2, QStringLiteral("/usr/bin/python3"), {"-c", receiver});
        ASSERT_NE(listener, nullptr);
        EXPECT_EQ(listener->readLine(10000), std::optional<QByteArray>("listening"));

        // The first datagrams after the link came up may be lost (the group is joined a moment
        // later on a busy machine): the sender repeats its datagram until the listener has one.
        std::atomic<int> sent{0};
        std::atomic<bool> heard{false};
        std::thread sender([&] {
            if (!hosts.enterOnThisThread(1)) return;
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            in_addr local{};
            ::inet_pton(AF_INET, "10.77.0.1", &local);
            ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local);
            sockaddr_in group{};
            group.sin_family = AF_INET;
            group.sin_port = htons(47708);
            ::inet_pton(AF_INET, "239.77.0.8", &group.sin_addr);
            const char message[] = "hello";
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kListenMs);
            while (!heard && std::chrono::steady_clock::now() < end) {
                if (::sendto(fd, message, sizeof message - 1, 0, reinterpret_cast<sockaddr*>(&group),
                             sizeof group) > 0)
                    ++sent;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            ::close(fd);
            hosts.leaveOnThisThread();
        });
        const std::optional<QByteArray> received = listener->readLine(10000);
        heard = true;
        sender.join();
        EXPECT_GT(sent, 0);
        EXPECT_EQ(received, std::optional<QByteArray>("hello 10.77.0.1"));
        EXPECT_TRUE(listener->waitForFinished(10000));
        EXPECT_EQ(listener->exitCode(), 0);

        const auto result = hosts.run(1, QStringLiteral("ip"), {"-br", "addr", "show", "vh1"});
        EXPECT_TRUE(result.finished);
        EXPECT_TRUE(result.out.contains("10.77.0.1/24"));
    }
    for (const QString& name : names)
        EXPECT_FALSE(QFile::exists(QStringLiteral("/run/netns/") + name)) << name.toStdString();
    const QByteArray listed = testing_support::ChildProcess::run(QStringLiteral("ip"), {"netns", "list"}).out;
    for (const QString& name : names) EXPECT_FALSE(listed.contains(name.toUtf8()));
}

}  // namespace

// A network that comes up late: the discovery service starts while its link is down, the link
// comes up (IPv6 on, so its addresses are checked for duplicates first) and the address
// monitor reports it. Times, from the link coming up, when the interface was usable (no
// tentative IPv6 address left) and when the UPnP stack had started; the goal is a start
// within about 2 s of the address becoming usable. With --wait S the link stays down S
// seconds first, so the retry pauses have grown as they do on a machine started off the
// network.
//
// Runs inside a network namespace of its own (bench/late_link/run sets it up); nothing leaves
// the machine.
//   bench_late_link --address <our address> --interface <name> [--rounds N] [--wait S]
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Median.h"
#include "ORNXCommon/ORNXNotificationNames.h"
#include "dlna/ORNXUPnPServiceWrapper.h"
#include "dlna/UPnPManager.h"
#include "platform/NotificationCenter.h"

namespace {

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// No IPv6 address of the interface is tentative (IFA_F_TENTATIVE, 0x40).
bool settled(const QString& name)
{
    QFile addresses(QStringLiteral("/proc/net/if_inet6"));
    if (!addresses.open(QIODevice::ReadOnly)) return true;
    for (const QByteArray& line : addresses.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 6 && QString::fromLatin1(fields[5]) == name &&
            (fields[4].toUInt(nullptr, 16) & 0x40))
            return false;
    }
    return true;
}

bool setLink(const QString& name, const char* state)
{
    return std::system(qPrintable(QStringLiteral("ip link set %1 %2").arg(name, QLatin1String(state)))) == 0;
}

}  // namespace

using bench::median;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("address"), QStringLiteral("Our address."), QStringLiteral("A")});
    parser.addOption({QStringLiteral("interface"), QStringLiteral("Its interface."), QStringLiteral("NAME")});
    parser.addOption(
        {QStringLiteral("rounds"), QStringLiteral("Rounds."), QStringLiteral("N"), QStringLiteral("5")});
    parser.addOption({QStringLiteral("wait"), QStringLiteral("Seconds the link stays down first."),
                      QStringLiteral("S"), QStringLiteral("10")});
    parser.process(app);
    const QString address = parser.value(QStringLiteral("address"));
    const QString link = parser.value(QStringLiteral("interface"));
    const int rounds = parser.value(QStringLiteral("rounds")).toInt();
    const int waitMs = int(parser.value(QStringLiteral("wait")).toDouble() * 1000);

    std::vector<double> usable, started, lag;
    for (int round = 0; round < rounds; ++round) {
        if (!setLink(link, "down")) return 1;
        auto service = std::make_unique<ORNXUPnPServiceWrapper>([address] { return address; });
        service->start();
        spin(waitMs);
        QElapsedTimer clock;
        clock.start();
        if (!setLink(link, "up")) return 1;
        // The address monitor scans once a second: its report comes within that.
        double usableS = -1, startedS = -1;
        bool reported = false;
        while (clock.elapsed() < 120'000 && startedS < 0) {
            if (!reported && clock.elapsed() >= 500) {
                orv::NotificationCenter::defaultCenter().post(ORNXNetworkingWiFiIPAddressChangedNotification,
                                                              nullptr);
                reported = true;
            }
            if (usableS < 0 && settled(link)) usableS = clock.elapsed() / 1000.0;
            if (service->manager().isStarted()) startedS = clock.elapsed() / 1000.0;
            spin(20);
        }
        service->stop();
        service.reset();
        std::printf("round %d: usable after %.2f s, UPnP stack started after %.2f s (%.2f s after usable)\n",
                    round + 1, usableS, startedS, startedS - usableS);
        std::fflush(stdout);
        usable.push_back(usableS);
        started.push_back(startedS);
        lag.push_back(startedS - usableS);
    }
    std::printf(
        "median over %d rounds: usable after %.2f s, started after %.2f s, %.2f s after usable "
        "(goal: about 2 s)\n",
        rounds, median(usable), median(started), median(lag));
    return 0;
}

// Media proxy benchmark, on 127.0.0.1 only: one large file fetched with curl from the
// embedded HTTP server directly and through the media proxy, one after the other in an order
// that alternates from round to round, several rounds: throughput of each, and this process's
// CPU seconds per delivered megabyte of each (the proxied figure includes the server's share,
// so the difference is the proxy's own cost), after one fetch of each that is not counted; the
// medians and ranges of the rounds' ratios proxy / direct.
//
//   bench_proxy [--file-mb N] [--rounds N]
// curl runs on the cores in ORVANTIDE_BENCH_HELPER_CORES when it is set (the run script sets
// it), away from the process it measures.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "Median.h"
#include "ORNXCommon/ORNXFetchTarget.h"
#include "ProcessCpu.h"
#include "facade/Orvantide.h"
#include "facade/OrvantidePrivate.h"
#include "server/http/ORNXHTTPServer.h"
#include "server/proxy/ORNXProxyService.h"

namespace {
constexpr double kMB = 1'000'000.0;

struct Fetch {
    bool ok = false;
    double bytes = 0;
    double seconds = 0;
    double cpu = 0;
};

// curl into /dev/null, on the helper cores when they are named; its own report of size and
// time.
Fetch fetch(const QString& url, int maxSeconds)
{
    const double cpuBefore = bench::processCpuSeconds();
    const QStringList arguments{QStringLiteral("-s"),
                                QStringLiteral("-o"),
                                QStringLiteral("/dev/null"),
                                QStringLiteral("-m"),
                                QString::number(maxSeconds),
                                QStringLiteral("-w"),
                                QStringLiteral("%{size_download} %{time_total}"),
                                url};
    const QString cores = qEnvironmentVariable("ORVANTIDE_BENCH_HELPER_CORES");
    QProcess curl;
    if (cores.isEmpty())
        curl.start(QStringLiteral("curl"), arguments);
    else
        curl.start(QStringLiteral("taskset"),
                   QStringList{QStringLiteral("-c"), cores, QStringLiteral("curl")} + arguments);
    Fetch result;
    if (!curl.waitForFinished((maxSeconds + 5) * 1000)) return result;
    const QList<QByteArray> parts = curl.readAllStandardOutput().trimmed().split(' ');
    result.bytes = parts.value(0).toDouble();
    result.seconds = parts.value(1).toDouble();
    result.cpu = bench::processCpuSeconds() - cpuBefore;
    result.ok = curl.exitCode() == 0 && result.bytes > 0;
    return result;
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("file-mb"), QStringLiteral("Size of the file."), QStringLiteral("N"),
                      QStringLiteral("1024")});
    parser.addOption({QStringLiteral("rounds"), QStringLiteral("Fetches of each kind."), QStringLiteral("N"),
                      QStringLiteral("3")});
    parser.process(app);
    const int fileMB = std::clamp(parser.value(QStringLiteral("file-mb")).toInt(), 16, 8192);
    const int rounds = std::clamp(parser.value(QStringLiteral("rounds")).toInt(), 1, 20);
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty()) {
        std::fprintf(stderr, "curl is needed\n");
        return 1;
    }

    QTemporaryDir work;
    const QString root = work.path() + QStringLiteral("/root");
    QDir().mkpath(root);
    const QString filePath = root + QStringLiteral("/big.mp4");
    {
        QFile file(filePath);
        file.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, '\0');
        for (int i = 0; i < block.size(); ++i) block[i] = char((i * 2654435761u) >> 24);
        for (int i = 0; i < fileMB; ++i) file.write(block);
    }
    OrvantidePrivate::sharedInstance().setDocumentRoot(root);
    Orvantide::installSDKFacade();
    auto server = ORNXHTTPServer::create();
    server->setListenAddress(QHostAddress::LocalHost);
    server->setPortRange(0, 0);
    auto proxy = ORNXProxyService::create();
    proxy->setListenAddress(QHostAddress::LocalHost);
    proxy->setPortRange(0, 0);
    if (!server->start() || !proxy->start()) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    server->URLForLocalPath(filePath);
    // The proxy never fetches from this machine; the benchmark's own server stands in for a
    // media server on the network.
    ORNXFetchTarget::allowEndpointForTesting(QHostAddress::LocalHost, server->port());
    const QString direct = QStringLiteral("http://127.0.0.1:%1/big.mp4").arg(server->port());
    const QString proxied = proxy->mangledUrlForRealUrl(direct).value_or(QString());

    // One fetch of each first, not counted: the file into the page cache, the connections
    // and buffers made (the first direct fetch is otherwise an outlier).
    for (const QString& url : {direct, proxied}) {
        if (!fetch(url, 600).ok) {
            std::fprintf(stderr, "warm-up fetch failed (%s)\n", qPrintable(url));
            return 1;
        }
    }
    Fetch sums[2];
    std::vector<double> cpuRatios, rateRatios;
    for (int round = 0; round < rounds; ++round) {
        Fetch got[2];
        for (int step = 0; step < 2; ++step) {
            const int kind = round % 2 == 0 ? step : 1 - step;  // direct first in even rounds
            got[kind] = fetch(kind == 0 ? direct : proxied, 600);
            if (!got[kind].ok) {
                std::fprintf(stderr, "fetch failed (%s)\n", kind == 0 ? "direct" : "proxy");
                return 1;
            }
            sums[kind].bytes += got[kind].bytes;
            sums[kind].seconds += got[kind].seconds;
            sums[kind].cpu += got[kind].cpu;
        }
        rateRatios.push_back((got[1].bytes / got[1].seconds) / (got[0].bytes / got[0].seconds));
        if (got[0].cpu > 0) cpuRatios.push_back((got[1].cpu / got[1].bytes) / (got[0].cpu / got[0].bytes));
    }
    const char* names[2] = {"direct", "proxy "};
    for (int kind = 0; kind < 2; ++kind)
        std::printf("%s  %8.1f MB/s  %.4f CPU s per MB (%d x %d MB)\n", names[kind],
                    sums[kind].bytes / kMB / sums[kind].seconds, sums[kind].cpu / (sums[kind].bytes / kMB),
                    rounds, fileMB);
    auto spread = [](const std::vector<double>& v) {
        return v.empty() ? QByteArray("none")
                         : QByteArray::number(*std::min_element(v.begin(), v.end()), 'f', 2) + "-" +
                               QByteArray::number(*std::max_element(v.begin(), v.end()), 'f', 2);
    };
    std::printf(
        "proxy / direct, median of %zu rounds: throughput %.2f (%s; goal: at least 0.50), CPU per MB %.2f "
        "(%s)\n",
        rateRatios.size(), bench::median(rateRatios), spread(rateRatios).constData(),
        bench::median(cpuRatios), spread(cpuRatios).constData());
    proxy->stop();
    server->stop();
    return 0;
}

// HTTP server benchmark, on 127.0.0.1 only and bounded in time:
//  1. one large file fetched with curl from this server and from nginx (started here with its
//     own temporary configuration, stopped at the end), one after the other in an order that
//     alternates from round to round, several rounds: throughput
//     and CPU seconds per delivered megabyte of each server (ours: the server's threads, not
//     the main thread that runs curl), and the goal they are held to;
//  2. eight curl readers of one live stream at 8 Mb/s (a paced host answering the server's
//     reads the way a mirroring session does, whole frames 30 times a second): the server
//     process's CPU for all eight together, as a share of one core.
//
//   bench_http_server [--file-mb N] [--rounds N] [--live-seconds N]
// The curl readers run on the cores in ORVANTIDE_BENCH_HELPER_CORES when it is set (the run
// script sets it), away from the servers they measure.
#include <sys/resource.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "Median.h"
#include "ORNXCommon/OrvantideDelegate.h"
#include "ProcessCpu.h"
#include "facade/Orvantide.h"
#include "facade/OrvantidePrivate.h"
#include "server/hls/ORNXHLSClient.h"
#include "server/hls/ORNXHLSClientContext.h"
#include "server/http/ORNXHTTPServer.h"

namespace {

constexpr double kMB = 1'000'000.0;

// CPU seconds a process's threads have run so far, in nanoseconds as the scheduler counts them
// (/proc/PID/task/*/schedstat): /proc/PID/stat counts whole clock ticks (10 ms), more than the
// whole CPU time of a 16 MiB fetch from nginx.
double pidCpuSeconds(qint64 pid)
{
    double seconds = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (stat.open(QIODevice::ReadOnly)) seconds += stat.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return seconds;
}

// This process less its main thread, which only starts curl and waits for it: the server's
// threads (connections, file workers, logger), as nginx's figure is its process alone. Both
// figures are exact to the microsecond (threads that have ended count too).
double serverCpuSeconds()
{
    rusage mainThread{};
    getrusage(RUSAGE_THREAD, &mainThread);
    return bench::processCpuSeconds() - double(mainThread.ru_utime.tv_sec + mainThread.ru_stime.tv_sec) -
           double(mainThread.ru_utime.tv_usec + mainThread.ru_stime.tv_usec) / 1e6;
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool waitForPort(quint16 port, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200)) return true;
        QThread::msleep(50);
    }
    return false;
}

struct Fetch {
    bool ok = false;
    double bytes = 0;
    double seconds = 0;
};

// Starts curl with `arguments`, on the helper cores when they are named.
void startCurl(QProcess& curl, const QStringList& arguments)
{
    const QString cores = qEnvironmentVariable("ORVANTIDE_BENCH_HELPER_CORES");
    if (cores.isEmpty())
        curl.start(QStringLiteral("curl"), arguments);
    else
        curl.start(QStringLiteral("taskset"),
                   QStringList{QStringLiteral("-c"), cores, QStringLiteral("curl")} + arguments);
}

// curl into /dev/null; its own report of size and time.
Fetch fetch(const QString& url, int maxSeconds)
{
    QProcess curl;
    startCurl(curl, {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                     QStringLiteral("-m"), QString::number(maxSeconds), QStringLiteral("-w"),
                     QStringLiteral("%{size_download} %{time_total}"), url});
    Fetch result;
    if (!curl.waitForFinished((maxSeconds + 5) * 1000)) return result;
    const QList<QByteArray> parts = curl.readAllStandardOutput().trimmed().split(' ');
    result.bytes = parts.value(0).toDouble();
    result.seconds = parts.value(1).toDouble();
    result.ok = curl.exitCode() == 0 && result.bytes > 0;
    return result;
}

// A host whose encoder makes an 8 Mb/s stream in whole frames, 30 a second, once started (not
// during the file fetches: its thread would count as the server's). A read takes what is there
// or waits (off the caller's thread) for the next frame.
class PacedHost : public OrvantideDelegate {
public:
    static constexpr int kFramesPerSecond = 30;
    static constexpr int kBitsPerSecond = 8'000'000;
    static constexpr int kPacketSize = 188;

    PacedHost() = default;
    ~PacedHost() override
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        if (producer_.joinable()) producer_.join();
    }
    void start()
    {
        producer_ = std::thread([this] { produce(); });
    }
    bool readDataOfLength(uint64_t length, TSDataCompletion completion) override
    {
        std::unique_lock lock(mutex_);
        if (queued_.isEmpty()) {
            pending_.emplace_back(length, std::move(completion));
            return true;
        }
        const QByteArray out = takeLocked(length);
        lock.unlock();
        completion(out, false);
        return true;
    }
    uint64_t producedBytes() const { return produced_.load(); }

private:
    QByteArray takeLocked(uint64_t length)
    {
        const qsizetype take =
            qsizetype(std::min<uint64_t>(length, uint64_t(queued_.size())) / kPacketSize * kPacketSize);
        QByteArray out = queued_.left(take);
        queued_.remove(0, take);
        return out;
    }
    void produce()
    {
        const int packetsPerFrame = kBitsPerSecond / 8 / kFramesPerSecond / kPacketSize;
        QByteArray frame(packetsPerFrame * kPacketSize, '\x55');
        for (int p = 0; p < packetsPerFrame; ++p) frame[p * kPacketSize] = 0x47;
        auto next = std::chrono::steady_clock::now();
        for (;;) {
            next += std::chrono::microseconds(1'000'000 / kFramesPerSecond);
            std::this_thread::sleep_until(next);
            std::vector<std::pair<uint64_t, TSDataCompletion>> ready;
            std::vector<QByteArray> answers;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
                queued_ += frame;
                produced_ += uint64_t(frame.size());
                while (!pending_.empty() && !queued_.isEmpty()) {
                    answers.push_back(takeLocked(pending_.front().first));
                    ready.push_back(std::move(pending_.front()));
                    pending_.pop_front();
                }
                // A stream nobody reads is not kept for ever (the encoder drops it too).
                if (queued_.size() > frame.size() * kFramesPerSecond) queued_.clear();
            }
            for (size_t i = 0; i < ready.size(); ++i) ready[i].second(answers[i], false);
        }
    }

    std::mutex mutex_;
    bool stopping_ = false;
    QByteArray queued_;
    std::deque<std::pair<uint64_t, TSDataCompletion>> pending_;
    std::atomic<uint64_t> produced_{0};
    std::thread producer_;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("file-mb"), QStringLiteral("Size of the file."), QStringLiteral("N"),
                      QStringLiteral("1024")});
    parser.addOption({QStringLiteral("rounds"), QStringLiteral("Fetches per server."), QStringLiteral("N"),
                      QStringLiteral("5")});
    parser.addOption({QStringLiteral("live-seconds"), QStringLiteral("Length of the live run."),
                      QStringLiteral("N"), QStringLiteral("20")});
    parser.process(app);
    const int fileMB = std::clamp(parser.value(QStringLiteral("file-mb")).toInt(), 16, 8192);
    const int rounds = std::clamp(parser.value(QStringLiteral("rounds")).toInt(), 1, 20);
    const int liveSeconds = std::clamp(parser.value(QStringLiteral("live-seconds")).toInt(), 5, 120);

    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty()) {
        std::fprintf(stderr, "curl is needed\n");
        return 1;
    }
    QTemporaryDir work;
    const QString root = work.path() + QStringLiteral("/root");
    QDir().mkpath(root);
    const QString filePath = root + QStringLiteral("/big.bin");
    {
        QFile file(filePath);
        file.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, '\0');
        for (int i = 0; i < block.size(); ++i) block[i] = char((i * 2654435761u) >> 24);
        for (int i = 0; i < fileMB; ++i) file.write(block);
    }

    // This server.
    OrvantidePrivate::sharedInstance().setDocumentRoot(root);
    auto host = std::make_shared<PacedHost>();
    Orvantide::installSDKFacade();  // the server reads the host delegate and document root through it
    Orvantide::setDelegate(host);
    auto server = ORNXHTTPServer::create();
    server->setListenAddress(QHostAddress::LocalHost);
    server->setPortRange(0, 0);
    if (!server->start()) {
        std::fprintf(stderr, "the server cannot listen\n");
        return 1;
    }
    server->URLForLocalPath(filePath);
    const QString ourURL = QStringLiteral("http://127.0.0.1:%1/big.bin").arg(server->port());

    // nginx, on 127.0.0.1 only, in the foreground, one process, stopped below.
    QProcess nginx;
    QString nginxURL;
    const QString nginxBinary =
        QStandardPaths::findExecutable(QStringLiteral("nginx"), {"/usr/sbin", "/usr/bin"});
    if (!nginxBinary.isEmpty()) {
        const quint16 port = freePort();
        const QString prefix = work.path() + QStringLiteral("/nginx");
        QDir().mkpath(prefix + QStringLiteral("/logs"));
        QFile conf(prefix + QStringLiteral("/nginx.conf"));
        conf.open(QIODevice::WriteOnly);
        conf.write(
            QStringLiteral("daemon off;\nmaster_process off;\nworker_processes 1;\npid %1/nginx.pid;\n"
                           "error_log %1/logs/error.log;\nevents { worker_connections 64; }\n"
                           "http {\n access_log off;\n sendfile on;\n tcp_nopush on;\n"
                           " client_body_temp_path %1/tmp; proxy_temp_path %1/tmp; fastcgi_temp_path %1/tmp;"
                           " uwsgi_temp_path %1/tmp; scgi_temp_path %1/tmp;\n"
                           " server { listen 127.0.0.1:%2; root %3; }\n}\n")
                .arg(prefix)
                .arg(port)
                .arg(root)
                .toUtf8());
        conf.close();
        nginx.start(nginxBinary, {QStringLiteral("-p"), prefix, QStringLiteral("-c"), conf.fileName()});
        if (nginx.waitForStarted() && waitForPort(port, 5000))
            nginxURL = QStringLiteral("http://127.0.0.1:%1/big.bin").arg(port);
        else
            std::fprintf(stderr, "nginx did not start; file comparison without it\n");
    }

    // 1. The file, alternately from each server; the first fetch of each warms the page cache.
    // Each round fetches from both back to back, so their ratio holds while the machine's speed
    // drifts: the goal is judged on the median of these pair ratios. The order alternates
    // (this server first in even rounds, nginx first in odd ones), so neither always runs
    // straight after the other's fetch.
    struct Totals {
        double bytes = 0, seconds = 0, cpu = 0;
        std::vector<double> rates;
    } ours, theirs;
    std::vector<double> cpuRatios, rateRatios;
    const int maxSeconds = 120;
    fetch(ourURL, maxSeconds);
    if (!nginxURL.isEmpty()) fetch(nginxURL, maxSeconds);
    for (int round = 0; round < rounds; ++round) {
        Fetch mine, other;
        double cpu = 0, theirCpu = 0;
        const auto fetchOurs = [&] {
            const double cpuBefore = serverCpuSeconds();
            mine = fetch(ourURL, maxSeconds);
            cpu = serverCpuSeconds() - cpuBefore;
        };
        const auto fetchTheirs = [&] {
            if (nginxURL.isEmpty()) return;
            const double before = pidCpuSeconds(nginx.processId());
            other = fetch(nginxURL, maxSeconds);
            theirCpu = pidCpuSeconds(nginx.processId()) - before;
        };
        if (round % 2 == 0) {
            fetchOurs();
            fetchTheirs();
        } else {
            fetchTheirs();
            fetchOurs();
        }
        if (!mine.ok || mine.bytes != double(fileMB) * (1 << 20)) {
            std::fprintf(stderr, "fetch from this server failed or was short (%.0f bytes)\n", mine.bytes);
            return 1;
        }
        ours.bytes += mine.bytes;
        ours.seconds += mine.seconds;
        ours.cpu += cpu;
        ours.rates.push_back(mine.bytes / mine.seconds / kMB);
        if (!nginxURL.isEmpty()) {
            theirs.cpu += theirCpu;
            theirs.bytes += other.bytes;
            theirs.seconds += other.seconds;
            theirs.rates.push_back(other.bytes / other.seconds / kMB);
            if (other.ok && theirCpu > 0) {
                cpuRatios.push_back((cpu / mine.bytes) / (theirCpu / other.bytes));
                rateRatios.push_back(ours.rates.back() / theirs.rates.back());
            }
        }
    }
    std::printf("file: %d MiB x %d rounds over 127.0.0.1\n", fileMB, rounds);
    const double ourCpuPerMB = ours.cpu * 1000 / (ours.bytes / kMB);
    std::printf("  orvantide  median %8.1f MB/s   CPU %.3f ms per MB\n", bench::median(ours.rates),
                ourCpuPerMB);
    if (!nginxURL.isEmpty()) {
        // Both serve the same file from the page cache over loopback with sendfile; the goal is
        // at most 1.5 times nginx's CPU per megabyte at no less throughput.
        const double theirCpuPerMB = theirs.cpu * 1000 / (theirs.bytes / kMB);
        std::printf("  nginx      median %8.1f MB/s   CPU %.3f ms per MB\n", bench::median(theirs.rates),
                    theirCpuPerMB);
        auto spread = [](const std::vector<double>& v) {
            return v.empty() ? QByteArray("none")
                             : QByteArray::number(*std::min_element(v.begin(), v.end()), 'f', 2) + "-" +
                                   QByteArray::number(*std::max_element(v.begin(), v.end()), 'f', 2);
        };
        const double cpuRatio = bench::median(cpuRatios);
        const double rateRatio = bench::median(rateRatios);
        std::printf(
            "  orvantide / nginx, median of %zu pairs: CPU per MB %.2f (%s; goal <= 1.50), throughput "
            "%.2f (%s; goal >= 1.00): %s\n",
            cpuRatios.size(), cpuRatio, spread(cpuRatios).constData(), rateRatio,
            spread(rateRatios).constData(),
            !cpuRatios.empty() && cpuRatio <= 1.5 && rateRatio >= 1.0 ? "met" : "NOT met");
    } else {
        std::printf("  nginx is not installed: no comparison\n");
    }
    if (nginx.state() != QProcess::NotRunning) {
        nginx.terminate();
        if (!nginx.waitForFinished(5000)) nginx.kill();
    }

    // 2. Eight readers of one live stream.
    host->start();
    const auto context = ORNXHLSClient::sharedClient().createContextWithPlaylistURL(
        QUrl(QStringLiteral("mirror://OurScreen")), nullptr);
    const QString liveURL =
        QStringLiteral("http://127.0.0.1:%1/mirror/%2").arg(server->port()).arg(context->contextID());
    constexpr int kReaders = 8;
    std::vector<std::unique_ptr<QProcess>> readers;
    const double cpuBefore = bench::processCpuSeconds();
    const uint64_t producedBefore = host->producedBytes();
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < kReaders; ++i) {
        auto reader = std::make_unique<QProcess>();
        startCurl(*reader, {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                            QStringLiteral("-m"), QString::number(liveSeconds), QStringLiteral("-w"),
                            QStringLiteral("%{size_download}"), liveURL});
        readers.push_back(std::move(reader));
    }
    double delivered = 0;
    for (auto& reader : readers) {
        reader->waitForFinished((liveSeconds + 10) * 1000);
        delivered += reader->readAllStandardOutput().trimmed().toDouble();
    }
    const double seconds = double(wall.elapsed()) / 1000.0;
    const double cpu = bench::processCpuSeconds() - cpuBefore;
    const double produced = double(host->producedBytes() - producedBefore);
    std::printf("live: %d readers x %.1f s of an 8 Mb/s stream\n", kReaders, seconds);
    std::printf("  delivered %.1f MB (%.2f MB/s in all; the host made %.2f MB/s)\n", delivered / kMB,
                delivered / kMB / seconds, produced / kMB / seconds);
    std::printf("  server process CPU %.2f%% of one core (%.3f ms per delivered MB)\n", cpu / seconds * 100,
                cpu * 1000 / (delivered / kMB));

    ORNXHLSClient::sharedClient().closeContextWithID(context->contextID());
    server->stop();
    Orvantide::setDelegate(nullptr);
    return 0;
}

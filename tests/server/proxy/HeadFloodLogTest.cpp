// What hosts that send their heads a byte at a time, or send heads of 14 KB, at a television's
// pace leave in the log and on standard error of the embedded server and of the media proxy: a
// bounded number of lines per connection, no line holding a whole head, and bytes at most at
// the pace of told lines however many hosts send; what was left out is counted in the
// summary lines.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <atomic>
#include <chrono>
#include <ostream>
#include <string_view>
#include <thread>
#include <utility>

#include "server/HttpTestClient.h"
#include "server/ProxyTestFixture.h"
#include "server/http/ORNXConnectionLogFold.h"
#include "server/http/ORNXHTTPConnectionBase.h"
#include "support/LogCapture.h"
#include "support/RowName.h"
#include "support/RunLoop.h"
#include "support/StderrCapture.h"
#include "support/ThreadGroup.h"
#include "support/TimeScale.h"

namespace {

using namespace std::chrono_literals;

enum class Target { Server, Proxy };
enum class Form { Dripped, Big };

struct Row {
    Target target;
    Form form;
    int hosts;
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << (row.target == Target::Server ? "server " : "proxy ")
         << (row.form == Form::Dripped ? "dripped " : "big ") << row.hosts << " hosts";
}

// A television's pace: the dripped heads' senders open 2 connections a second (a byte every
// 2 ms, 250 bytes), the big heads' 9 a second, each with one request.
constexpr auto kDripInterval = 2ms;
constexpr auto kBigHeadInterval = 111ms;
// How long the hosts send: long enough for the pace of told lines to show, short for a test.
constexpr auto kFloodTime = 3s;

QByteArray head(Form form, const QByteArray& path)
{
    QByteArray head = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (form == Form::Dripped)
        head += "X-Pad: " + QByteArray(200, 'd') + "\r\n";
    else  // two lines, each under the line limit: 14 KB in all
        head += "X-Pad-1: " + QByteArray(7000, 'b') + "\r\nX-Pad-2: " + QByteArray(6950, 'b') + "\r\n";
    return head + "\r\n";
}

// The entries of a log text: each begins with its time ("2026-01-02 10:00:00.000 ").
QList<QByteArray> entries(const QByteArray& text)
{
    static const QRegularExpression start(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "),
        QRegularExpression::MultilineOption);
    const QString all = QString::fromUtf8(text);
    QList<QByteArray> out;
    qsizetype from = -1;
    for (auto it = start.globalMatch(all); it.hasNext();) {
        const qsizetype at = it.next().capturedStart();
        if (from >= 0) out.append(all.mid(from, at - from).toUtf8());
        from = at;
    }
    if (from >= 0) out.append(all.mid(from).toUtf8());
    return out;
}

// Connections the summaries say were left out.
uint64_t leftOutConnections(const QList<QByteArray>& lines)
{
    static const QRegularExpression counted(
        QStringLiteral("Connection lines of .* left out: in [\\d.]+ s (\\d+) connections"));
    uint64_t sum = 0;
    for (const QByteArray& line : lines)
        if (const auto match = counted.match(QString::fromUtf8(line)); match.hasMatch())
            sum += match.captured(1).toULongLong();
    return sum;
}

class HeadFloodLog : public ProxyTestFixture, public ::testing::WithParamInterface<Row> {};

TEST_P(HeadFloodLog, GrowsByABoundedFewLinesASecondAndCountsWhatItLeftOut)
{
    const Row row = GetParam();
    const bool proxy = row.target == Target::Proxy;
    const quint16 port = proxy ? proxy_->portNumber() : port_;
    // The server answers "/ping", the proxy refuses a URL it did not produce: neither asks anyone.
    const QByteArray sent = head(row.form, proxy ? "/unsigned/http/127.0.0.1/x.mp3?flood" : "/ping?flood");
    // The line each told connection begins with.
    const QByteArray opening = proxy ? "new proxy connection from" : "Connection: start begin";

    testing_support::LogCapture log;
    ASSERT_TRUE(log.isOpen());
    testing_support::StderrCapture stderrCapture;
    ASSERT_TRUE(stderrCapture.isOpen());
    QElapsedTimer elapsed;
    elapsed.start();

    std::atomic<int> opened{0};
    std::atomic<int> done{0};
    testing_support::ThreadGroup hosts;
    for (int h = 0; h < row.hosts; ++h) {
        hosts.run([&, from = QByteArray("127.0.6.") + QByteArray::number(h + 1)] {
            const auto end = std::chrono::steady_clock::now() + kFloodTime;
            while (!hosts.stopping() && std::chrono::steady_clock::now() < end) {
                const auto next = std::chrono::steady_clock::now() + kBigHeadInterval;
                HttpTestClient client;
                if (!client.connectTo(port, "127.0.0.1", from.constData())) continue;
                ++opened;
                if (row.form == Form::Dripped) {
                    bool ok = true;
                    for (qsizetype i = 0; ok && i < sent.size() && !hosts.stopping(); ++i) {
                        ok = client.send(sent.mid(i, 1));
                        std::this_thread::sleep_for(kDripInterval);
                    }
                } else {
                    client.send(sent);
                }
                client.readHead(2000);
                if (row.form == Form::Big) std::this_thread::sleep_until(next);
            }
            ++done;
        });
    }
    ASSERT_TRUE(testing_support::runUntil([&] { return done.load() == row.hosts; },
                                          testing_support::scaledMs(30000)));
    const double floodSeconds = double(elapsed.elapsed()) / 1000.0;

    // Every connection is either told or counted, once its summary has come.
    const auto accounted = [&] {
        const QList<QByteArray> lines = entries(log.text());
        uint64_t told = 0;
        for (const QByteArray& line : lines) told += line.contains(opening) ? 1 : 0;
        return std::pair(told, leftOutConnections(lines));
    };
    EXPECT_TRUE(testing_support::runUntil(
        [&] {
            const auto [told, leftOut] = accounted();
            return told + leftOut >= uint64_t(opened.load());
        },
        testing_support::scaledMs(10000)));
    const QByteArray text = log.text();
    const qint64 stderrBytes = stderrCapture.restore();
    const double seconds = double(elapsed.elapsed()) / 1000.0;
    const QList<QByteArray> lines = entries(text);
    const auto [told, leftOut] = accounted();
    RecordProperty("log", QStringLiteral("%1 bytes (standard error %7), %2 lines in %3 s for %4 connections "
                                         "(%5 told, %6 counted)")
                              .arg(text.size())
                              .arg(lines.size())
                              .arg(seconds, 0, 'f', 1)
                              .arg(opened.load())
                              .arg(told)
                              .arg(leftOut)
                              .arg(stderrBytes)
                              .toStdString());
    ASSERT_GT(opened.load(), 0);
    EXPECT_EQ(told + leftOut, uint64_t(opened.load())) << "a connection neither told nor counted";

    // A told connection writes a few lines, however its head comes; the fold's summaries add at
    // most a batch a second.
    constexpr int kLinesPerConnection = 12;
    const double summaryLines = double(ORNXConnectionLogFold::kMaxSummaryLines + 2) * (seconds + 1);
    EXPECT_LE(double(lines.size()), double(kLinesPerConnection * told) + summaryLines);
    // No line holds a whole head: at most the cut head and the connection's name.
    qsizetype longest = 0;
    for (const QByteArray& line : lines) longest = std::max(longest, line.size());
    EXPECT_LE(longest, ORNXHTTPConnectionBase::kMaxLoggedHeadBytes + 512);
    if (row.form == Form::Big && told > 0) {
        EXPECT_TRUE(text.contains("bytes left out)"));
    }
    // The told lines keep to their pace (a second's worth at the start, what a request owes
    // beyond it), the summaries add a few hundred bytes a second; standard error takes the same.
    const ORNXConnectionLogFold::Limits limits;
    const double bound =
        1.25 * double(limits.toldBytesPerSecond) * (floodSeconds + 1) + 3072.0 * (seconds + 1);
    EXPECT_LE(double(text.size()), bound);
    EXPECT_LE(double(stderrBytes), bound);
    // Many hosts together are over the pace: what was left out is told, counted.
    if (row.hosts > 1) {
        EXPECT_GT(leftOut, 0u);
        EXPECT_TRUE(text.contains("a second from all hosts"));
    }
}

// The most one told request can write: the longest path a request line holds and a head at the
// size limit, to the server's file route and to the proxy.
TEST_F(HeadFloodLog, OneRequestWithTheLongestPathAndHeadWritesAFewKilobytes)
{
    const QByteArray path = "/" + QByteArray(8000, 'p') + ".mp4";
    const QByteArray headLines = "X-Pad: " + QByteArray(8000, 'h') + "\r\n";
    for (const auto& [name, port] : {std::pair("server", port_), std::pair("proxy", proxy_->portNumber())}) {
        SCOPED_TRACE(name);
        testing_support::LogCapture log;
        ASSERT_TRUE(log.isOpen());
        {
            HttpTestClient client;
            ASSERT_TRUE(client.connectTo(port));
            ASSERT_TRUE(client.sendRequest(QStringLiteral("GET"), QString::fromLatin1(path), headLines));
            const auto answer = client.readResponse(true);
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->status / 100, 4);
        }
        // The server's lines come before its answer, the proxy's last one once the connection is gone.
        if (std::string_view(name) == "proxy") {
            ASSERT_TRUE(
                testing_support::runUntil([&] { return log.text().contains("Proxy connection closed"); },
                                          testing_support::scaledMs(5000)));
        }
        const QByteArray text = log.text();
        RecordProperty(
            name,
            QStringLiteral("%1 bytes in %2 lines").arg(text.size()).arg(entries(text).size()).toStdString());
        EXPECT_TRUE(text.contains(QByteArray(400, 'p'))) << "the path is not in the log";
        EXPECT_LE(text.size(), 8 * 1024);
    }
}

// Twelve hosts together are well over the pace of told lines, while their connections (two at
// most each) stay under the proxy's cap, where a refused one would be told by another line.
INSTANTIATE_TEST_SUITE_P(
    Table, HeadFloodLog,
    ::testing::Values(Row{Target::Server, Form::Dripped, 1}, Row{Target::Server, Form::Dripped, 12},
                      Row{Target::Server, Form::Big, 1}, Row{Target::Server, Form::Big, 12},
                      Row{Target::Proxy, Form::Dripped, 1}, Row{Target::Proxy, Form::Dripped, 12},
                      Row{Target::Proxy, Form::Big, 1}, Row{Target::Proxy, Form::Big, 12}),
    testing_support::RowName());

}  // namespace

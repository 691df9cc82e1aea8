#include <gtest/gtest.h>

#include <QHostAddress>
#include <QRegularExpression>
#include <algorithm>
#include <map>
#include <vector>

#include "server/http/ORNXConnectionLogFold.h"

namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kSecond = 1000 * kMs;

QHostAddress host(const QString& address)
{
    return QHostAddress(address);
}

// One peer's connections, each with one request answered `status`, at a fixed pace; the
// fold's summaries are taken every 10 ms, as a timer would.
struct FoldRun {
    ORNXConnectionLogFold fold;
    std::vector<QString> summaries;
    std::map<QString, int> told;     // connections told, by peer
    std::map<QString, int> opened;   // connections opened, by peer
    std::map<QString, int> answers;  // left-out answers, by peer

    void connection(const QString& peer, int64_t now, int status = 404)
    {
        ++opened[peer];
        const bool connectionTold = fold.connectionOpened(host(peer), now);
        const bool requestTold = fold.requestStarted(host(peer), now);
        if (connectionTold) ++told[peer];
        if (!requestTold) {
            fold.countAnswer(host(peer), status);
            ++answers[peer];
        }
    }
    void take(int64_t now)
    {
        for (QString& line : fold.takeSummaries(now)) summaries.push_back(std::move(line));
    }
    // Summary counts of one peer, summed over its lines.
    uint64_t summed(const QString& peer, const QString& what) const
    {
        const QRegularExpression pattern(QStringLiteral("(\\d+) %1").arg(what));
        uint64_t sum = 0;
        for (const QString& line : summaries) {
            if (!line.startsWith(QStringLiteral("Connection lines of %1 ").arg(peer))) continue;
            const auto match = pattern.match(line);
            if (match.hasMatch()) sum += match.captured(1).toULongLong();
        }
        return sum;
    }
    size_t linesOf(const QString& peer) const
    {
        return size_t(std::count_if(summaries.begin(), summaries.end(), [&](const QString& line) {
            return line.startsWith(QStringLiteral("Connection lines of %1 ").arg(peer));
        }));
    }
};

const QString kTelevision = QStringLiteral("10.77.0.20");
const QString kFlooder = QStringLiteral("10.77.0.66");

TEST(ConnectionLogFold, ATelevisionAskingEveryQuarterSecondKeepsEveryLine)
{
    FoldRun run;
    for (int64_t t = 0; t < 30 * kSecond; t += 10 * kMs) {
        if (t % (250 * kMs) == 0) run.connection(kTelevision, t, 200);
        run.take(t);
    }
    EXPECT_EQ(run.told[kTelevision], run.opened[kTelevision]);
    EXPECT_EQ(run.answers[kTelevision], 0);
    EXPECT_TRUE(run.summaries.empty());
}

// A flood of 200 connections a second for 5 s beside a television: the television keeps every
// line; the flood's are folded into a summary at most once a second whose counts add up.
TEST(ConnectionLogFold, AFloodingHostIsFoldedIntoOneCountedLineASecondBesideATelevision)
{
    FoldRun run;
    const int64_t end = 5 * kSecond;
    for (int64_t t = 0; t < end + 3 * kSecond; t += 5 * kMs) {
        if (t < end) run.connection(kFlooder, t, 404);
        if (t % (250 * kMs) == 0) run.connection(kTelevision, t, 200);
        if (t % (10 * kMs) == 0) run.take(t);
    }
    EXPECT_EQ(run.told[kTelevision], run.opened[kTelevision]);
    EXPECT_EQ(run.linesOf(kTelevision), 0u);

    const int limit = run.fold.limits().connectionsPerHost;
    EXPECT_EQ(run.told[kFlooder], limit) << "only the connections before it passed a television's pace";
    const uint64_t leftOut = uint64_t(run.opened[kFlooder] - run.told[kFlooder]);
    EXPECT_EQ(run.summed(kFlooder, QStringLiteral("connections")), leftOut);
    EXPECT_EQ(run.summed(kFlooder, QStringLiteral("requests")), uint64_t(run.answers[kFlooder]));
    // "answered 2xx 0, 3xx 0, 4xx N": every left-out request's answer counted in its class.
    uint64_t fourxx = 0;
    for (const QString& line : run.summaries) {
        const auto match = QRegularExpression(QStringLiteral("4xx (\\d+)")).match(line);
        if (match.hasMatch()) fourxx += match.captured(1).toULongLong();
        EXPECT_TRUE(line.contains(QStringLiteral("more than %1 connections").arg(limit)))
            << line.toStdString();
    }
    EXPECT_EQ(fourxx, uint64_t(run.answers[kFlooder]));
    // One line a second (the last one a second after the flood ended).
    EXPECT_GE(run.linesOf(kFlooder), 4u);
    EXPECT_LE(run.linesOf(kFlooder), 6u);
    EXPECT_FALSE(run.fold.pending());
}

TEST(ConnectionLogFold, AHostThatSlowsDownToATelevisionsPaceIsToldAgain)
{
    FoldRun run;
    for (int64_t t = 0; t < 2 * kSecond; t += 10 * kMs) run.connection(kFlooder, t);
    run.told.clear();
    run.opened.clear();
    // The window after the flood still counts as flooding; from the next one on it is told.
    for (int64_t t = 2 * kSecond; t < 6 * kSecond; t += 500 * kMs) run.connection(kFlooder, t);
    EXPECT_EQ(run.told[kFlooder], run.opened[kFlooder] - 2);
    run.take(7 * kSecond);
    EXPECT_FALSE(run.fold.pending());
}

TEST(ConnectionLogFold, ManyHostsJustUnderTheHostPaceMeetTheCeilingOfAllHosts)
{
    FoldRun run;
    const int perHost = run.fold.limits().connectionsPerHost - 1;
    const int hosts = 2 * run.fold.limits().toldPerSecond / perHost + 1;
    for (int second = 0; second < 3; ++second) {
        for (int i = 0; i < perHost; ++i)
            for (int h = 0; h < hosts; ++h)
                run.connection(QStringLiteral("10.77.1.%1").arg(h + 1),
                               second * kSecond + i * (kSecond / perHost) + h * kMs);
        run.take((second + 1) * kSecond + 500 * kMs);
    }
    int told = 0;
    for (const auto& [peer, count] : run.told) told += count;
    // Connections and requests both count toward the ceiling.
    EXPECT_LE(told, 3 * run.fold.limits().toldPerSecond / 2 + 1);
    ASSERT_FALSE(run.summaries.empty());
    EXPECT_TRUE(run.summaries.front().contains(QStringLiteral("a second from all hosts")))
        << run.summaries.front().toStdString();
}

// Hosts each under the host limits, whose told connections write 2 KB of lines each: the lines
// told keep to the byte pace of all hosts, and the summaries say why the rest were left out.
TEST(ConnectionLogFold, ToldLinesKeepToTheirBytePaceOverAllHosts)
{
    FoldRun run;
    const ORNXConnectionLogFold::Limits limits = run.fold.limits();
    constexpr int64_t kLinesOfOne = 2048;
    constexpr int kSeconds = 10;
    int64_t charged = 0;
    for (int64_t t = 0; t < kSeconds * kSecond; t += 100 * kMs) {
        for (int h = 0; h < 8; ++h) {
            const QHostAddress peer = host(QStringLiteral("10.77.2.%1").arg(h + 1));
            const bool connectionTold = run.fold.connectionOpened(peer, t + h * kMs);
            const bool requestTold = run.fold.requestStarted(peer, t + h * kMs);
            if (connectionTold || requestTold) {
                run.fold.countToldBytes(kLinesOfOne);
                charged += kLinesOfOne;
            }
            if (!requestTold) run.fold.countAnswer(peer, 404);
        }
        run.take(t + 50 * kMs);
    }
    // A second's worth at the start, then the pace; what one told request owes beyond it.
    EXPECT_LE(charged, limits.toldBytesPerSecond * (kSeconds + 1) + kLinesOfOne);
    EXPECT_GE(charged, limits.toldBytesPerSecond * (kSeconds - 1));
    ASSERT_FALSE(run.summaries.empty());
    EXPECT_TRUE(run.summaries.front().contains(
        QStringLiteral("more than %1 bytes of their lines a second from all hosts")
            .arg(limits.toldBytesPerSecond)))
        << run.summaries.front().toStdString();
}

// A television's long connection writes its lines now and then; they are charged at the next
// decision, however long after: they hold up the next connection's lines for a second or two.
TEST(ConnectionLogFold, LinesChargedLateHoldUpTheNextOnesForASecondOrTwoAtMost)
{
    ORNXConnectionLogFold fold;
    const QHostAddress television = host(kTelevision);
    ASSERT_TRUE(fold.connectionOpened(television, 0));
    fold.countToldBytes(100 * fold.limits().toldBytesPerSecond);  // an hour of progress lines
    int64_t toldAgainAt = -1;
    for (int64_t t = 60 * kSecond; t < 70 * kSecond && toldAgainAt < 0; t += 250 * kMs)
        if (fold.connectionOpened(television, t)) toldAgainAt = t;
    ASSERT_GE(toldAgainAt, 0);
    EXPECT_LE(toldAgainAt - 60 * kSecond, 2 * kSecond);
}

TEST(ConnectionLogFold, StateIsKeptForABoundedNumberOfHostsAndForgottenWhenIdle)
{
    FoldRun run;
    // Each address once, far more addresses than places, all flooding together.
    for (int i = 0; i < 5000; ++i) run.connection(QStringLiteral("fd00::%1").arg(i, 0, 16), i * (kMs / 10));
    EXPECT_LE(run.fold.hostCount(), ORNXConnectionLogFold::kMaxHosts);
    // The addresses without a place share one: they are still counted and told.
    run.take(2 * kSecond);
    uint64_t connections = 0;
    for (const QString& line : run.summaries) {
        const auto match = QRegularExpression(QStringLiteral(" (\\d+) connections")).match(line);
        if (match.hasMatch()) connections += match.captured(1).toULongLong();
    }
    int told = 0;
    for (const auto& [peer, count] : run.told) told += count;
    EXPECT_EQ(connections, uint64_t(5000 - told));
    run.take(2 * kSecond + ORNXConnectionLogFold::kForgetAfterNs);
    EXPECT_EQ(run.fold.hostCount(), 0u);
}

TEST(ConnectionLogFold, RoomMadeAndRefusalsOfAFoldedHostAreCounted)
{
    FoldRun run;
    const QHostAddress flooder = host(kFlooder);
    for (int i = 0; i < 50; ++i) {
        if (!run.fold.connectionOpened(flooder, i * kMs)) {
            if (i % 2)
                run.fold.countRefused(flooder);
            else
                run.fold.countRoomMade(flooder);
        }
    }
    run.take(2 * kSecond);
    ASSERT_EQ(run.summaries.size(), 1u);
    EXPECT_TRUE(run.summaries.front().contains(QStringLiteral("room made 20, refused 20")))
        << run.summaries.front().toStdString();
}

}  // namespace

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>
#include <chrono>
#include <optional>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXLogBudget.h"
#include "support/LogCapture.h"

namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kMs = 1'000'000;

const char kFileA[] = "a.cpp";
const char kFileB[] = "b.cpp";
const ORNXLogBudget::Kind kKindA{kFileA, 10};
const ORNXLogBudget::Kind kKindB{kFileB, 20};

QString line(int i)
{
    return QStringLiteral("device uuid:%1 announced an unusable location").arg(i);
}

// Floods `kind` with `perSecond` lines a second for `seconds` seconds from `startNs` and
// returns what was written.
QStringList flood(ORNXLogBudget& budget, const ORNXLogBudget::Kind& kind, int perSecond, int seconds,
                  int64_t startNs)
{
    QStringList written;
    const int64_t step = kSecond / perSecond;
    for (int64_t i = 0; i < int64_t(perSecond) * seconds; ++i)
        if (auto text = budget.admit(kind, line(int(i)), startNs + i * step)) written << *text;
    return written;
}

TEST(ORNXLogBudget, AKindWritesItsBurstThenALineASecondTellingWhatWasLeftOut)
{
    ORNXLogBudget budget;
    const int burst = budget.limits().burstLines;
    const QStringList written = flood(budget, kKindA, 1000, 10, kSecond);

    // The burst at once, then about one a second for the other nine seconds.
    ASSERT_GE(written.size(), burst + 8);
    EXPECT_LE(written.size(), burst + 10);
    for (int i = 0; i < burst; ++i) EXPECT_EQ(written[i], line(i));  // the first ones whole
    const QRegularExpression told(
        QStringLiteral(R"( \[(\d+) more like this left out in the last (\d+) s\]$)"));
    uint64_t leftOutTold = 0;
    for (int i = burst; i < written.size(); ++i) {
        const auto match = told.match(written[i]);
        ASSERT_TRUE(match.hasMatch()) << written[i].toStdString();
        leftOutTold += match.captured(1).toULongLong();
        EXPECT_LE(match.captured(2).toInt(), 2);
    }
    // Everything left out so far is told, but for what follows the last line written.
    const uint64_t leftOut = 10'000 - uint64_t(written.size());
    EXPECT_LE(leftOutTold, leftOut);
    EXPECT_GE(leftOutTold + 1000, leftOut);
}

TEST(ORNXLogBudget, AFloodOfOneKindCutsNoLineOfAnother)
{
    ORNXLogBudget budget;
    int otherWritten = 0;
    for (int64_t i = 0; i < 20'000; ++i) {
        const int64_t now = kSecond + i * kMs / 2;
        budget.admit(kKindA, line(int(i)), now);
        // The program's own line once a second keeps every one of its lines.
        if (i % 2000 == 0 && budget.admit(kKindB, QStringLiteral("session going on"), now)) ++otherWritten;
    }
    EXPECT_EQ(otherWritten, 10);
}

TEST(ORNXLogBudget, AKindThatGoesQuietHasItsLeftOutLinesToldByASummary)
{
    ORNXLogBudget budget;
    flood(budget, kKindA, 1000, 1, kSecond);
    EXPECT_TRUE(budget.takeSummaries(kSecond + kSecond / 2).empty());  // too soon: it may go on
    const int64_t later = 4 * kSecond;
    ASSERT_TRUE(budget.summariesDue(later));
    const std::vector<QString> summaries = budget.takeSummaries(later);
    ASSERT_EQ(summaries.size(), 1u);
    const int burst = budget.limits().burstLines;
    EXPECT_EQ(summaries[0], QStringLiteral("Log lines left out: %1 like \"%2\" in the last 3 s (a.cpp:10)")
                                .arg(1000 - burst)
                                .arg(line(999)));
    EXPECT_FALSE(budget.summariesDue(later + 10 * kSecond));  // told once
}

// Many kinds flooding at once (every road a host can reach) share one trickle.
TEST(ORNXLogBudget, ManyKindsFloodingTogetherStayWithinTheSharedBudget)
{
    ORNXLogBudget budget;
    std::vector<QByteArray> files;
    for (int k = 0; k < 200; ++k) files.push_back(QByteArray("file") + QByteArray::number(k) + ".cpp");
    const QString big(600, QLatin1Char('x'));
    int64_t bytes = 0;
    const int seconds = 60;
    for (int64_t t = 0; t < seconds * 100; ++t) {  // every kind 100 lines a second
        const int64_t now = kSecond + t * 10 * kMs;
        for (const QByteArray& file : files)
            if (auto text = budget.admit({file.constData(), 1}, big, now)) bytes += text->size();
        for (const QString& summary : budget.takeSummaries(now)) bytes += summary.size();
    }
    const auto& limits = budget.limits();
    const int64_t bursts = int64_t(files.size()) * limits.burstLines * 700;
    const int64_t shared = limits.sharedBurstBytes + seconds * limits.sharedBytesPerSecond;
    EXPECT_LE(bytes, bursts + shared + seconds * 8 * 400);
    EXPECT_LE(bytes - bursts, 1024 * 1024);  // after each kind's first burst, under a megabyte a minute
}

struct CutCase {
    const char* name;
    QString text;
    int maxBytes;
    QString expected;
};

class ORNXLogCutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(ORNXLogCutTest, CutsAtTheBoundAndCountsWhatWasLeftOut)
{
    EXPECT_EQ(ORNXLogCut(GetParam().text, GetParam().maxBytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ORNXLogCutTest,
                         ::testing::Values(CutCase{"Short", QStringLiteral("GET / HTTP/1.1"), 64,
                                                   QStringLiteral("GET / HTTP/1.1")},
                                           CutCase{"ExactlyAtTheBound", QString(10, QLatin1Char('a')), 10,
                                                   QString(10, QLatin1Char('a'))},
                                           CutCase{"Long", QString(5000, QLatin1Char('a')), 1024,
                                                   QString(1024, QLatin1Char('a')) +
                                                       QStringLiteral("\u2026 (3976 bytes left out)")},
                                           // "é" is two bytes: the cut falls before it, not inside it.
                                           CutCase{"NeverInsideACharacter", QStringLiteral("abc\u00e9\u00e9"),
                                                   4, QStringLiteral("abc\u2026 (4 bytes left out)")}),
                         [](const auto& info) { return std::string(info.param.name); });

// Through ORNXLog into the process log: one call site repeated ten thousand times.
TEST(ORNXLogBudget, ARepeatedCallSiteReachesTheLogAsATrickle)
{
    testing_support::LogCapture capture;
    ASSERT_TRUE(capture.isOpen());
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < 10'000; ++i)
        ORNXLog(nullptr, QStringLiteral("flood line %1 ").arg(i) + QString(5000, 'x'));
    const int64_t tookNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - began)
            .count();
    ORNXLog(nullptr, QStringLiteral("the program's own line"));
    const QString text = QString::fromUtf8(capture.text());
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // After its burst the kind gets a line per refill, on the real clock: a slower build's
    // flood lasts longer and gets that many more.
    const auto& limits = ORNXLogBudget::shared().limits();
    EXPECT_LE(text.count(QStringLiteral("flood line")), limits.burstLines + tookNs / limits.refillNs + 2);
    EXPECT_TRUE(text.contains(QStringLiteral("flood line 0 ")));
    EXPECT_TRUE(text.contains(QStringLiteral("the program's own line")));
    for (const QString& each : lines) EXPECT_LT(each.toUtf8().size(), 2300);
    EXPECT_TRUE(text.contains(QStringLiteral("bytes left out)")));
}

}  // namespace

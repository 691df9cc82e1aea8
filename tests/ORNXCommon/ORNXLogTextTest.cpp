// What another host sends stays text inside its entry: the escapes of control characters, and
// the roads into the log and standard error that all pass the one door (ORNXLog, Qt's
// messages, the budget's summaries, the system log, the remote event, the report).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QtGlobal>
#include <ostream>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXLogBudget.h"
#include "ORNXCommon/ORNXLogRemoteEvent.h"
#include "ORNXCommon/ORNXLogText.h"
#include "ORNXCommon/ORNXLogUploader.h"
#include "ORNXCommon/ORNXLogger.h"
#include "support/LogCapture.h"
#include "support/LogLineCheck.h"
#include "support/RowName.h"
#include "support/RunLoop.h"
#include "support/StderrCapture.h"
#include "support/TimeScale.h"

namespace {

struct EscapeCase {
    const char* name;
    QString text;
    QString escaped;
};

void PrintTo(const EscapeCase& row, std::ostream* out)
{
    *out << row.name;
}

class ORNXLogEscapedTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(ORNXLogEscapedTest, WritesControlsAsVisibleEscapesAndNothingElse)
{
    const EscapeCase& row = GetParam();
    EXPECT_EQ(ORNXLogEscaped(row.text), row.escaped);
    EXPECT_EQ(ORNXLogEscaped(row.escaped), row.escaped) << "escaping twice changes nothing";
    EXPECT_TRUE(
        testing_support::logLineProblems(("2026-01-02 10:00:00.000 " + row.escaped).toUtf8()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ORNXLogEscapedTest,
    ::testing::Values(
        EscapeCase{
            "TextTabsBackslashesAndOtherScriptsStay",
            QStringLiteral("Wohnzimmer\tTV \u00e9\u20ac \U0001F4FA C:\\x1b <b>&amp;</b> \u00a0\u202f\u2065"),
            QStringLiteral("Wohnzimmer\tTV \u00e9\u20ac \U0001F4FA C:\\x1b <b>&amp;</b> \u00a0\u202f\u2065")},
        EscapeCase{"LineBreaks", QStringLiteral("a\nb\r\nc"), QStringLiteral("a\\nb\\r\\nc")},
        EscapeCase{"OtherC0ControlsAndDelete",
                   QString::fromUtf8("\x1b[2K\x00\x07\x7f\x1b]0;t\x07\x01\x1f", 15),
                   QStringLiteral("\\x1b[2K\\x00\\x07\\x7f\\x1b]0;t\\x07\\x01\\x1f")},
        EscapeCase{"C1Controls", QStringLiteral("\x80|\x85|\x9b|\x9f"),
                   QStringLiteral("\\u0080|\\u0085|\\u009b|\\u009f")},
        EscapeCase{"LineAndParagraphSeparators", QStringLiteral("a\u2028b\u2029c"),
                   QStringLiteral("a\\u2028b\\u2029c")},
        EscapeCase{"ReorderingCharacters",
                   QStringLiteral("\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069"),
                   QStringLiteral("\\u202a\\u202b\\u202c\\u202d\\u202e\\u2066\\u2067\\u2068\\u2069")}),
    testing_support::RowName());

const QString kFakeEntry =
    QStringLiteral("2026-12-17 09:00:00.000 orvantide-serve[1:1] [ORNXHTTPServer:0x1] HTTP Server stopped!!");
// A name as a hostile host sends it: a line break and a fake entry, a cursor move and erase, a
// title, C1, a line separator and markup.
const QString kForged = QStringLiteral("Forged\n") + kFakeEntry +
                        QStringLiteral("\r\x1b[2K\x1b]0;owned\x07\x85\u2028<b>bold</b>\u202e");
const QString kForgedEscaped =
    QStringLiteral("Forged\\n") + kFakeEntry +
    QStringLiteral("\\r\\x1b[2K\\x1b]0;owned\\x07\\u0085\\u2028<b>bold</b>\\u202e");

TEST(ORNXLogText, LinesOfAnEntryFollowTheContinuationMarkAndTheirOwnBreaksAreEscaped)
{
    const ORNXLogText text =
        ORNXLogText::lines({QStringLiteral("GET / HTTP/1.1"), QStringLiteral("X: a\nb")});
    EXPECT_EQ(text.text(), QStringLiteral("GET / HTTP/1.1\nX: a\\nb"));
    EXPECT_EQ(ORNXLogLineText(text.text()), QStringLiteral("GET / HTTP/1.1\n  | X: a\\nb"));
    EXPECT_EQ(ORNXLogText(kForged).text(), kForgedEscaped);
}

// Every road into the process log and standard error, each with the forged name: both hold
// only entries and continuation lines, and the name escaped.
TEST(ORNXLogDoor, EveryRoadWritesTheForgedNameEscaped)
{
    testing_support::LogCapture log;
    ASSERT_TRUE(log.isOpen());
    testing_support::StderrCapture err;
    ASSERT_TRUE(err.isOpen());

    ORNXLog(nullptr, QStringLiteral("plain %1").arg(kForged));
    ORNXLogClass("SomeFinder", QStringLiteral("class %1").arg(kForged));
    ORNXLog(nullptr, ORNXLogText::lines({QStringLiteral("head"), QStringLiteral("lines %1").arg(kForged)}));
    ORNXSystemLog(QStringLiteral("system %1").arg(kForged));
    ORNXLogRemoteEvent(nullptr, QStringLiteral("event %1").arg(kForged), false, QStringLiteral("TEST"));
    const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    ORNXLogRouteQtMessages();
    qWarning("qt %s", kForged.toUtf8().constData());
    qInstallMessageHandler(previous);
    // One kind past its burst, so that a summary quotes it (once the summaries of kinds that
    // earlier tests flooded are out).
    for (int i = 0; i < ORNXLogBudget::shared().limits().burstLines + 3; ++i)
        ORNXLog(nullptr, QStringLiteral("repeated %1").arg(kForged));
    EXPECT_TRUE(testing_support::runUntil(
        [&] {
            ORNXLog(nullptr, QStringLiteral("tick"));  // a line that lets due summaries out
            return log.text().contains("like \"repeated Forged\\n2026-12-17");
        },
        testing_support::scaledMs(10000)));

    const QByteArray file = log.text();
    const QByteArray stderrBytes = err.text();
    err.restore();
    for (const auto& [name, bytes] :
         {std::pair("log file", file), std::pair("standard error", stderrBytes)}) {
        SCOPED_TRACE(name);
        const QStringList problems = testing_support::logLineProblems(bytes);
        EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(bytes.contains(kFakeEntry.toUtf8() + "\n"));
    }
    const QByteArray escaped = kForgedEscaped.toUtf8();
    for (const char* road : {"plain ", "class ", "  | lines ", "event ", "qt ", "repeated "})
        EXPECT_TRUE(file.contains(road + escaped)) << road << "\n" << file.constData();
    EXPECT_TRUE(file.contains("\n  | lines "));
    for (const char* road :
         {"plain ", "system ", "event ", "sending log to s3. Type is TEST, log is  event "})
        EXPECT_TRUE(stderrBytes.contains(road + escaped)) << road << "\n" << stderrBytes.constData();
    EXPECT_FALSE(file.contains("system ")) << "the system log is standard error alone";
}

// The report carries the log files as they are, but a log of an older version may hold raw
// controls, and the user's description too: the report escapes them as the log does.
TEST(ORNXLogDoor, TheReportEscapesControlsOfOlderLogsAndOfTheDescription)
{
    const QString dir = testing_support::makeTempDir();
    ORNXLogger logger(ORNXLogger::Options{dir + QStringLiteral("/Orvantide"), dir, {}});
    logger.prepare();
    logger.prepare();  // the first start's file is now the previous log
    QFile previous(logger.lastLogPath());
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    previous.write("older line\x1b[2K\rfake\n" + kFakeEntry.toUtf8() + "\n");
    previous.close();
    ORNXLogUploader uploader(logger);
    const QString report = QString::fromUtf8(
        uploader.currentLogData(QStringLiteral("user"), QStringLiteral("black\x85screen\nline two")));
    EXPECT_TRUE(
        report.contains(QStringLiteral("\nolder line\\x1b[2K\\rfake\n") + kFakeEntry + QLatin1Char('\n')))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("black\\u0085screen\nline two")));
}

}  // namespace

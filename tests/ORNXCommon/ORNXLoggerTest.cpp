#include <gtest/gtest.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <atomic>
#include <memory>
#include <vector>

#include "ORNXCommon/ORNXLog.h"
#include "ORNXCommon/ORNXLogger.h"
#include "support/RunLoop.h"

// At namespace scope, so its logged class name is the plain "PolymorphicSender".
struct PolymorphicSender {
    virtual ~PolymorphicSender() = default;
};

namespace {

QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QStringList linesOf(const QString& path)
{
    return readFile(path).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A private logger on temporary folders, with a clock the test sets.
struct LoggerFixture : ::testing::Test {
    QString root = testing_support::makeTempDir();
    QString logDir = root + QStringLiteral("/Library/Orvantide");
    QString documents = root + QStringLiteral("/Documents");
    std::shared_ptr<std::atomic<qint64>> nowMs = std::make_shared<std::atomic<qint64>>(1'700'000'000'000);
    std::unique_ptr<ORNXLogger> logger;

    void SetUp() override
    {
        QDir().mkpath(documents);
        logger = std::make_unique<ORNXLogger>(ORNXLogger::Options{
            logDir, documents, [now = nowMs] { return QDateTime::fromMSecsSinceEpoch(now->load()); }});
    }
    QString stamp(qint64 ms) const
    {
        return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    }
    void log(const QString& message)
    {
        logger->logEntry(message);
        logger->flush();
    }
};

TEST_F(LoggerFixture, LineShowsTimeProcessThreadAndEntryWithOrWithoutSender)
{
    logger->prepare();
    int sender = 0;
    logger->logEntry(ORNXLogger::entryFor(QStringLiteral("plain message"), QString(), nullptr));
    logger->logEntry(
        ORNXLogger::entryFor(QStringLiteral("from a sender"), QStringLiteral("SenderClass"), &sender));
    logger->flush();

    const QString prefix =
        QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} %1\[%2:[0-9a-f]+\] )")
            .arg(QRegularExpression::escape(QString::fromLocal8Bit(program_invocation_short_name)))
            .arg(::getpid());
    const QStringList lines = linesOf(logger->currentLogPath());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(QRegularExpression(prefix + QStringLiteral("plain message$")).match(lines[0]).hasMatch())
        << lines[0].toStdString();
    const QString address = QString::number(quintptr(&sender), 16);
    EXPECT_TRUE(
        QRegularExpression(prefix + QStringLiteral(R"(\[SenderClass:0x%1\] from a sender$)").arg(address))
            .match(lines[1])
            .hasMatch())
        << lines[1].toStdString();
}

TEST_F(LoggerFixture, EachPrepareRotatesAndKeepsTwoEarlierLogs)
{
    for (const char* run : {"run A", "run B", "run C", "run D"}) {
        logger->prepare();
        log(QString::fromLatin1(run));
    }
    EXPECT_EQ(QDir(logDir).entryList(QDir::Files, QDir::Name),
              QStringList({"orvantide.log", "orvantide.log.1", "orvantide.log.2"}));
    EXPECT_TRUE(readFile(logger->currentLogPath()).endsWith(QStringLiteral("] run D\n")));
    EXPECT_TRUE(readFile(logger->lastLogPath()).endsWith(QStringLiteral("] run C\n")));
    EXPECT_TRUE(readFile(logger->oldLogPath()).endsWith(QStringLiteral("] run B\n")));
    EXPECT_EQ(linesOf(logger->oldLogPath()).size(), 1);
}

// A logger whose current file is bounded to a few kilobytes, quiet on standard error.
struct SizeBoundLoggerFixture : LoggerFixture {
    static constexpr uint64_t kBound = 4096;
    void SetUp() override
    {
        QDir().mkpath(documents);
        logger = std::make_unique<ORNXLogger>(ORNXLogger::Options{
            logDir, documents, [now = nowMs] { return QDateTime::fromMSecsSinceEpoch(now->load()); },
            kBound});
        logger->setStderrLoggingEnabled(false);
    }
    void logNumbered(int from, int to)
    {
        for (int i = from; i < to; ++i) logger->logEntry(QStringLiteral("numbered %1").arg(i));
        logger->flush();
    }
    // The numbers of the "numbered" lines of the files, oldest file first.
    std::vector<int> numbers(const QStringList& paths)
    {
        std::vector<int> all;
        static const QRegularExpression numbered(QStringLiteral("\\] numbered (\\d+)$"));
        for (const QString& path : paths)
            for (const QString& line : linesOf(path))
                if (const auto match = numbered.match(line); match.hasMatch())
                    all.push_back(match.captured(1).toInt());
        return all;
    }
};

TEST_F(SizeBoundLoggerFixture, TheCurrentFileRotatesBySizeKeepingTheNewestLinesInOrder)
{
    logger->prepare();
    constexpr int kLines = 2000;  // about 40 files' worth
    logNumbered(0, kLines);

    const QStringList files = QDir(logDir).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, QStringList({"orvantide.log", "orvantide.log.1", "orvantide.log.2"}));
    for (const QString& file : files)
        EXPECT_LE(QFileInfo(logDir + QLatin1Char('/') + file).size(), qint64(kBound)) << file.toStdString();
    // The newest lines, with none missing between the oldest kept and the last.
    const std::vector<int> kept =
        numbers({logger->oldLogPath(), logger->lastLogPath(), logger->currentLogPath()});
    ASSERT_GT(kept.size(), 100u);
    EXPECT_EQ(kept.back(), kLines - 1);
    for (size_t i = 1; i < kept.size(); ++i) ASSERT_EQ(kept[i], kept[i - 1] + 1) << "at " << i;
    // Each file after a rotation begins by saying where the log was before.
    for (const QString& path : {logger->lastLogPath(), logger->currentLogPath()}) {
        const QStringList lines = linesOf(path);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.front().contains(QStringLiteral("Log continues from orvantide.log.1")))
            << lines.front().toStdString();
    }
}

TEST_F(SizeBoundLoggerFixture, TheStartRotationStillRotatesOnceAndTheBoundHoldsAfterIt)
{
    logger->prepare();
    logNumbered(0, 100);  // past the bound once
    const QString before = readFile(logger->currentLogPath());
    ASSERT_TRUE(before.contains(QStringLiteral("Log continues from")));

    logger->prepare();  // the next start
    EXPECT_EQ(readFile(logger->lastLogPath()), before);
    EXPECT_EQ(readFile(logger->currentLogPath()), QString());
    logNumbered(100, 300);
    EXPECT_LE(QFileInfo(logger->currentLogPath()).size(), qint64(kBound));
    EXPECT_EQ(numbers({logger->lastLogPath(), logger->currentLogPath()}).back(), 299);

    // A file opened by name (not the current log) is never rotated.
    const QString other = root + QStringLiteral("/other.log");
    writeFile(other, "");
    ASSERT_TRUE(logger->openLogFileWithURL(other));
    logNumbered(300, 500);
    EXPECT_EQ(numbers({other}).size(), 200u);
    EXPECT_EQ(QDir(logDir).entryList(QDir::Files).size(), 3);
}

TEST_F(LoggerFixture, OlderNSLogBecomesOldestLogOnlyWhenNoPreviousLogExists)
{
    const QString olderLog = documents + QStringLiteral("/NSLog.txt");
    QDir().mkpath(logDir);

    // No previous log: the older log's text ends up as the oldest log.
    writeFile(olderLog, "older text\n");
    writeFile(logDir + QStringLiteral("/orvantide.log"), "current text\n");
    logger->prepare();
    EXPECT_FALSE(QFile::exists(olderLog));
    EXPECT_EQ(readFile(logger->oldLogPath()), QStringLiteral("older text\n"));
    EXPECT_EQ(readFile(logger->lastLogPath()), QStringLiteral("current text\n"));
    EXPECT_EQ(readFile(logger->currentLogPath()), QString());

    // A previous log exists: the older log is dropped and the rotation runs as usual.
    writeFile(olderLog, "dropped text\n");
    logger->prepare();
    EXPECT_FALSE(QFile::exists(olderLog));
    EXPECT_EQ(readFile(logger->oldLogPath()), QStringLiteral("current text\n"));
    EXPECT_EQ(readFile(logger->lastLogPath()), QString());
}

TEST_F(LoggerFixture, EntriesBeforePrepareWaitForTheNextEntryAndTakeItsTime)
{
    for (const char* early : {"early 1", "early 2", "early 3"}) logger->logEntry(QString::fromLatin1(early));
    logger->prepare();
    logger->flush();
    EXPECT_EQ(readFile(logger->currentLogPath()), QString())
        << "buffered entries are written only with a later one";

    nowMs->store(1'700'000'123'456);
    log(QStringLiteral("later"));
    const QStringList lines = linesOf(logger->currentLogPath());
    ASSERT_EQ(lines.size(), 4);
    const QStringList expected{"early 1", "early 2", "early 3", "later"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(lines[i].startsWith(stamp(1'700'000'123'456))) << lines[i].toStdString();
        EXPECT_TRUE(lines[i].endsWith(QStringLiteral("] ") + expected[i])) << lines[i].toStdString();
    }
}

TEST_F(LoggerFixture, BufferWithoutFileKeepsTheNewestEntriesAndReportsTheDropped)
{
    constexpr size_t kExtra = 5;
    for (size_t i = 0; i < ORNXLogger::kMaxUnsavedEntries + kExtra; ++i)
        logger->logEntry(QStringLiteral("entry %1").arg(i));
    logger->flush();
    EXPECT_EQ(logger->droppedEntryCount(), kExtra);

    logger->prepare();
    log(QStringLiteral("after prepare"));
    const QStringList lines = linesOf(logger->currentLogPath());
    ASSERT_EQ(size_t(lines.size()), ORNXLogger::kMaxUnsavedEntries + 2);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("WARNING: 5 earlier log entries were dropped")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("] entry 5")));
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("] after prepare")));
}

TEST_F(LoggerFixture, UncreatableFolderKeepsEntriesBuffered)
{
    writeFile(root + QStringLiteral("/Library"), "a file where the folder should be");
    logger->prepare();
    log(QStringLiteral("still buffered"));
    EXPECT_FALSE(QFile::exists(logger->currentLogPath()));
    EXPECT_EQ(logger->droppedEntryCount(), 0u);
}

TEST_F(LoggerFixture, RedirectSendsStandardErrorIntoTheLogAndStopsTheEcho)
{
    const int savedStderr = ::dup(STDERR_FILENO);
    ASSERT_GE(savedStderr, 0);
    const bool redirected = logger->redirectNSLog();
    log(QStringLiteral("logged once"));
    ::write(STDERR_FILENO, "raw stderr\n", 11);
    ::dup2(savedStderr, STDERR_FILENO);
    ::close(savedStderr);

    ASSERT_TRUE(redirected);
    EXPECT_TRUE(logger->isNSLogRedirected());
    const QString text = readFile(logger->currentLogPath());
    EXPECT_EQ(text.count(QStringLiteral("logged once")), 1) << "an echo would land in the file a second time";
    EXPECT_TRUE(text.contains(QStringLiteral("raw stderr")));
}

// The process logger behind ORNXLog (each test runs in its own process under CTest, so the
// logger is created here on the temporary home).
TEST(ORNXLogTest, RoutesThroughTheProcessLoggerWithSenderClassAndAddress)
{
    const QString home = testing_support::makeTempDir(true);
    ORNXLogger& logger = ORNXLogger::instance();
    if (!logger.logDirectory().startsWith(home))
        GTEST_SKIP() << "the process logger was created before this test";
    EXPECT_EQ(&logger, &ORNXLogger::instance());
    logger.prepare();
    PolymorphicSender sender;
    ORNXLog(&sender, QStringLiteral("object message"));
    ORNXLog(nullptr, QStringLiteral("bare message"));
    ORNXLogClass("SomeClass", QStringLiteral("class message"));
    logger.flush();

    const QString text = readFile(logger.currentLogPath());
    EXPECT_TRUE(text.contains(QStringLiteral("] [PolymorphicSender:0x%1] object message\n")
                                  .arg(QString::number(quintptr(&sender), 16))));
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral(R"(:[0-9a-f]+\] bare message\n)"))));
    EXPECT_TRUE(
        text.contains(QRegularExpression(QStringLiteral(R"(\] \[SomeClass:0x[0-9a-f]+\] class message\n)"))));
}

}  // namespace

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "QtPrinters.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/Value.h"
#include "support/ChildProcess.h"
#include "support/RunLoop.h"

namespace {

int fileMode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

class SettingsTest : public ::testing::Test {
protected:
    QString path = testing_support::makeTempDir() + QStringLiteral("/prefs/test.plist");
};

TEST_F(SettingsTest, ValuesKeepTheirTypesAcrossAReload)
{
    const QDateTime when(QDate(2023, 5, 6), QTime(7, 8, 9), Qt::UTC);
    const QVariantMap dict{{QStringLiteral("nested"), QVariantList{1, QStringLiteral("x")}}};
    {
        orv::Settings settings(path);
        settings.setValue(QStringLiteral("text"), QStringLiteral("1080"));
        settings.setValue(QStringLiteral("flag"), false);
        settings.setValue(QStringLiteral("count"), 42);  // an int is stored as a 64-bit integer
        settings.setValue(QStringLiteral("big"), std::numeric_limits<qint64>::min());
        settings.setValue(QStringLiteral("ratio"), 1.5);
        settings.setValue(QStringLiteral("blob"), QByteArray("\x00\x01", 2));
        settings.setValue(QStringLiteral("when"), when);
        settings.setValue(QStringLiteral("dict"), dict);
        settings.setValue(QStringLiteral("list"), QStringList{QStringLiteral("a"), QStringLiteral("b")});
        EXPECT_TRUE(settings.synchronize());
    }
    EXPECT_EQ(fileMode(path), 0600);
    // A real reader agrees it is an XML property list.
    const auto plistutil = testing_support::ChildProcess::run(QStringLiteral("plistutil"),
                                                              {"-i", path, "-f", "bin", "-o", "/dev/null"});
    EXPECT_TRUE(plistutil.finished);
    EXPECT_EQ(plistutil.exitCode, 0);

    orv::Settings reloaded(path);
    const struct {
        const char* key;
        QVariant expected;
    } cases[] = {
        {"text", QStringLiteral("1080")},
        {"flag", false},
        {"count", qint64(42)},
        {"big", std::numeric_limits<qint64>::min()},
        {"ratio", 1.5},
        {"blob", QByteArray("\x00\x01", 2)},
        {"when", when},
        {"dict", QVariantMap{{QStringLiteral("nested"), QVariantList{qint64(1), QStringLiteral("x")}}}},
        {"list", QVariantList{QStringLiteral("a"), QStringLiteral("b")}},
    };
    for (const auto& c : cases) {
        const QVariant v = reloaded.value(QString::fromLatin1(c.key));
        EXPECT_EQ(v.typeId(), c.expected.typeId()) << c.key;
        EXPECT_EQ(v, c.expected) << c.key;
    }
    EXPECT_EQ(reloaded.integerValue(QStringLiteral("count")), 42);
    EXPECT_EQ(reloaded.stringValue(QStringLiteral("count")), QStringLiteral("42"));
    EXPECT_EQ(reloaded.integerValue(QStringLiteral("text")), 1080);
    EXPECT_FALSE(reloaded.boolValue(QStringLiteral("flag")));
    EXPECT_EQ(reloaded.dataValue(QStringLiteral("blob")), QByteArray("\x00\x01", 2));
    EXPECT_EQ(reloaded.dictionaryValue(QStringLiteral("dict")).size(), 1);
    EXPECT_EQ(reloaded.arrayValue(QStringLiteral("list")).size(), 2);
    EXPECT_TRUE(reloaded.arrayValue(QStringLiteral("text")).isEmpty());  // wrong type reads empty
}

TEST_F(SettingsTest, FallsBackToRegisteredDefaults)
{
    orv::Settings settings(path);
    settings.registerDefaults(
        {{QStringLiteral("enableAudio"), true}, {QStringLiteral("videoStreamHeight"), 720}});
    EXPECT_TRUE(settings.boolValue(QStringLiteral("enableAudio")));
    EXPECT_FALSE(settings.contains(QStringLiteral("enableAudio")));
    EXPECT_EQ(settings.integerValue(QStringLiteral("videoStreamHeight")), 720);

    settings.setValue(QStringLiteral("enableAudio"), false);
    EXPECT_FALSE(settings.boolValue(QStringLiteral("enableAudio")));
    EXPECT_TRUE(settings.contains(QStringLiteral("enableAudio")));
    settings.setValue(QStringLiteral("enableAudio"), QVariant());  // an invalid value removes
    EXPECT_TRUE(settings.boolValue(QStringLiteral("enableAudio")));
    EXPECT_FALSE(settings.value(QStringLiteral("unknown")).isValid());
    EXPECT_EQ(settings.integerValue(QStringLiteral("unknown")), 0);
}

TEST_F(SettingsTest, AnnouncesChangesOnly)
{
    orv::Settings settings(path);
    QStringList announced;
    QObject::connect(&settings, &orv::Settings::changed, [&](const QString& key) { announced << key; });
    settings.setValue(QStringLiteral("a"), 1);
    settings.setValue(QStringLiteral("a"), 1);                    // same value: nothing changed
    settings.setValue(QStringLiteral("a"), QStringLiteral("1"));  // same text, other type: a change
    settings.remove(QStringLiteral("a"));
    settings.remove(QStringLiteral("a"));
    settings.setValue(QStringLiteral("bad"), QVariant::fromValue(QDir()));  // refused, no change
    EXPECT_EQ(announced, QStringList({"a", "a", "a"}));
    EXPECT_FALSE(settings.contains(QStringLiteral("bad")));
}

TEST_F(SettingsTest, ChangesReachTheFileWithoutSynchronize)
{
    orv::Settings settings(path);
    settings.setValue(QStringLiteral("k"), QStringLiteral("v"));
    const auto onDisk = [&] {
        const auto value = orv::Plist::readFile(path);
        return value && value->toMap().value(QStringLiteral("k")) == QStringLiteral("v");
    };
    EXPECT_TRUE(testing_support::runUntil(onDisk, 5000));
    EXPECT_EQ(fileMode(path), 0600);
}

TEST_F(SettingsTest, ConcurrentWritersLoseNothing)
{
    {
        orv::Settings settings(path);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < 200; ++i) {
                    settings.setValue(QStringLiteral("k%1_%2").arg(t).arg(i), i);
                    if (i % 50 == 0) settings.synchronize();
                    (void)settings.value(QStringLiteral("k0_0"));
                }
            });
        for (auto& t : threads) t.join();
    }  // destruction writes what is pending
    const auto stored = orv::Plist::readFile(path);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->toMap().size(), 800);
}

TEST_F(SettingsTest, AnUnreadableFileIsKeptAsideNotOverwritten)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a property list");
    file.close();
    orv::Settings settings(path);
    EXPECT_FALSE(settings.value(QStringLiteral("k")).isValid());
    settings.setValue(QStringLiteral("k"), 1);
    EXPECT_TRUE(settings.synchronize());
    QFile aside(path + QStringLiteral(".corrupt"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("not a property list"));
}

TEST(SettingsDomains, StandardAndSuiteLiveInTheConfigFolder)
{
    const QString home = testing_support::makeTempDir(true);
    orv::Settings& standard = orv::Settings::standard();
    EXPECT_EQ(standard.filePath(), home + QStringLiteral("/.config/Orvantide/orvantide.plist"));
    EXPECT_EQ(&orv::Settings::standard(), &standard);
    orv::Settings& suite = orv::Settings::suite(QStringLiteral("group.orvantide"));
    EXPECT_EQ(suite.filePath(), home + QStringLiteral("/.config/Orvantide/group.orvantide.plist"));
    EXPECT_EQ(orv::Settings::suite(QStringLiteral("../escape")).filePath(),
              home + QStringLiteral("/.config/Orvantide/_.._escape.plist"));
    suite.setValue(QStringLiteral("ONN.sessions"), QVariantList{});
    EXPECT_TRUE(suite.synchronize());
    EXPECT_EQ(fileMode(suite.filePath()), 0600);
    EXPECT_FALSE(standard.contains(QStringLiteral("ONN.sessions")));
}

constexpr char kChangeBeforeExit[] = "ORVANTIDE_TEST_SETTINGS_CHANGE_BEFORE_EXIT";

// Run as a child by the test below: changes a shared store and ends at once, long before the
// background write is due.
TEST(SettingsExitChild, ChangesAStoreAndEnds)
{
    if (!qEnvironmentVariableIsSet(kChangeBeforeExit)) GTEST_SKIP() << "only in the child";
    orv::Settings& settings = orv::Settings::suite(QStringLiteral("exit-test"));
    settings.setValue(QStringLiteral("lastWord"), QStringLiteral("kept"));
    std::printf("settings file: %s\n", qPrintable(settings.filePath()));
}

// The background writer's thread ends with the application object; a change it had not yet
// written is written as the process exits, not lost.
TEST(SettingsExitTest, AChangeJustBeforeExitIsWritten)
{
    const QString home = testing_support::makeTempDir();
    const auto result = testing_support::ChildProcess::run(
        QStringLiteral("env"), {QStringLiteral("%1=1").arg(QLatin1String(kChangeBeforeExit)),
                                QStringLiteral("ORVANTIDE_HOME=%1").arg(home),
                                QCoreApplication::applicationFilePath(),
                                QStringLiteral("--gtest_filter=SettingsExitChild.ChangesAStoreAndEnds")});
    ASSERT_TRUE(result.finished);
    ASSERT_EQ(result.exitCode, 0) << result.out.toStdString();
    const int at = result.out.indexOf("settings file: ");
    ASSERT_GE(at, 0) << result.out.toStdString();
    const QByteArray line = result.out.mid(at + int(strlen("settings file: "))).split('\n').first();
    const QString file = QString::fromLocal8Bit(line);
    ASSERT_TRUE(file.startsWith(home)) << line.constData();
    orv::Settings reread(file);
    EXPECT_EQ(reread.value(QStringLiteral("lastWord")).toString(), QStringLiteral("kept"));
}

}  // namespace

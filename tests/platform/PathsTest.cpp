#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "QtPrinters.h"
#include "platform/Paths.h"
#include "support/RunLoop.h"

namespace {

struct stat statOf(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

TEST(Paths, FollowTheHomeOverride)
{
    const QString home = testing_support::makeTempDir(true);
    EXPECT_EQ(orv::Paths::library(), home + QStringLiteral("/.local/share/Orvantide"));
    EXPECT_EQ(orv::Paths::applicationSupport(), home + QStringLiteral("/.local/share"));
    EXPECT_EQ(orv::Paths::config(), home + QStringLiteral("/.config/Orvantide"));
    EXPECT_EQ(orv::Paths::cache(), home + QStringLiteral("/.cache/Orvantide"));
    EXPECT_EQ(orv::Paths::documents(), home + QStringLiteral("/Documents"));
    // Run from the build, the bundle is the source tree's resources.
    EXPECT_EQ(QDir(orv::Paths::bundle()).canonicalPath(),
              QDir(testing_support::sourceDir() + QStringLiteral("/resources")).canonicalPath());
}

TEST(Paths, PrivateTempIsOursAndClosedToOthers)
{
    const QString home = testing_support::makeTempDir(true);
    const QString temp = orv::Paths::privateTemp();
    ASSERT_FALSE(temp.isEmpty());
    struct stat st = statOf(temp);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(orv::Paths::privateTemp(), temp);

    // A usual place that others can read is not used; a fresh private folder is.
    ASSERT_EQ(::chmod(QFile::encodeName(temp).constData(), 0755), 0);
    const QString fallback = orv::Paths::privateTemp();
    ASSERT_FALSE(fallback.isEmpty());
    EXPECT_NE(fallback, temp);
    st = statOf(fallback);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    QDir(fallback).removeRecursively();

    // Nor is a symbolic link planted in its place.
    const QString home2 = testing_support::makeTempDir(true);
    ASSERT_EQ(::symlink(QFile::encodeName(home).constData(), QFile::encodeName(home2 + "/tmp").constData()),
              0);
    const QString notTheLink = orv::Paths::privateTemp();
    EXPECT_NE(notTheLink, home2 + QStringLiteral("/tmp"));
    EXPECT_FALSE(notTheLink.isEmpty());
}

TEST(Paths, EnsureDir)
{
    const QString base = testing_support::makeTempDir();
    EXPECT_TRUE(orv::Paths::ensureDir(base + QStringLiteral("/a/b/c")));
    EXPECT_TRUE(QFileInfo(base + QStringLiteral("/a/b/c")).isDir());
    EXPECT_TRUE(orv::Paths::ensureDir(base + QStringLiteral("/a/b/c")));  // already there
    EXPECT_TRUE(orv::Paths::ensureDir(base + QStringLiteral("/p"), true));
    EXPECT_EQ(statOf(base + QStringLiteral("/p")).st_mode & 07777, 0700u);
    QFile file(base + QStringLiteral("/file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(orv::Paths::ensureDir(base + QStringLiteral("/file")));
    EXPECT_FALSE(orv::Paths::ensureDir(QString()));
}

}  // namespace

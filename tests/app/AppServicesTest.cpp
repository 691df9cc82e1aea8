// The application's class services and what it would send to the maker's services: the
// private folders, the attribution request and the analytics hit, and the bulletin's links.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUrlQuery>

#include "app/core/AnalyticsTracker.h"
#include "app/core/AppDelegate.h"
#include "app/core/AttributionTracker.h"
#include "app/core/ServiceRequest.h"
#include "app/core/UpdateFeed.h"
#include "app/ui/BulletinView.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "support/RunLoop.h"

namespace {

TEST(AppDelegateTest, PrivateTemporaryFolderAndMediaFolder)
{
    const QString folder = AppDelegate::temporaryDirectory();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(AppDelegate::temporaryDirectory(), folder) << "one folder per run";
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(QLatin1String("net.orvant.Orvantide.")));
    // Remuxed films are as large as the films: the user's cache folder, not the small
    // memory-backed runtime folder.
    EXPECT_EQ(QFileInfo(folder).absolutePath(), orv::Paths::cache());

    const QString media = folder + QStringLiteral("/MediaFiles");
    QFile blocker(media);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(AppDelegate::httpServerRootDirectory(), media) << "a file in the way is replaced by the folder";
    EXPECT_TRUE(QFileInfo(media).isDir());
    EXPECT_EQ(AppDelegate::httpServerRootDirectory(), media);
}

// Folders of runs that ended without removing theirs (a crash, a kill) are removed; a living
// run's folder, a folder still being made and anything else in the cache are left alone.
TEST(AppDelegateTest, FoldersLeftByEndedRunsAreRemoved)
{
    const QString base = testing_support::makeTempDir(false);
    const auto make = [&](const QString& name, bool withLock) {
        const QString path = base + QLatin1Char('/') + name;
        EXPECT_TRUE(QDir().mkpath(path + QStringLiteral("/MediaFiles")));
        QFile copy(path + QStringLiteral("/MediaFiles/media1.mp4"));
        EXPECT_TRUE(copy.open(QIODevice::WriteOnly));
        if (withLock) {
            QFile lock(path + QStringLiteral("/.lock"));
            EXPECT_TRUE(lock.open(QIODevice::WriteOnly));
        }
        return path;
    };
    const QString ended = make(QStringLiteral("net.orvant.Orvantide.ended1"), true);
    const QString living = make(QStringLiteral("net.orvant.Orvantide.alive1"), true);
    const QString beingMade = make(QStringLiteral("net.orvant.Orvantide.new123"), false);
    const QString other = make(QStringLiteral("thumbnails"), true);
    // The living run holds its lock (another open file description, as another process has).
    const int held = ::open(QFile::encodeName(living + QStringLiteral("/.lock")).constData(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    AppDelegate::removeLeftoverTemporaryFolders(base);
    EXPECT_FALSE(QFileInfo::exists(ended));
    EXPECT_TRUE(QFileInfo::exists(living + QStringLiteral("/MediaFiles/media1.mp4")));
    EXPECT_TRUE(QFileInfo::exists(beingMade));
    EXPECT_TRUE(QFileInfo::exists(other));
    ::close(held);
    AppDelegate::removeLeftoverTemporaryFolders(base);
    EXPECT_FALSE(QFileInfo::exists(living)) << "its run has ended now";
}

TEST(AttributionTrackerTest, RequestCarriesNoHardwareOrAdvertisingIds)
{
    const QVariantMap install =
        AttributionTracker::requestBody(QStringLiteral("install"), QStringLiteral("app-1"),
                                        QStringLiteral("203.0.113.9"), QStringLiteral("2.3"));
    EXPECT_EQ(install.value(QStringLiteral("action")), QStringLiteral("install"));
    EXPECT_EQ(install.value(QStringLiteral("kochava_app_id")), QStringLiteral("app-1"));
    EXPECT_EQ(install.value(QStringLiteral("kochava_device_id")), QStringLiteral("null"));
    const QVariantMap data = install.value(QStringLiteral("data")).toMap();
    EXPECT_EQ(data.value(QStringLiteral("origination_ip")), QStringLiteral("203.0.113.9"));
    EXPECT_EQ(data.value(QStringLiteral("app_version")), QStringLiteral("2.3"));
    EXPECT_FALSE(data.contains(QStringLiteral("event_name")));
    const QByteArray json = QJsonDocument::fromVariant(install).toJson();
    for (const char* forbidden : {"device_ids", "MAC", "idfa"})
        EXPECT_FALSE(json.contains(forbidden)) << forbidden;

    const QVariantMap other =
        AttributionTracker::requestBody(QStringLiteral("purchase"), QStringLiteral("app-1"),
                                        QStringLiteral("203.0.113.9"), QStringLiteral("2.3"));
    EXPECT_EQ(other.value(QStringLiteral("action")), QStringLiteral("event"));
    EXPECT_EQ(other.value(QStringLiteral("data")).toMap().value(QStringLiteral("event_name")),
              QStringLiteral("purchase"));
    EXPECT_EQ(AttributionTracker::sentKey(QStringLiteral("install")), QStringLiteral("event_install"));

    // Without the endpoints nothing is sent, and so the event is not marked as sent.
    AttributionTracker::registerEvent(QStringLiteral("install"));
    EXPECT_FALSE(orv::Settings::standard().value(QStringLiteral("event_install")).toBool());
}

TEST(AnalyticsTrackerTest, HitHoldsTheEventOnly)
{
    const QUrlQuery hit(QString::fromUtf8(AnalyticsTracker::hitFor(
        QStringLiteral("T-1"), QStringLiteral("c-1"), QStringLiteral("App Launch"), QString())));
    EXPECT_EQ(hit.queryItemValue(QStringLiteral("t")), QStringLiteral("event"));
    EXPECT_EQ(hit.queryItemValue(QStringLiteral("ea"), QUrl::FullyDecoded), QStringLiteral("App Launch"));
    EXPECT_TRUE(hit.hasQueryItem(QStringLiteral("el")));
    EXPECT_EQ(hit.queryItemValue(QStringLiteral("el")), QString()) << "no label is sent as an empty one";
    EXPECT_EQ(hit.queryItemValue(QStringLiteral("ev")), QStringLiteral("0"));
    EXPECT_EQ(hit.queryItems().size(), 8);
}

TEST(ServiceRequestTest, OnlyHttpsEndpointsAreContacted)
{
    auto& settings = orv::Settings::standard();
    const std::vector<std::pair<const char*, bool>> cases = {
        {"", false},
        {"http://news.example/bulletin.json", false},
        {"file:///etc/passwd", false},
        {"https:///nohost", false},
        {"https://news.example/bulletin.json", true},
    };
    for (const auto& [value, usable] : cases) {
        settings.setValue(QStringLiteral("TestEndpoint"), QString::fromLatin1(value));
        EXPECT_EQ(!ServiceRequest::endpoint("TestEndpoint").isEmpty(), usable) << value;
    }
    settings.remove(QStringLiteral("TestEndpoint"));
    EXPECT_FALSE(ServiceRequest::start(QUrl(QStringLiteral("http://127.0.0.1:9/")), "GET", {}, {}, {}));
}

TEST(BulletinViewTest, OnlyWebLinksOpenOutside)
{
    const std::vector<std::pair<const char*, bool>> cases = {
        {"https://news.example/more", true},
        {"http://news.example/more", true},
        {"file:///home/user/.ssh/id_rsa", false},
        {"javascript:alert(1)", false},
        {"smb://server/share", false},
        {"https:relative", false},
    };
    for (const auto& [link, openable] : cases)
        EXPECT_EQ(BulletinView::isOpenableLink(QUrl(QString::fromLatin1(link))), openable) << link;
}

}  // namespace

namespace {

TEST(UpdateFeedTest, NewestReleaseWithAWebPage)
{
    const QByteArray appcast = R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
<channel>
 <item><title>2.9</title><link>https://orvant.example/2.9</link>
   <enclosure url="https://dl.example/2.9.dmg" sparkle:shortVersionString="2.9" sparkle:version="290"/></item>
 <item><title>2.10</title><link>https://orvant.example/2.10</link>
   <sparkle:shortVersionString>2.10</sparkle:shortVersionString></item>
 <item><title>3.0 without page</title><enclosure url="https://dl.example/3.0.dmg" sparkle:shortVersionString="3.0"/></item>
 <item><title>4.0 with a local page</title><link>file:///tmp/x</link>
   <enclosure sparkle:shortVersionString="4.0"/></item>
</channel></rss>)";
    const auto newest = UpdateFeed::newestRelease(appcast);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->version, QStringLiteral("2.10"));
    EXPECT_EQ(newest->page, QUrl(QStringLiteral("https://orvant.example/2.10")));
    EXPECT_FALSE(UpdateFeed::newestRelease("<rss><channel><item>"));
    EXPECT_FALSE(UpdateFeed::newestRelease("not xml"));

    const std::vector<std::tuple<const char*, const char*, bool>> versions = {
        {"2.10", "2.9", true},  {"2.9", "2.10", false}, {"2.3", "2.3", false},
        {"2.3.1", "2.3", true}, {"3", "2.99", true},    {"2.3", "2.3.0", false},
    };
    for (const auto& [candidate, current, newer] : versions)
        EXPECT_EQ(UpdateFeed::isNewer(QString::fromLatin1(candidate), QString::fromLatin1(current)), newer)
            << candidate << " vs " << current;
    EXPECT_FALSE(UpdateFeed::isConfigured()) << "no feed by default";
}

}  // namespace

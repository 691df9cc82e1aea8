// The play path from a URL to the playlist posted to the current renderer controller: a local
// file is served by the embedded HTTP server (on loopback here) under its own URL.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>

#include "ORNXCommon/ORNXNotificationNames.h"
#include "ORNXCommon/ORNXSDKFacade.h"
#include "ORNXModel/MediaItems/ORNXMediaItem.h"
#include "ORNXModel/MediaItems/ORNXMediaItemResource.h"
#include "ORNXModel/MediaItems/ORNXMediaPlayList.h"
#include "ORNXModel/MediaItems/ORNXMediaType.h"
#include "facade/ORNXMoviePlayerObserver.h"
#include "facade/ORNXServiceControl.h"
#include "facade/Orvantide.h"
#include "facade/OrvantidePrivate.h"
#include "fakes/FakeOrvantideDelegate.h"
#include "platform/NotificationCenter.h"
#include "server/http/ORNXHTTPServer.h"
#include "server/http/ORNXServedFiles.h"
#include "support/RunLoop.h"

namespace {

class ServerOnly : public ORNXServiceControl {
public:
    explicit ServerOnly(std::shared_ptr<ORNXHTTPServer> server) : server_(std::move(server)) {}
    std::shared_ptr<ORNXHTTPServer> httpServer() const override { return server_; }
    void refreshDevices() override {}
    void lookForKnownDevices() override {}
    void stopDeviceDiscovery() override {}
    void refresh() override {}
    void terminateAllServices() override {}

private:
    std::shared_ptr<ORNXHTTPServer> server_;
};

class StartWatchingDelegate : public FakeOrvantideDelegate {
public:
    bool willStartPlayURL(const QUrl& url) override
    {
        urls.append(url);
        return true;
    }
    QList<QUrl> urls;
};

class MoviePlayerObserver : public ::testing::Test {
protected:
    void SetUp() override
    {
        home_ = testing_support::makeTempDir(true);
        delegate_ = std::make_shared<StartWatchingDelegate>();
        OrvantidePrivate::sharedInstance().setDelegate(delegate_);
        Orvantide::installSDKFacade();
        server_ = ORNXHTTPServer::create();
        server_->setListenAddress(QHostAddress::LocalHost);
        server_->setPortRange(0, 0);
        ASSERT_TRUE(server_->start());
        ORNXServiceControl::install(std::make_shared<ServerOnly>(server_));
        orv::NotificationCenter::defaultCenter().addObserver(
            this, ORNX_SET_RENDERER_PLAYLIST, [this](const orv::Notification& n) {
                posted_.push_back(std::static_pointer_cast<ORNXMediaPlayList>(n.object));
            });
    }
    void TearDown() override
    {
        orv::NotificationCenter::defaultCenter().removeObserver(this);
        ORNXServiceControl::install(nullptr);
        server_->stop();
        OrvantidePrivate::sharedInstance().setDelegate(nullptr);
        ORNXSDKFacade::install(nullptr);
        testing_support::runMainThreadUntilIdle();
    }
    std::shared_ptr<ORNXMediaItem> transfer(const QUrl& url, const QString& location, double duration = 0)
    {
        ORNXMoviePlayerObserver::sharedInstance().transferPlaybackToCurrentRenderer(url, 0, duration,
                                                                                    location, nullptr);
        testing_support::runMainThreadUntilIdle();
        EXPECT_EQ(posted_.size(), 1u);
        if (posted_.empty()) return nullptr;
        EXPECT_EQ(posted_.back(), ORNXMoviePlayerObserver::sharedInstance().standalonePlaylist());
        return posted_.back()->itemAtIndex(0);
    }

    QString home_;
    std::shared_ptr<StartWatchingDelegate> delegate_;
    std::shared_ptr<ORNXHTTPServer> server_;
    std::vector<std::shared_ptr<ORNXMediaPlayList>> posted_;
};

TEST_F(MoviePlayerObserver, ALocalFileIsServedAloneFromItsFolder)
{
    const QString folder = home_ + QStringLiteral("/Movies");
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/clip.mp4"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not really a movie");
    file.close();

    const auto item = transfer(QUrl::fromLocalFile(file.fileName()), folder, 12.5);
    ASSERT_TRUE(item);
    EXPECT_EQ(server_->documentRoot(), folder);
    EXPECT_EQ(item->uri(), server_->serverURL().toString() + QStringLiteral("/clip.mp4"));
    EXPECT_EQ(item->objectID(), item->uri());
    EXPECT_EQ(item->explicitFilename(), QStringLiteral("clip.mp4"));
    EXPECT_EQ(item->mediaType(), ORNXMediaTypeVideo);
    EXPECT_EQ(item->title(), QStringLiteral("Orvantide"));
    EXPECT_EQ(item->mainResource()->duration(), 12);
    EXPECT_EQ(server_->servedFiles()->count(), 1u) << "only the file, not its folder";
    EXPECT_TRUE(server_->servedFiles()->containsResolved(ORNXServedFiles::resolvedPath(file.fileName())));
    EXPECT_EQ(delegate_->urls, QList<QUrl>{QUrl(*item->uri())});
}

// The mirroring stream is no file: the server's document root stays where it was (never the
// file-system root).
TEST_F(MoviePlayerObserver, TheMirroringStreamLeavesTheServerAlone)
{
    const QString rootBefore = server_->documentRoot();
    const auto item = transfer(QUrl(QStringLiteral("mirror://OurScreen")), QStringLiteral("/"));
    ASSERT_TRUE(item);
    EXPECT_EQ(server_->documentRoot(), rootBefore);
    EXPECT_NE(server_->documentRoot(), QStringLiteral("/"));
    EXPECT_EQ(item->uri(), QUrl(QStringLiteral("mirror://OurScreen")).toString());
    EXPECT_EQ(item->explicitFilename(), QStringLiteral("dummy.ts"));
    EXPECT_EQ(item->mediaType(), ORNXMediaTypeVideo);
    const auto playlist = posted_.back();
    EXPECT_EQ(playlist->currentTrackPosition(), 0);
    EXPECT_TRUE(playlist->seekAtStart());
    EXPECT_EQ(playlist->currentMediaIndex(), 0);
    EXPECT_EQ(server_->servedFiles()->count(), 0u);
}

TEST_F(MoviePlayerObserver, AFileOutsideItsLocationGetsNoURL)
{
    const QString outside = home_ + QStringLiteral("/elsewhere/clip.mp4");
    QDir().mkpath(home_ + QStringLiteral("/elsewhere"));
    QDir().mkpath(home_ + QStringLiteral("/Movies"));
    const auto item = transfer(QUrl::fromLocalFile(outside), home_ + QStringLiteral("/Movies"));
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->uri().has_value() && !item->uri()->isEmpty());
    EXPECT_EQ(server_->servedFiles()->count(), 0u);
}

TEST(MoviePlayerPlaylist, NamesAndTypesTheItem)
{
    struct Row {
        const char* url;
        double duration;
        const char* fileName;
        int32_t mediaType;
        int64_t seconds;
    };
    const Row rows[] = {
        {"http://10.0.0.9/p/photo.jpg", 0, "plaatje.jpg", ORNXMediaTypePhoto, 0},
        {"http://10.0.0.9/p/PHOTO.JPG", 0, "PHOTO.JPG", ORNXMediaTypeVideo, 0},
        {"http://10.0.0.9/live", 0, "dummy.ts", ORNXMediaTypeVideo, 0},
        {"http://10.0.0.9/a%20b.mkv?x=1", 0, "a b.mkv", ORNXMediaTypeVideo, 0},
        {"http://10.0.0.9/movie.mp4", 5400.9, "movie.mp4", ORNXMediaTypeVideo, 5400},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.url);
        const auto playlist = ORNXMoviePlayerObserver::sharedInstance().mediaPlayListWithURL(
            QUrl(QString::fromLatin1(r.url)), 7, r.duration, QStringLiteral("T"), nullptr);
        ASSERT_EQ(playlist->count(), 1u);
        const auto item = playlist->itemAtIndex(0);
        EXPECT_EQ(item->explicitFilename(), QString::fromLatin1(r.fileName));
        EXPECT_EQ(item->mediaType(), r.mediaType);
        EXPECT_EQ(item->mainResource()->duration(), r.seconds);
        EXPECT_EQ(playlist->currentTrackPosition(), 7);
        EXPECT_EQ(playlist->playlistType(), 0);
    }
    const auto none =
        ORNXMoviePlayerObserver::sharedInstance().mediaPlayListWithURL(QUrl(), 0, 0, {}, nullptr);
    EXPECT_FALSE(none->itemAtIndex(0)->uri().has_value() && !none->itemAtIndex(0)->uri()->isEmpty());
}

TEST(MoviePlayerPlaylist, TitleFollowsTheHost)
{
    const std::pair<const char*, const char*> rows[] = {
        {"net.marrowapps.tessaview.mac", "Tessaview"},  {"x.net.marrowapps.clipmarrowmac", "Clipmarrow"},
        {"net.marrowapps.Snapmarrow", "Snapmarrow"},    {"net.marrowapps.snapmarrow", "Orvantide"},
        {"net.marrowapps.festmarrowios", "Festmarrow"}, {"org.orvantide.desktop", "Orvantide"},
    };
    for (const auto& [identifier, title] : rows)
        EXPECT_EQ(ORNXMoviePlayerObserver::titleForBundleIdentifier(QString::fromLatin1(identifier)),
                  QString::fromLatin1(title))
            << identifier;
}

}  // namespace

// DIDL-Lite writing and reading of media items, as sent to and read from renderers.
#include <gtest/gtest.h>

#include "ORNXModel/MediaItems/ORNXMediaItem.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "fakes/FakeRendererController.h"

namespace {

const QString kHeader = QStringLiteral(
    "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
    "xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">");
const QString kUrlWithQuery = QStringLiteral("http://10.0.0.2:8080/a.mp4?x=1&y=2");

ORNXMediaItemRef videoItem()
{
    auto item = ORNXMediaItem::createWithUri(kUrlWithQuery, QStringLiteral("Clip"), 95);
    item->setObjectID(QStringLiteral("a_b"));
    item->setMediaType(ORNXMediaTypeVideo);
    item->mainResource()->setContentType(QStringLiteral("video/mp4"));
    item->mainResource()->setDLNA_PN(QStringLiteral("*"));
    return item;
}

ORNXMediaItemRef photoItem()
{
    auto item = ORNXMediaItem::createWithUri(QStringLiteral("http://h/p.jpg"), QStringLiteral("P"));
    item->setMediaType(ORNXMediaTypePhoto);
    return item;
}

std::shared_ptr<FakeRendererController> renderer(const QString& alias, const QStringList& workarounds = {})
{
    auto device = std::make_shared<ORNXRendererDevice>();
    device->setAlias(alias);
    return std::make_shared<FakeRendererController>(device, workarounds);
}

// The whole text is pinned: televisions were tuned against these bytes, the triple escape of
// "&" in the resource URL above all.
TEST(ORNXMediaItemDidl, VideoDidlIsPinnedByteForByte)
{
    const QString didl =
        videoItem()->getDidlForURI(kUrlWithQuery, static_cast<ORNXRendererController*>(nullptr));
    EXPECT_EQ(didl, kHeader +
                        "<item id=\"orvantide.mediatype.video_a\\_b\" parentID=\"0\" restricted=\"0\">"
                        "<dc:title>Clip</dc:title><upnp:author role=\"ServiceType\">Generic</upnp:author>"
                        "<upnp:class>object.item.videoItem</upnp:class>"
                        "<res duration=\"0:01:35.000\" protocolInfo=\"http-get:*:video/mp4:*\">"
                        "http://10.0.0.2:8080/a.mp4?x=1&amp;amp;amp;y=2</res></item></DIDL-Lite>");
}

TEST(ORNXMediaItemDidl, AmpersandIsEscapedOnceWithUnescapeURLInDidl)
{
    auto item = videoItem();
    const QString plain = item->getDidlForURI(kUrlWithQuery, renderer("SamsungTV").get());
    EXPECT_TRUE(plain.contains(">http://10.0.0.2:8080/a.mp4?x=1&amp;amp;amp;y=2</res>"))
        << plain.toStdString();
    const QString unescaped =
        item->getDidlForURI(kUrlWithQuery, renderer("SamsungTV", {"UnescapeURLInDidl"}).get());
    EXPECT_TRUE(unescaped.contains(">http://10.0.0.2:8080/a.mp4?x=1&amp;y=2</res>"))
        << unescaped.toStdString();
    EXPECT_EQ(item->didl(), unescaped);  // the last text is kept
}

TEST(ORNXMediaItemDidl, DurationByMediaTypeAndAlias)
{
    struct Case {
        bool photo;
        const char* alias;
        const char* expected;  // nullptr: no duration attribute
    } cases[] = {{true, "TCLTV", "23:00:00.000"},
                 {true, "SamsungTV", nullptr},
                 {true, "PanasonicTV", "23:00:00.000"},
                 {false, "SamsungTV", "0:01:35.000"},
                 {false, "LGDLNATV", "0:01:35.000"}};
    for (const Case& c : cases) {
        auto item = c.photo ? photoItem() : videoItem();
        const QString didl = item->getDidlForURI(QStringLiteral("http://h/x"), renderer(c.alias).get());
        if (c.expected)
            EXPECT_TRUE(didl.contains(QStringLiteral("duration=\"%1\"").arg(c.expected)))
                << c.alias << didl.toStdString();
        else
            EXPECT_FALSE(didl.contains("duration=")) << c.alias;
    }
}

TEST(ORNXMediaItemDidl, NoSemicolonWorkaroundDropsTheTrailingSemicolonOfProtocolInfo)
{
    auto item = videoItem();
    item->mainResource()->setDLNA_PN(QStringLiteral("DLNA.ORG_OP=01;"));
    const QString kept = item->getDidlForURI(QStringLiteral("http://h/x"), renderer("SonyTV").get());
    EXPECT_TRUE(kept.contains("protocolInfo=\"http-get:*:video/mp4:DLNA.ORG_OP=01;\">"));
    const QString dropped = item->getDidlForURI(QStringLiteral("http://h/x"),
                                                renderer("SonyTV", {"NoSemicolonInProtocolInfo"}).get());
    EXPECT_TRUE(dropped.contains("protocolInfo=\"http-get:*:video/mp4:DLNA.ORG_OP=01\">"))
        << dropped.toStdString();
}

TEST(ORNXMediaItemDidl, ItemWithoutObjectIDOrClassGetsNullIDAndClassFromFilename)
{
    auto item = ORNXMediaItem::createWithUri(QStringLiteral("http://h/song.mp3"), QStringLiteral("S"));
    const QString didl = item->getDidlForURI(QStringLiteral("http://h/song.mp3"), ORNXDidlRendererInfo());
    EXPECT_TRUE(didl.contains("id=\"orvantide.mediatype.unknown_(null)\" parentID=\"0\""));
    EXPECT_TRUE(didl.contains("<upnp:class>object.item.audioItem.musicTrack</upnp:class>"));
    EXPECT_TRUE(didl.contains("protocolInfo=\"http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;"));
    EXPECT_EQ(item->mediaType(), ORNXMediaTypeAudio);  // set from the class it wrote
}

TEST(ORNXMediaItemDidl, LocalMediaServerItemKeepsItsStoredDidl)
{
    auto item = videoItem();
    item->setAppType(ORNXAppTypeLocalMediaServer);
    item->setDidl(QStringLiteral("<stored/>"));
    EXPECT_EQ(item->getDidlForURI(QStringLiteral("http://other/"), renderer("TCLTV").get()), "<stored/>");
}

TEST(ORNXMediaItemDidl, MetadataReadsBackMediaTypeAndObjectID)
{
    const QString didl = videoItem()->getDidlForURI(QStringLiteral("http://h/x.mp4"), ORNXDidlRendererInfo());
    const auto back = ORNXMediaItem::createWithMetadata(didl);
    EXPECT_EQ(back->mediaType(), ORNXMediaTypeVideo);
    EXPECT_EQ(back->objectID(), QStringLiteral("a_b"));
    EXPECT_EQ(back->title(), QStringLiteral("Clip"));
    EXPECT_EQ(back->mainResource()->duration(), 95);
    EXPECT_EQ(back->mainResource()->codec(), ORNXCodec::anyCodec());
    EXPECT_EQ(back->appType(), ORNXAppTypeGeneric);
    EXPECT_FALSE(back->shareable());
    EXPECT_TRUE(back->didl().has_value());
}

QString metadata(const QString& id, const QString& upnpClass, const QString& extra = {})
{
    return kHeader + QStringLiteral(
                         "<item id=\"%1\" parentID=\"p\" restricted=\"1\"><dc:title>T</dc:title>"
                         "<upnp:class>%2</upnp:class>%3</item></DIDL-Lite>")
                         .arg(id, upnpClass, extra);
}

TEST(ORNXMediaItemDidl, MetadataFromOtherServersTakesTheTypeFromTheClass)
{
    struct Case {
        const char* upnpClass;
        bool stream;
        int32_t expected;
    } cases[] = {{"object.item.audioItem.musicTrack", false, 2},
                 {"object.item.videoItem.movie", false, 1},
                 {"object.item.imageItem.photo", false, 4},
                 {"object.container.album", false, 8},
                 {"object.item", false, 0},
                 {"object.item.videoItem.movie", true, 257}};
    for (const Case& c : cases) {
        if (c.stream) {
            ORNXMediaItem item;
            item.setIsStream(true);
            item.setMediaTypeFromUPnPClass(QString::fromLatin1(c.upnpClass));
            EXPECT_EQ(item.mediaType(), c.expected);
            continue;
        }
        const auto item = ORNXMediaItem::createWithMetadata(metadata("64$1_2", c.upnpClass));
        EXPECT_EQ(item->mediaType(), c.expected) << c.upnpClass;
        EXPECT_EQ(item->objectID(), QStringLiteral("64$1_2"));
        EXPECT_TRUE(item->restricted());
    }
}

TEST(ORNXMediaItemDidl, DateNeedsThreeParts)
{
    const auto full = ORNXMediaItem::createWithMetadata(
        metadata("1", "object.item", "<dc:date>2012-05-03T10:00:00</dc:date>"));
    ASSERT_TRUE(full->date());
    EXPECT_EQ(full->date()->date(), QDate(2012, 5, 3));
    const auto year =
        ORNXMediaItem::createWithMetadata(metadata("1", "object.item", "<dc:date>2012</dc:date>"));
    EXPECT_FALSE(year->date());
}

TEST(ORNXMediaItemDidl, YouTubeMetadataWithARawAmpersandKeepsIt)
{
    const QString text =
        kHeader +
        "<item id=\"y\" parentID=\"0\" restricted=\"0\"><dc:title>V</dc:title>"
        "<upnp:author role=\"ServiceType\">YouTube</upnp:author>"
        "<upnp:class>object.item.videoItem</upnp:class>"
        "<res protocolInfo=\"http-get:*:video/mp4:*\">http://yt/v?a=1&b=2</res></item></DIDL-Lite>";
    const auto item = ORNXMediaItem::createWithMetadata(text);
    EXPECT_EQ(item->uri(), QStringLiteral("http://yt/v?a=1&b=2"));
    EXPECT_EQ(item->appType(), ORNXAppTypeYouTube);
}

TEST(ORNXMediaItemDidl, MetadataThatCannotBeReadGivesAPlainItem)
{
    for (const QString& text : {QString(), QStringLiteral(""), QStringLiteral("<DIDL-Lite><item>"),
                                QStringLiteral("<!DOCTYPE x [<!ENTITY e \"boom\">]><DIDL-Lite/>")}) {
        const auto item =
            ORNXMediaItem::createWithMetadata(text.isNull() ? std::nullopt : std::optional(text));
        EXPECT_EQ(item->itemResourcesCount(), 0);
        EXPECT_EQ(item->title(), std::nullopt);
        EXPECT_TRUE(item->loggedIn());
    }
}

TEST(ORNXMediaItemDidl, PhotoIconIsTheThumbnailRendition)
{
    const QString text =
        kHeader +
        "<item id=\"p\" parentID=\"0\" restricted=\"0\"><dc:title>P</dc:title>"
        "<upnp:class>object.item.imageItem.photo</upnp:class>"
        "<res protocolInfo=\"http-get:*:image/jpeg:DLNA.ORG_PN=JPEG_LRG\">http://h/l.jpg</res>"
        "<res protocolInfo=\"http-get:*:image/jpeg:DLNA.ORG_PN=JPEG_TN\">http://h/t.jpg</res>"
        "</item></DIDL-Lite>";
    const auto item = ORNXMediaItem::createWithMetadata(text);
    EXPECT_EQ(item->iconUri(), QStringLiteral("http://h/t.jpg"));
    EXPECT_EQ(item->mainResource()->DLNA_PN(), QStringLiteral("JPEG_LRG"));
}

TEST(ORNXMediaItemDidl, DlnaExtensionsAreCompletedAndTrimmed)
{
    const QString common = ORNXMediaItem::commonDLNAExtensions();
    EXPECT_EQ(ORNXMediaItem::dlnaExtensionsForContentType("video/mp4"), common);  // the table gives "*"
    EXPECT_EQ(ORNXMediaItem::completeDLNAExtensions("DLNA.ORG_PN=MP3"), "DLNA.ORG_PN=MP3;" + common);
    EXPECT_EQ(ORNXMediaItem::completeDLNAExtensions(""), common);
    const QString trimmed = ORNXMediaItem::completeDLNAExtensions(";DLNA.ORG_FLAGS=1;");
    EXPECT_EQ(trimmed, "DLNA.ORG_FLAGS=1");
    const std::optional<QString> jpeg = ORNXMediaItem::dlnaExtensionsForFileAtPath("/tmp/p.JPG");
    ASSERT_TRUE(jpeg);
    EXPECT_TRUE(jpeg->startsWith("DLNA.ORG_PN=JPEG_LRG;"));
    EXPECT_FALSE(jpeg->endsWith(';'));
    EXPECT_EQ(ORNXMediaItem::dlnaExtensionsForFileAtPath("/tmp/a.mkv", QStringLiteral("SamsungTV")), common);
}

TEST(ORNXMediaItemDidl, ContentTypesAndContainers)
{
    EXPECT_EQ(ORNXMediaItem::contentTypeForFilename(std::nullopt), "application/octet-stream");
    EXPECT_EQ(ORNXMediaItem::contentTypeForFilename(QStringLiteral("clip.MP4")), "video/mp4");
    EXPECT_EQ(ORNXMediaItem::contentTypeForFilename(QStringLiteral("song.flac")),
              "audio/flac");  // only in our table
    EXPECT_EQ(ORNXMediaItem::contentTypeForFilename(QStringLiteral("x.unknown")), "application/octet-stream");

    auto item = ORNXMediaItem::createWithUri(QStringLiteral("http://h/dir/v.mkv"), QStringLiteral("t"));
    EXPECT_EQ(item->guessedContentType(), "video/x-matroska");
    item->setUri(QStringLiteral("http://h/dir/v.mkv?t=1"));  // the query is part of the name looked up
    EXPECT_EQ(item->guessedContentType(), "application/octet-stream");
    item->setFilename(QStringLiteral("named.mp3"));
    EXPECT_EQ(item->guessedContentType(), "audio/mpeg");

    struct Case {
        const char* contentType;
        const char* uri;
        std::optional<QString> expected;
    } cases[] = {{"video/mp4", "http://h/a.mp4", QStringLiteral("mp4")},
                 {"audio/mpeg", "http://h/x.MP3", QStringLiteral("mp3")},
                 {"video/x-matroska", "http://h/a.mkv", QStringLiteral("mkv")},
                 {"video/mp4", "http://h/stream", QStringLiteral("mp4")},
                 {"", "http://h/a.avi", QStringLiteral("avi")},
                 {"", "", std::nullopt}};
    for (const Case& c : cases) {
        ORNXMediaItemResource res;
        res.setContentType(QString::fromLatin1(c.contentType));
        res.setUri(QString::fromLatin1(c.uri));
        EXPECT_EQ(item->containerForResource(res), c.expected) << c.contentType << " " << c.uri;
    }
}

}  // namespace

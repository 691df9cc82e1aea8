#include <gtest/gtest.h>

#include "ORNXModel/MediaItems/ORNXMediaItem.h"
#include "platform/Value.h"
#include "support/RowName.h"

namespace {

TEST(ORNXMediaItem, CreateWithUriHoldsOneResourceAndTheCommonDefaults)
{
    const auto item = ORNXMediaItem::createWithUri(QStringLiteral("http://h/a b&c.mp4"), QStringLiteral("T"));
    ASSERT_EQ(item->itemResourcesCount(), 1);
    EXPECT_EQ(item->uri(), QStringLiteral("http://h/a b&c.mp4"));  // stored exactly as given
    EXPECT_TRUE(item->shareable());
    EXPECT_TRUE(item->loggedIn());
    EXPECT_FALSE(item->restricted());
    EXPECT_EQ(item->indexOfBestResource(), -1);
    EXPECT_EQ(item->iDeviceBestResource(), -1);
    EXPECT_EQ(item->playbackOptions(), nullptr);
}

TEST(ORNXMediaItem, ReadingTheUriOfAnEmptyItemAddsOneEmptyResource)
{
    const auto item = ORNXMediaItem::create();
    EXPECT_EQ(item->uri(), std::nullopt);
    EXPECT_EQ(item->itemResourcesCount(), 1);
    item->uri();
    EXPECT_EQ(item->itemResourcesCount(), 1);
}

struct FilenameCase {
    const char* uri;
    int32_t appType;
    std::optional<QString> expected;
};

void PrintTo(const FilenameCase& c, std::ostream* os)
{
    *os << '"' << c.uri << "\" app " << c.appType;
}

class ItemFilename : public ::testing::TestWithParam<FilenameCase> {};

TEST_P(ItemFilename, FallsBackFromPathToAppDefaultToWholeUri)
{
    const FilenameCase& c = GetParam();
    const auto item = ORNXMediaItem::createWithUri(QString::fromLatin1(c.uri), QStringLiteral("t"));
    item->setAppType(c.appType);
    EXPECT_EQ(item->filename(), c.expected) << c.uri;
}

INSTANTIATE_TEST_SUITE_P(
    Uris, ItemFilename,
    ::testing::Values(FilenameCase{"http://h/dir/clip.mkv?x=1", 0, QStringLiteral("clip.mkv")},
                      FilenameCase{"http://h/watch", 5, QStringLiteral("youtube.mp4")},
                      FilenameCase{"http://h/stream", 3, QStringLiteral("shoutcast.mp3")},
                      FilenameCase{"http://h/watch", 0, QStringLiteral("http://h/watch")},
                      FilenameCase{"", 0, std::nullopt}),
    testing_support::RowName());

TEST(ORNXMediaItem, ExplicitFilenameWinsEvenWhenEmpty)
{
    const auto item = ORNXMediaItem::createWithUri(QStringLiteral("http://h/clip.mkv"), QStringLiteral("t"));
    item->setFilename(QStringLiteral(""));
    EXPECT_EQ(item->filename(), QStringLiteral(""));
}

TEST(ORNXMediaItem, MediaTypeFromFilenameUsesTheExtensionClassesIgnoringCase)
{
    const std::pair<const char*, int32_t> cases[] = {{"a.MKV", 1}, {"a.flac", 2}, {"b.JPG", 4},
                                                     {"c.txt", 0}, {"noext", 0},  {"/x.y/z", 0}};
    for (const auto& [name, type] : cases) {
        ORNXMediaItem item;
        item.setMediaType(ORNXMediaTypeAudioStream);
        item.setMediaTypeFromFilename(QString::fromLatin1(name));
        EXPECT_EQ(item.mediaType(), type) << name;
        EXPECT_TRUE(item.storedIsStream());  // no flag is touched
    }
}

TEST(ORNXMediaItem, StreamAndContainerFlagsOnlyEverGoUp)
{
    ORNXMediaItem item;
    item.setMediaType(ORNXMediaTypeAudioStream);
    EXPECT_TRUE(item.isStream());
    EXPECT_TRUE(item.isAudio());
    item.setMediaType(ORNXMediaTypeAudio);
    EXPECT_TRUE(item.storedIsStream());
    EXPECT_FALSE(item.isStream());
    item.setMediaType(ORNXMediaTypeContainer);
    item.setMediaType(ORNXMediaTypeVideo);
    EXPECT_TRUE(item.isContainer());
}

TEST(ORNXMediaItem, TypeStringTables)
{
    EXPECT_EQ(ORNXMediaItem::stringFromMediaType(32), "orvantide.mediatype.unknown");
    EXPECT_EQ(ORNXMediaItem::stringFromMediaType(257), "orvantide.mediatype.videostream");
    EXPECT_EQ(ORNXMediaItem::stringFromMediaType(77), "orvantide.mediatype.unknown");
    EXPECT_EQ(ORNXMediaItem::mediaTypeFromString("orvantide.mediatype.container"), 0);
    EXPECT_EQ(ORNXMediaItem::mediaTypeFromString("orvantide.mediatype.audiostream"), 258);
    EXPECT_EQ(ORNXMediaItem::mediaTypeFromString("orvantide.mediatype.Video"), 0);
    EXPECT_EQ(ORNXMediaItem::appTypeFromString("Generic"), 0);
    EXPECT_EQ(ORNXMediaItem::appTypeFromString("LocalMediaServer"), 8);
    EXPECT_EQ(ORNXMediaItem::stringFromAppType(42), "Generic");
    ORNXMediaItem person;
    person.setMediaType(ORNXMediaTypePerson);
    EXPECT_EQ(person.mediaTypeString(), "Person");
    person.setMediaType(99);
    EXPECT_EQ(person.mediaTypeString(), "None");
}

TEST(ORNXMediaItem, SplashFollowsTheParentID)
{
    ORNXMediaItem item;
    item.setParentID(QStringLiteral("orvantide.splash"));
    EXPECT_TRUE(item.isSplash());
    item.setIsSplash(false);
    EXPECT_EQ(item.parentID(), QStringLiteral("0"));
    EXPECT_TRUE(item.isSplash());
}

TEST(ORNXMediaItem, LikenessComparesObjectIDAndBothTypes)
{
    ORNXMediaItem a, b;
    EXPECT_TRUE(a.isLikeMediaItem(b));
    b.setObjectID(QStringLiteral("x"));
    EXPECT_FALSE(a.isLikeMediaItem(b));
    a.setObjectID(QStringLiteral("x"));
    EXPECT_TRUE(a.isLikeMediaItem(b));
    b.setAppType(ORNXAppTypeYouTube);
    EXPECT_FALSE(a.isLikeMediaItem(b));
}

TEST(ORNXMediaItem, CopyHasItsOwnResourcesAndDropsOptionsTopicAndSambaType)
{
    auto source = ORNXMediaItem::createWithUri(QStringLiteral("http://h/a.mp4"), QStringLiteral("t"));
    source->setDescription(QStringLiteral("desc"));
    source->setTopic(QStringLiteral("topic"));
    source->setSambaType(3);
    source->setPlaybackOptions(ORNXPlaybackOptions::defaultOptions());
    source->setIDeviceBestResource(2);
    source->setMediaType(ORNXMediaTypeVideo);
    source->setIsStream(true);  // stored flag; the copy takes the stream flag from the media type
    auto res = source->mainResource();
    res->setProtection(QStringLiteral("p"));
    res->setResolution(QStringLiteral("1x1"));
    res->setMimeType(QStringLiteral("video/mp4"));
    res->setFormatID(9);

    const auto copy = ORNXMediaItem::createWithMediaItem(*source);
    copy->mainResource()->setUri(QStringLiteral("http://other/"));
    EXPECT_EQ(source->uri(), QStringLiteral("http://h/a.mp4"));
    EXPECT_EQ(copy->descriptionText(), QStringLiteral("desc"));
    EXPECT_EQ(copy->playbackOptions(), nullptr);
    EXPECT_EQ(copy->topic(), std::nullopt);
    EXPECT_EQ(copy->sambaType(), 0u);
    EXPECT_EQ(copy->iDeviceBestResource(), 2);
    EXPECT_FALSE(copy->storedIsStream());
    const auto copiedRes = copy->mainResource();
    EXPECT_EQ(copiedRes->protection(), QStringLiteral("p"));
    EXPECT_EQ(copiedRes->resolution(), QStringLiteral("1x1"));
    EXPECT_EQ(copiedRes->mimeType(), QStringLiteral("video/mp4"));
    EXPECT_EQ(copiedRes->formatID(), 0u);
}

TEST(ORNXMediaItem, ArchiveRoundTripThroughABinaryPropertyList)
{
    auto item =
        ORNXMediaItem::createWithUri(QStringLiteral("http://h/a.mp4?x=1&y=2"), QStringLiteral("Title"));
    item->setObjectID(QStringLiteral("obj_1"));
    item->setParentID(QStringLiteral("folder"));
    item->setMediaType(ORNXMediaTypeVideoStream);
    item->setAppType(ORNXAppTypeYouTube);
    item->setDate(QDateTime(QDate(2012, 5, 3), QTime(0, 0), Qt::UTC));
    item->setDescription(QStringLiteral("text"));
    item->setIsLocalNetworkFile(true);
    item->setExtras(QVariantMap{{"k", 1}});
    auto res = item->mainResource();
    res->setDuration(95);
    res->setWidth(1920);
    res->setCodec(QStringLiteral("1/2/3"));
    res->setContentType(QStringLiteral("video/mp4"));
    res->setDLNA_PN(QStringLiteral("*"));
    res->setIsHLSProxy(true);

    const std::optional<orv::Value> parsed =
        orv::Plist::parse(orv::Plist::serialize(item->encode(), orv::Plist::Format::Binary));
    ASSERT_TRUE(parsed);
    const auto back = ORNXMediaItem::decode(*parsed);
    EXPECT_EQ(back->uri(), item->uri());
    EXPECT_EQ(back->title(), QStringLiteral("Title"));
    EXPECT_EQ(back->objectID(), QStringLiteral("obj_1"));
    EXPECT_EQ(back->parentID(), QStringLiteral("0"));  // not the splash item
    EXPECT_EQ(back->mediaType(), ORNXMediaTypeVideoStream);
    EXPECT_EQ(back->appType(), ORNXAppTypeYouTube);
    EXPECT_EQ(back->date()->date(), QDate(2012, 5, 3));
    EXPECT_EQ(back->descriptionText(), QStringLiteral("text"));
    EXPECT_TRUE(back->isLocalNetworkFile());
    EXPECT_TRUE(back->storedIsStream());
    EXPECT_EQ(back->extras(), QVariantMap({{"k", 1}}));
    EXPECT_TRUE(back->shareable() == false && back->loggedIn());  // not archived: initial values
    const auto backRes = back->mainResource();
    EXPECT_EQ(backRes->duration(), 95);
    EXPECT_EQ(backRes->width(), 1920);
    EXPECT_EQ(backRes->codec(), ORNXCodec::codecWithServerString("1/2/3"));
    EXPECT_EQ(backRes->contentType(), QStringLiteral("video/mp4"));
    EXPECT_EQ(backRes->DLNA_PN(), QStringLiteral("*"));
    EXPECT_TRUE(backRes->isHLSProxy());
}

TEST(ORNXMediaItem, DecodingAMissingExtrasKeyGivesAnEmptyDictionaryAndSplashIsKept)
{
    ORNXMediaItem splash;
    splash.setIsSplash(true);
    QVariantMap archive = splash.encode();
    archive.remove("extrasKey");
    const auto back = ORNXMediaItem::decode(archive);
    EXPECT_EQ(back->extras(), QVariantMap());
    EXPECT_TRUE(back->isSplash());
    EXPECT_EQ(back->parentID(), QStringLiteral("orvantide.splash"));
}

}  // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "ORNXModel/MediaItems/ORNXMediaPlayList.h"
#include "ORNXModel/MediaItems/ORNXPlaylistMediaItem.h"

namespace {

class RecordingDelegate : public ORNXMediaPlaylistDelegate {
public:
    void playlistItemReady(const std::shared_ptr<ORNXMediaItem>& item, bool ok) override
    {
        calls.emplace_back(item, ok);
    }
    std::vector<std::pair<std::shared_ptr<ORNXMediaItem>, bool>> calls;
};

ORNXMediaItemRef makeItem(const QString& id, int32_t type = ORNXMediaTypeVideo, bool withResource = true)
{
    auto item = withResource ? ORNXMediaItem::createWithUri("http://h/" + id, id) : ORNXMediaItem::create();
    item->setObjectID(id);
    item->setMediaType(type);
    return item;
}

std::shared_ptr<ORNXMediaItemList> listOf(std::initializer_list<ORNXMediaItemRef> items, int64_t current = 0)
{
    auto list = ORNXMediaItemList::create();
    for (const auto& item : items) list->addItem(item);
    list->setCurrentMediaIndex(current);
    return list;
}

struct Fixture {
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<ORNXMediaPlayList> playlist = ORNXMediaPlayList::create(0, nullptr, delegate);
};

TEST(ORNXMediaPlayList, FillingCopiesTypedItemsAndKeepsTheCurrentOne)
{
    Fixture f;
    auto source = listOf({makeItem("a"), makeItem("b"), makeItem("c")}, 1);
    f.playlist->setMediaPlaylist(source.get());
    ASSERT_EQ(f.playlist->count(), 3u);
    EXPECT_EQ(f.playlist->playOrder(), (std::vector<int64_t>{0, 1, 2}));
    EXPECT_EQ(f.playlist->currentMediaIndex(), 1);
    ASSERT_TRUE(f.playlist->currentMediaItem());
    EXPECT_EQ(f.playlist->currentMediaItem()->objectID(), QStringLiteral("b"));
    EXPECT_NE(f.playlist->currentMediaItem(), source->itemAtIndex(1));  // a copy
    EXPECT_TRUE(std::dynamic_pointer_cast<ORNXPlaylistMediaItem>(f.playlist->currentMediaItem()));
    EXPECT_EQ(f.playlist->originalList(), source->mediaItemList());
}

TEST(ORNXMediaPlayList, NavigationWrapsAroundAndResetsTheTrackPosition)
{
    Fixture f;
    auto source = listOf({makeItem("a"), makeItem("b"), makeItem("c")}, 2);
    f.playlist->setMediaPlaylist(source.get());
    f.playlist->setCurrentTrackPosition(42);
    EXPECT_EQ(f.playlist->nextMediaIndex(), 0);
    f.playlist->setNext();
    EXPECT_EQ(f.playlist->currentMediaIndex(), 0);
    EXPECT_EQ(f.playlist->currentTrackPosition(), 0);
    EXPECT_EQ(f.playlist->previousMediaIndex(), 2);
    EXPECT_EQ(f.playlist->previousMediaItem()->objectID(), QStringLiteral("c"));
    f.playlist->setPrevious();
    EXPECT_EQ(f.playlist->currentMediaItem()->objectID(), QStringLiteral("c"));
    f.playlist->setAtIndex(1);
    EXPECT_EQ(f.playlist->currentMediaItem()->objectID(), QStringLiteral("b"));
    f.playlist->setAtIndex(7);  // not a position of the play order: refused
    EXPECT_EQ(f.playlist->currentMediaIndex(), 1);
}

TEST(ORNXMediaPlayList, OneItemPlaylistHandsNothingOverForNextOrPrevious)
{
    Fixture f;
    auto source = listOf({makeItem("only")});
    f.playlist->setMediaPlaylist(source.get());
    EXPECT_EQ(f.playlist->nextMediaIndex(), 0);
    EXPECT_EQ(f.playlist->previousMediaIndex(), 0);
    f.playlist->prepareNext();
    f.playlist->preparePrevious();
    EXPECT_TRUE(f.delegate->calls.empty());
    const auto current = f.playlist->currentMediaItem();
    f.playlist->setCurrentTrackPosition(3);
    f.playlist->setNext();
    EXPECT_EQ(f.playlist->currentMediaItem(), current);
    EXPECT_EQ(f.playlist->currentTrackPosition(), 0);
}

TEST(ORNXMediaPlayList, SkippedCurrentItemFallsBackToTheLastAppended)
{
    {
        Fixture f;  // "b" has no resource: the one appended before it becomes current
        auto source = listOf({makeItem("a"), makeItem("b", ORNXMediaTypeVideo, false), makeItem("c")}, 1);
        f.playlist->setMediaPlaylist(source.get());
        EXPECT_EQ(f.playlist->count(), 2u);
        EXPECT_EQ(f.playlist->currentMediaItem()->objectID(), QStringLiteral("a"));
    }
    {
        Fixture f;  // nothing appended before it: no current item, the rebuild refuses
        auto source = listOf({makeItem("b", ORNXMediaTypeVideo, false), makeItem("c")}, 0);
        f.playlist->setMediaPlaylist(source.get());
        EXPECT_EQ(f.playlist->currentMediaIndex(), -1);
        EXPECT_EQ(f.playlist->currentMediaItem(), nullptr);
        EXPECT_TRUE(f.playlist->playOrder().empty());
        EXPECT_EQ(f.playlist->nextMediaItem(), nullptr);
        EXPECT_EQ(f.playlist->currentMediaPosition(), 0);
    }
}

TEST(ORNXMediaPlayList, PlaylistOfAnotherTypeEndsEmptyAndHandsOverNothing)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    auto photos = ORNXMediaPlayList::create(ORNXMediaPlayList::PlaylistPhoto, nullptr, delegate);
    auto source = listOf({makeItem("v"), makeItem("u", ORNXMediaTypeUnknown)});
    photos->setMediaPlaylist(source.get());
    EXPECT_EQ(photos->count(), 0u);
    EXPECT_EQ(photos->currentMediaIndex(), -1);
    photos->prepareCurrentItem();
    ASSERT_EQ(delegate->calls.size(), 1u);
    EXPECT_EQ(delegate->calls[0].first, nullptr);
    EXPECT_FALSE(delegate->calls[0].second);
    // Navigation on the empty playlist answers "not set" and never divides by zero.
    photos->setPlayListShuffle(true);
    photos->setNext();
    EXPECT_EQ(photos->nextMediaIndex(), -1);
    EXPECT_EQ(photos->previousMediaItem(), nullptr);

    auto all = ORNXMediaPlayList::create(ORNXMediaPlayList::PlaylistAll, nullptr, delegate);
    all->setMediaPlaylist(source.get());
    EXPECT_EQ(all->count(), 2u);  // type 0 takes an item that is neither video, audio nor photo
}

TEST(ORNXMediaPlayList, ShuffleKeepsTheCurrentItemCurrent)
{
    Fixture f;
    // Items without object IDs all look alike: the current one must still be the same object.
    std::vector<ORNXMediaItemRef> items;
    auto source = ORNXMediaItemList::create();
    for (int i = 0; i < 12; ++i) {
        auto item =
            ORNXMediaItem::createWithUri(QStringLiteral("http://h/%1.mp4").arg(i), QString::number(i));
        source->addItem(item);
    }
    source->setCurrentMediaIndex(5);
    f.playlist->setMediaPlaylist(source.get());
    const auto current = f.playlist->currentMediaItem();
    ASSERT_EQ(current->title(), QStringLiteral("5"));
    for (int round = 0; round < 20; ++round) {
        f.playlist->setPlayListShuffle(true);
        EXPECT_EQ(f.playlist->currentMediaItem(), current);
        std::vector<int64_t> order = f.playlist->playOrder();
        EXPECT_EQ(order.at(static_cast<size_t>(f.playlist->currentMediaIndex())), 5);
        std::sort(order.begin(), order.end());
        for (int64_t i = 0; i < 12; ++i) EXPECT_EQ(order.at(static_cast<size_t>(i)), i);
    }
}

TEST(ORNXMediaPlayList, HandOverSetsOptionsAndRecordsTheLastGoodPosition)
{
    Fixture f;
    auto source = listOf({makeItem("a"), makeItem("b")}, 0);
    f.playlist->setMediaPlaylist(source.get());
    const auto options = ORNXPlaybackOptions::defaultOptions();
    f.playlist->setPlaybackOptions(options);
    f.playlist->prepareCurrentItem();
    ASSERT_EQ(f.delegate->calls.size(), 1u);
    EXPECT_TRUE(f.delegate->calls[0].second);
    EXPECT_EQ(f.delegate->calls[0].first->playbackOptions(), options);

    f.playlist->setNext();
    f.playlist->itemReadyAndOk(f.playlist->currentMediaItem(), false);  // NO keeps the last good position
    f.playlist->setLastOk();
    EXPECT_EQ(f.playlist->currentMediaIndex(), 0);

    f.playlist->setAtIndex(0);
    f.playlist->setPlaybackOptions(nullptr);  // a playlist without options clears the item's
    f.playlist->prepareNext();
    ASSERT_EQ(f.delegate->calls.size(), 3u);
    EXPECT_EQ(f.delegate->calls.back().first->objectID(), QStringLiteral("b"));
    EXPECT_EQ(f.delegate->calls.back().first->playbackOptions(), nullptr);
}

TEST(ORNXMediaPlayList, DelegateIsHeldWeaklyAndFinishEndsTheLink)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    auto playlist = ORNXMediaPlayList::create(0, nullptr, delegate);
    std::weak_ptr<RecordingDelegate> weak = delegate;
    auto source = listOf({makeItem("a")});
    playlist->setMediaPlaylist(source.get());
    playlist->finish();
    playlist->prepareCurrentItem();
    EXPECT_TRUE(delegate->calls.empty());
    playlist->setDelegate(delegate);
    delegate.reset();
    EXPECT_TRUE(weak.expired());     // the playlist does not keep it alive
    playlist->prepareCurrentItem();  // and tolerates its absence
}

TEST(ORNXMediaPlayList, FacadeOneItemPlaylistPlaysItsOwnItem)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    auto playlist = ORNXMediaPlayList::create();
    auto item = makeItem("file");
    playlist->addItem(item, true);
    playlist->setPlaylistType(0);
    playlist->setSeekAtStart(true);
    playlist->setCurrentMediaIndex(0);
    playlist->setCurrentTrackPosition(12.5);
    playlist->setAllItems();
    playlist->setDelegate(delegate);
    EXPECT_EQ(playlist->currentMediaItem(), item);  // not a copy
    EXPECT_EQ(playlist->currentTrackPosition(), 12.5);
    playlist->prepareCurrentItem();
    ASSERT_EQ(delegate->calls.size(), 1u);
    EXPECT_EQ(delegate->calls[0].first, item);
}

TEST(ORNXMediaPlayList, PlayerDeviceTypeFollowsPlayOnDevice)
{
    EXPECT_EQ(ORNXMediaPlayList::createWithPlayOnDevice(0, 0, {})->filterFor(), 1);
    EXPECT_EQ(ORNXMediaPlayList::createWithPlayOnDevice(0, 1, {})->filterFor(), 2);
    EXPECT_EQ(ORNXMediaPlayList::createWithPlayOnDevice(0, 5, {})->playerDeviceType(), 3);
    auto playlist = ORNXMediaPlayList::create(3, nullptr, {});
    EXPECT_EQ(playlist->autoplay(), ORNXMediaPlayList::AutoplayNext);
    EXPECT_EQ(playlist->playOnDevice(), 1);
}

}  // namespace

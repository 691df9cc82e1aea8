#include <gtest/gtest.h>

#include "ORNXModel/MediaItems/ORNXMediaItemList.h"
#include "platform/Value.h"

namespace {

ORNXMediaItemRef makeItem(const QString& id, int32_t appType = 0)
{
    auto item = ORNXMediaItem::createWithUri("http://h/" + id + ".mp4", id);
    item->setObjectID(id);
    item->setAppType(appType);
    return item;
}

TEST(ORNXMediaItemList, IndexBoundsAreRefusedWithoutChanges)
{
    auto list = ORNXMediaItemList::create();
    EXPECT_EQ(list->addItem(nullptr), -1);
    EXPECT_EQ(list->addItem(makeItem("a")), 0);
    EXPECT_EQ(list->addItem(makeItem("b")), 1);
    list->insertItem(makeItem("x"), 2);  // the count itself is refused
    list->insertItem(makeItem("x"), -1);
    list->removeItemAtIndex(2);
    EXPECT_EQ(list->count(), 2u);
    EXPECT_EQ(list->itemAtIndex(2), nullptr);
    EXPECT_EQ(list->itemAtIndex(-1), nullptr);
    list->insertItem(makeItem("c"), 0);
    EXPECT_EQ(list->itemAtIndex(0)->objectID(), QStringLiteral("c"));
    EXPECT_EQ(list->lastItem()->objectID(), QStringLiteral("b"));
    EXPECT_FALSE(list->removeFromList(9));
}

TEST(ORNXMediaItemList, SwapMovesTheItemAndTheCurrentIndexFollows)
{
    auto list = ORNXMediaItemList::create();
    for (const char* id : {"a", "b", "c", "d"}) list->addItem(makeItem(id));
    list->setCurrentMediaIndex(1);  // "b"
    EXPECT_TRUE(list->swapItemsFrom(0, 3));
    QStringList order;
    for (const auto& item : list->mediaItemList()) order.append(*item->objectID());
    EXPECT_EQ(order, QStringList({"b", "c", "d", "a"}));
    EXPECT_EQ(list->currentMediaIndex(), 0);
    EXPECT_FALSE(list->swapItemsFrom(0, 4));
}

TEST(ORNXMediaItemList, ViewsAreAbsentUntilSetAndRemovalByObjectIDStartsThere)
{
    auto list = ORNXMediaItemList::create();
    list->addItem(makeItem("a"), true);  // no device view yet: nothing added there
    EXPECT_FALSE(list->deviceMediaItemList());
    EXPECT_EQ(list->removeItemWithObjectID("a", 0, true), -1);  // not in a device view: main list untouched
    EXPECT_EQ(list->count(), 1u);

    list->setDeviceMediaItemList(list->mediaItemList());
    list->addItem(makeItem("b", 5), true);
    list->addItem(makeItem("a", 5));
    EXPECT_EQ(list->deviceMediaItemList()->size(), 2);
    EXPECT_EQ(list->removeItemWithObjectID("a", 0, false), 0);
    EXPECT_EQ(list->count(), 2u);  // "a" of app type 5 stays
    EXPECT_EQ(list->indexOfItem(*makeItem("b", 5)), 0);
    EXPECT_EQ(list->itemWithObjectID("zz", 1), nullptr);
    EXPECT_TRUE(list->description().startsWith("dev: "));
    list->removeAllItems();
    EXPECT_EQ(list->count(), 0u);
    EXPECT_TRUE(list->deviceMediaItemList()->isEmpty());
}

TEST(ORNXMediaItemList, ArchiveRoundTripKeepsItemsIndexAndFilters)
{
    auto list = ORNXMediaItemList::create();
    list->addItem(makeItem("a"));
    list->addItem(makeItem("b"));
    list->setCurrentMediaIndex(1);
    list->setFilterBy(ORNXMediaItemList::FilterByContainer);
    list->setFilterFor(2);
    list->setDeviceMediaItemList(list->mediaItemList());
    const std::optional<orv::Value> parsed = orv::Plist::parse(orv::Plist::serialize(list->encode(), orv::Plist::Format::Xml));
    ASSERT_TRUE(parsed);
    const auto back = ORNXMediaItemList::decode(*parsed);
    ASSERT_EQ(back->count(), 2u);
    EXPECT_EQ(back->itemAtIndex(1)->objectID(), QStringLiteral("b"));
    EXPECT_EQ(back->itemAtIndex(1)->uri(), QStringLiteral("http://h/b.mp4"));
    EXPECT_EQ(back->currentMediaIndex(), 1);
    EXPECT_EQ(back->filterBy(), 1);
    EXPECT_EQ(back->filterFor(), 2);
    EXPECT_FALSE(back->deviceMediaItemList());
    EXPECT_FALSE(back->searchMediaItemList());
}

}  // namespace

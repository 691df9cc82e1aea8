// The SDK's ordered list of media items with a current index, an optional device-filtered
// view and an optional search view (both set by the media-filtering registry).
//
// Not locked: a list is used by one thread at a time.
#pragma once
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "ORNXModel/MediaItems/ORNXMediaItemListProto.h"
#include "ORNXModel/ORNXMediaFiltering.h"

class ORNXMediaItemList : public ORNXMediaItemListProto {
public:
    // Filter modes of the registry.
    enum FilterBy : int32_t { FilterByCodecs = 0, FilterByContainer = 1, FilterByDLNA = 2 };

    ORNXMediaItemList() = default;
    ~ORNXMediaItemList() override = default;
    ORNXMediaItemList(const ORNXMediaItemList&) = delete;
    ORNXMediaItemList& operator=(const ORNXMediaItemList&) = delete;

    static std::shared_ptr<ORNXMediaItemList> create() { return std::make_shared<ORNXMediaItemList>(); }
    // The other list's items (the same objects), in order; no device or search view.
    static std::shared_ptr<ORNXMediaItemList> createWithMediaItemList(const ORNXMediaItemListProto& other);
    // Archive form: the items, the current index and the two filter fields.
    static std::shared_ptr<ORNXMediaItemList> decode(const orv::Value& archived);
    QVariantMap encode() const;

    // ---- ORNXMediaItemListProto
    ORNXMediaItemArray mediaItemList() const override { return internalList_; }
    // None (logged) when the index is outside the list.
    ORNXMediaItemRef itemAtIndex(int64_t index) const override;
    uint64_t count() const override { return static_cast<uint64_t>(internalList_.size()); }
    std::optional<ORNXMediaItemArray> deviceMediaItemList() const override { return deviceList_; }
    bool setDeviceMediaItemList(const std::optional<ORNXMediaItemArray>& items) override;
    std::optional<ORNXMediaItemArray> searchMediaItemList() const override { return searchList_; }
    bool setSearchMediaItemList(const std::optional<ORNXMediaItemArray>& items) override;
    int32_t filterBy() const override { return filterBy_; }
    int32_t filterFor() const override { return filterFor_; }
    int64_t currentMediaIndex() const override { return currentMediaIndex_; }
    // Moves the item at `from` to `to`; the current index follows the current item.
    bool swapItemsFrom(uint64_t from, uint64_t to) override;
    bool removeFromList(uint64_t index) override;

    ORNXMediaItemRef lastItem() const;
    // Appends the item (also to the device view when asked and present); its index, or -1
    // (logged) without an item.
    int64_t addItem(const ORNXMediaItemRef& item, bool andToDeviceList = false);
    // Inserts before `index` when 0 <= index < count; any other index only logs.
    void insertItem(const ORNXMediaItemRef& item, int64_t index);
    void removeItemAtIndex(int64_t index);
    // Empties the items and the views that are present.
    virtual void removeAllItems();
    // The first index whose item is like the given one; -1 when none.
    int64_t indexOfItem(const ORNXMediaItem& item) const;
    // The first item with that object ID (the app type only names a miss in the log).
    ORNXMediaItemRef itemWithObjectID(const QString& objectID, int32_t appType) const;
    // Removes the matching items from the device view and, from there on, the item list
    // (and the search view when asked); the index of the last removal or -1.
    int64_t removeItemWithObjectID(const QString& objectID, int32_t appType, bool removeFromSearch);
    void filterMatchingQuery(const std::optional<QString>& queryString,
                             const ORNXMediaFiltering::MatchMethod& matchMethod);
    QString description() const;

    void setCurrentMediaIndex(int64_t index) { currentMediaIndex_ = index; }
    void setFilterBy(int32_t filterBy) { filterBy_ = filterBy; }
    void setFilterFor(int32_t filterFor) { filterFor_ = filterFor; }

protected:
    ORNXMediaItemArray internalList_;
    std::optional<ORNXMediaItemArray> deviceList_;
    std::optional<ORNXMediaItemArray> searchList_;
    // An index into the items in a plain list, a position in the play order in a playlist;
    // -1 means not set.
    int64_t currentMediaIndex_ = 0;
    int32_t filterBy_ = FilterByCodecs;
    // 1 this device, 2 a renderer device, 3 other.
    int32_t filterFor_ = 0;
};

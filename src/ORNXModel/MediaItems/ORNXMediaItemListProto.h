// The list interface that the media-filtering registry and playlists accept: an ordered item
// array with index access, and optional device-filtered and search views.
//
// Optional operations answer "not implemented" by default: the views read as absent, the
// setters and edits return false.
#pragma once
#include <cstdint>
#include <optional>

#include "ORNXModel/MediaItems/ORNXMediaItem.h"

class ORNXMediaItemListProto {
public:
    virtual ~ORNXMediaItemListProto() = default;

    // Required.
    virtual ORNXMediaItemArray mediaItemList() const = 0;
    virtual ORNXMediaItemRef itemAtIndex(int64_t index) const = 0;
    virtual uint64_t count() const { return static_cast<uint64_t>(mediaItemList().size()); }

    // Optional.
    virtual std::optional<ORNXMediaItemArray> deviceMediaItemList() const { return std::nullopt; }
    virtual bool setDeviceMediaItemList(const std::optional<ORNXMediaItemArray>& items) { return false; }
    virtual std::optional<ORNXMediaItemArray> searchMediaItemList() const { return std::nullopt; }
    virtual bool setSearchMediaItemList(const std::optional<ORNXMediaItemArray>& items) { return false; }
    // How the registry filters the list: 0 by codecs (also for lists that do not say), 1 by
    // file extension, 2 by DLNA (keeps every item).
    virtual int32_t filterBy() const { return 0; }
    // The player-device type the list is meant for (stored and copied, never evaluated).
    virtual int32_t filterFor() const { return 0; }
    // The current item's index; 0 for lists that do not keep one.
    virtual int64_t currentMediaIndex() const { return 0; }
    virtual bool swapItemsFrom(uint64_t from, uint64_t to) { return false; }
    virtual bool removeFromList(uint64_t index) { return false; }
};

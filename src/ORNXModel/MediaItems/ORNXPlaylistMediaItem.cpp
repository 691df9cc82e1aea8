#include "ORNXModel/MediaItems/ORNXPlaylistMediaItem.h"

std::shared_ptr<ORNXPlaylistMediaItem> ORNXPlaylistMediaItem::createWithMediaItem(const ORNXMediaItem& source)
{
    auto item = std::make_shared<ORNXPlaylistMediaItem>();
    item->copyFrom(source);
    if (const auto* playlistItem = dynamic_cast<const ORNXPlaylistMediaItem*>(&source)) {
        item->prefetched_ = playlistItem->prefetched_;
        item->updated_ = playlistItem->updated_;
        item->exported_ = playlistItem->exported_;
    }
    return item;
}

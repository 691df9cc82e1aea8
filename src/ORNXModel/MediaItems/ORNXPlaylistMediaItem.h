// The copy of a media item that a playlist holds, with three flags of the playlist's own.
#pragma once
#include <memory>

#include "ORNXModel/MediaItems/ORNXMediaItem.h"

class ORNXPlaylistMediaItem : public ORNXMediaItem {
public:
    // A copy of the item; the flags come along when the source is a playlist item too.
    static std::shared_ptr<ORNXPlaylistMediaItem> createWithMediaItem(const ORNXMediaItem& source);

    bool prefetched() const { return prefetched_; }
    void setPrefetched(bool v) { prefetched_ = v; }
    bool updated() const { return updated_; }
    void setUpdated(bool v) { updated_ = v; }
    bool exported() const { return exported_; }
    void setExported(bool v) { exported_ = v; }

private:
    bool prefetched_ = false;
    bool updated_ = false;
    bool exported_ = false;
};

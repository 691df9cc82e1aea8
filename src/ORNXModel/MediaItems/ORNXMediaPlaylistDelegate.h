// Receives each item a playlist prepared. The renderer controller is the delegate of the
// playlist it plays.
#pragma once
#include <memory>

class ORNXMediaItem;

class ORNXMediaPlaylistDelegate {
public:
    virtual ~ORNXMediaPlaylistDelegate() = default;
    // Called synchronously from the playlist's prepare operations, on the caller's thread;
    // `item` may be null (with ok false).
    virtual void playlistItemReady(const std::shared_ptr<ORNXMediaItem>& item, bool ok) = 0;
};

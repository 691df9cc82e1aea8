// A playlist for one player device: takes only the items of its playlist type (as
// ORNXPlaylistMediaItem copies), keeps a play order (list order or shuffled), moves to the
// next, previous or a given position with wrap-around, and hands every prepared item to its
// delegate.
//
// The delegate is held weakly: a playlist never keeps its renderer controller alive. The
// playlist has no lock: it is used by one thread at a time, its holder's.
#pragma once
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "ORNXModel/MediaItems/ORNXMediaItemList.h"
#include "ORNXModel/MediaItems/ORNXMediaPlaylistDelegate.h"

class ORNXPlayerDevice;

class ORNXMediaPlayList : public ORNXMediaItemList {
public:
    // Playlist types: which items the playlist takes.
    enum PlaylistType : int32_t { PlaylistAll = 0, PlaylistAudio = 1, PlaylistPhoto = 2, PlaylistVideo = 3 };
    // What the reader does when an item ends; any other value stops.
    enum Autoplay : int32_t { AutoplayStop = 0, AutoplayRepeat = 1, AutoplayNext = 2, AutoplayRandom = 3 };

    // Empty play order, no options, type 0, autoplay 0, no delegate, no device.
    ORNXMediaPlayList() = default;
    static std::shared_ptr<ORNXMediaPlayList> create() { return std::make_shared<ORNXMediaPlayList>(); }
    // For a device: plays on this computer when the device's type is 1; autoplay 2, show
    // loading views, YouTube quality 1.
    static std::shared_ptr<ORNXMediaPlayList> create(int32_t playlistType,
                                                     std::shared_ptr<ORNXPlayerDevice> device,
                                                     std::weak_ptr<ORNXMediaPlaylistDelegate> delegate);
    // The same without a device, with the filter-for type taken from `playOnDevice`.
    static std::shared_ptr<ORNXMediaPlayList> createWithPlayOnDevice(
        int32_t playlistType, int32_t playOnDevice, std::weak_ptr<ORNXMediaPlaylistDelegate> delegate);

    // 1 when playing on this device, 2 on another device, 3 otherwise.
    int32_t playerDeviceType() const;
    // Refills the playlist from the list (typed copies of the items with resources) and
    // rebuilds the play order in list order, keeping the list's current item current.
    void setMediaPlaylist(const ORNXMediaItemListProto* list);
    // Appends a copy of an item of the playlist's type (the index argument has no effect).
    void addMedaItem(const ORNXMediaItemRef& item, int32_t itemIndex);
    // Refills the device view and rebuilds the play order over all items in list order.
    void setAllItems();
    // Rebuilds the play order, shuffled or in list order; the current item stays current.
    void setPlayListShuffle(bool shuffle);
    bool mediaItemOfPlaylistType(const ORNXMediaItem& item) const;
    void removeAllItems() override;

    // ---- navigation (positions in the play order)
    int64_t currentMediaPosition() const;
    int64_t nextMediaIndex() const;
    int64_t previousMediaIndex() const;
    ORNXMediaItemRef nextMediaItem() const;
    ORNXMediaItemRef previousMediaItem() const;
    void setNext();
    void setPrevious();
    void setAtIndex(int64_t position);
    void setLastOk();
    std::vector<int64_t> playOrder() const { return playList_; }

    // ---- hand-over to the delegate
    void prepareCurrentItem();
    void prepareNext();
    void preparePrevious();
    void prepareMediaItem(const ORNXMediaItemRef& item);
    void itemReadyAndOk(const ORNXMediaItemRef& item, bool ok);
    void setDelegate(std::weak_ptr<ORNXMediaPlaylistDelegate> delegate) { delegate_ = std::move(delegate); }
    // Ends the delegate link: no item reaches the old delegate afterwards.
    void finish() { finishAndInvalidateTasks(true); }
    void finishAndInvalidateTasks(bool invalidate);
    // Hooks of the SDK's user interface; they do nothing here.
    void invalidateTasks() {}
    void showLoadingView(bool) {}
    void showLoadingView(bool, const QString&, double) {}
    void hideLoadingView(bool) {}

    // ---- properties
    int64_t playlistID() const { return playlistID_; }
    void setPlaylistID(int64_t v) { playlistID_ = v; }
    const std::optional<QString>& playlistName() const { return playlistName_; }
    void setPlaylistName(const std::optional<QString>& v) { playlistName_ = v; }
    const std::optional<QString>& playlistDescription() const { return playlistDescription_; }
    void setPlaylistDescription(const std::optional<QString>& v) { playlistDescription_ = v; }
    const std::optional<QString>& thumbURL() const { return thumbURL_; }
    void setThumbURL(const std::optional<QString>& v) { thumbURL_ = v; }
    const std::optional<QString>& created() const { return created_; }
    void setCreated(const std::optional<QString>& v) { created_ = v; }
    const ORNXPlaybackOptionsRef& playbackOptions() const { return playbackOptions_; }
    void setPlaybackOptions(const ORNXPlaybackOptionsRef& v) { playbackOptions_ = v; }
    int32_t autoplay() const { return autoplay_; }
    void setAutoplay(int32_t v) { autoplay_ = v; }
    bool seekAtStart() const { return seekAtStart_; }
    void setSeekAtStart(bool v) { seekAtStart_ = v; }
    bool showLoadingViews() const { return showLoadingViews_; }
    void setShowLoadingViews(bool v) { showLoadingViews_ = v; }
    int32_t mediaRepeat() const { return mediaRepeat_; }
    void setMediaRepeat(int32_t v) { mediaRepeat_ = v; }
    double currentTrackPosition() const { return currentTrackPosition_; }
    void setCurrentTrackPosition(double seconds) { currentTrackPosition_ = seconds; }
    int32_t youTubeQuality() const { return youTubeQuality_; }
    void setYouTubeQuality(int32_t v) { youTubeQuality_ = v; }
    int32_t playOnDevice() const { return playOnDevice_; }
    void setPlayOnDevice(int32_t v) { playOnDevice_ = v; }
    double requestedTrackPosition() const { return requestedTrackPosition_; }
    void setRequestedTrackPosition(double seconds) { requestedTrackPosition_ = seconds; }
    const ORNXMediaItemArray& originalList() const { return originalList_; }
    int32_t playlistType() const { return playlistType_; }
    void setPlaylistType(int32_t v) { playlistType_ = v; }
    const ORNXMediaItemRef& currentMediaItem() const { return currentMediaItem_; }
    void setCurrentMediaItem(const ORNXMediaItemRef& item) { currentMediaItem_ = item; }
    const std::shared_ptr<ORNXPlayerDevice>& playerDevice() const { return playerDevice_; }

private:
    // Whether the current index is set, logging "<operation>: _currentMediaIndex NOT SET (-1)!".
    bool currentIndexIsSet(const char* operation) const;
    // The item at a play-order position, none outside the play order.
    ORNXMediaItemRef itemAtPosition(int64_t position) const;
    // Rebuilds the play order from the item indexes, in list order or drawn at random,
    // putting the current index on the reference item.
    void rebuildPlayOrder(bool shuffle, const ORNXMediaItemRef& reference);
    // Sets the current item after a rebuild, or handles an empty play order.
    void finishRebuild(const char* operation);
    // Moves to a position: resets the track position and sets the current item.
    void moveTo(int64_t position);

    int64_t playlistID_ = 0;
    std::optional<QString> playlistName_;
    std::optional<QString> playlistDescription_;
    std::optional<QString> thumbURL_;
    std::optional<QString> created_;
    ORNXMediaItemArray originalList_;
    std::vector<int64_t> playList_;
    ORNXMediaItemRef currentMediaItem_;
    std::shared_ptr<ORNXPlayerDevice> playerDevice_;
    int32_t playOnDevice_ = 0;
    std::weak_ptr<ORNXMediaPlaylistDelegate> delegate_;
    int64_t lastMediaItemIndex_ = 0;
    double currentTrackPosition_ = 0;
    int32_t autoplay_ = AutoplayStop;
    bool shuffle_ = false;
    int32_t mediaRepeat_ = 0;
    int32_t playlistType_ = PlaylistAll;
    int32_t youTubeQuality_ = 0;
    bool showLoadingViews_ = false;
    double requestedTrackPosition_ = 0;
    bool seekAtStart_ = false;
    ORNXPlaybackOptionsRef playbackOptions_;
};
